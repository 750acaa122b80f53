// The temporary files a save writes before it puts a file in place: named
// so that nobody can guess the next one, and so that what an interrupted
// save left behind is recognised and removed by the next save.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelm9d {

// The suffix of temporary files, which readers of a folder skip.
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// A save takes well under a second; a temporary file this old is one that
// no save is still writing.
inline constexpr std::chrono::minutes kStaleTemporaryAge{5};

// ".kelm9d-0123456789abcdef.tmp": 64 random bits in hex.
[[nodiscard]] std::string TemporaryName(std::uint64_t random);

// Exactly the names TemporaryName gives.
[[nodiscard]] bool IsTemporaryName(std::string_view name);

// Removes the regular files in `folder` that carry a temporary name and
// were last written more than kStaleTemporaryAge ago. Anything else, links
// included, is left alone; failures are ignored, the next save tries again.
void RemoveStaleTemporaries(const std::filesystem::path& folder);

}  // namespace kelm9d
