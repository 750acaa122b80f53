// Writing a file so that a crash leaves the old file or none, never a torn
// one: a temporary file beside it, flushed to disk, then renamed over it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelm9d {

// Called after the temporary file is on disk and before the rename; false
// stops there, as a crash at that moment would (for tests).
using BeforeRename = std::function<bool(const std::string& temporaryPath)>;

// Returns the reason it failed, or an empty text.
[[nodiscard]] std::string WriteFileAtomically(const std::string& path, std::string_view content,
                                              const BeforeRename& beforeRename = {});

// The suffix of temporary files, which readers of a folder skip.
inline constexpr std::string_view kTemporarySuffix = ".tmp";

}  // namespace kelm9d
