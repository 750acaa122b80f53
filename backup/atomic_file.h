// Writing a new file so that a crash leaves the whole file or none, never a
// torn one, and so that nothing already at its path is ever replaced: a
// private temporary file beside it, flushed to disk, then put in place by a
// step that fails when the name is taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelm9d {

// Called after the temporary file is on disk and before it is put in place;
// false stops there, as a crash at that moment would (for tests).
using BeforeRename = std::function<bool(const std::string& temporaryPath)>;

struct FileWrite {
    std::string error;    // why it failed; empty on success
    bool exists = false;  // something was at the path already and was left as it was
};

// Writes `content` as `path`, readable and writable by the user only, unless
// anything at all (file, link, device, folder) is there. Removes what
// interrupted saves left in the same folder.
[[nodiscard]] FileWrite WriteNewFileAtomically(const std::string& path, std::string_view content,
                                               const BeforeRename& beforeRename = {});

// Makes `folder` and its missing parents, each private to the user; folders
// that exist already keep their permissions. Returns the reason it failed,
// or an empty text.
[[nodiscard]] std::string CreatePrivateFolders(const std::string& folder);

}  // namespace kelm9d
