/*
 * Checks the backup path a command names and returns either nullopt or a reason the operator can
 * read. A backup to read must be an existing regular file that fopen can open. A backup to write
 * must have nothing at its path yet, and it needs an existing folder that this process may write
 * and search.
 */
#include "session/file_arguments.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* file) const { static_cast<void>(std::fclose(file)); }
};

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

bool FolderWritable(const fs::path& folder) {
#ifdef _WIN32
    // Mode 2 tests write permission only.
    return _waccess(folder.c_str(), 2) == 0;
#else
    // Creating an entry needs both write and search permission on the folder.
    return access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

}  // namespace

std::optional<std::string> CheckBackupToRead(const std::string& path) {
    std::error_code error;
    // Status follows links, so a link to a readable regular file passes this check.
    const fs::file_status status = fs::status(path, error);
    if (error) {
        return "cannot read " + path + ": " + error.message();
    }
    if (fs::is_directory(status)) {
        return path + " is a folder, not a backup file";
    }
    if (!fs::is_regular_file(status)) {
        return path + " is not a regular file, so it cannot be a backup";
    }
    // Opening it is the one test that holds for every kind of permission.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return "cannot read " + path + ": " + ErrnoText(errno);
    }
    return std::nullopt;
}

std::optional<std::string> CheckBackupToWrite(const std::string& path) {
    std::error_code error;
    // This call does not follow the link, so even a dangling link counts as an existing file and
    // is never replaced.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::exists(status)) {
        return path + " already exists; a backup never replaces a file";
    }
    fs::path folder = fs::path(path).parent_path();
    // A bare file name has an empty parent path, so "b.bak" checks the current folder ".".
    if (folder.empty()) {
        folder = ".";
    }
    const fs::file_status folderStatus = fs::status(folder, error);
    if (error) {
        return "cannot save " + path + ": the folder " + folder.string() + ": " + error.message();
    }
    if (!fs::is_directory(folderStatus)) {
        return "cannot save " + path + ": " + folder.string() + " is not a folder";
    }
    if (!FolderWritable(folder)) {
        // errno is the value that access or _waccess set when it failed just before.
        return "cannot save " + path + ": the folder " + folder.string() + ": " + ErrnoText(errno);
    }
    return std::nullopt;
}

}  // namespace kelm9d
