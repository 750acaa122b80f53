#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "backup/atomic_file.h"
#include "backup/temporary_files.h"
#include "backup/utf8_path.h"
#include "platform/serial/posix_fd.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 16;

std::string Failure(const char* step, const std::string& path, int error) {
    return std::string(step) + " " + path + ": " + std::strerror(error);
}

// 0 or the errno value.
int RandomBits(std::uint64_t& bits) {
    ssize_t n = 0;
    do {
        n = ::getrandom(&bits, sizeof bits, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof bits) ? 0 : (n < 0 ? errno : EIO);
}

// A new file of the user's own under a name nobody could prepare for: an
// existing name, or a link planted under it, is never opened.
int CreateTemporary(const fs::path& folder, UniqueFd& fd, std::string& temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::uint64_t random = 0;
        if (const int error = RandomBits(random); error != 0) {
            return error;
        }
        temporary = TextOf(folder / TemporaryName(random));
        const int raw =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const int error = errno;
        fd = UniqueFd(raw);
        if (fd.Valid()) {
            return 0;
        }
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

int WriteAll(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Both steps fail when anything is at `path`, so there is no moment between
// a check and the write for something to appear there. 0 or the errno value.
int PutInPlace(const std::string& temporary, const std::string& path) {
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    int error = errno;
#ifdef RENAME_NOREPLACE
    // File systems without hard links (FAT on a memory stick) can still
    // rename without replacing.
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) ==
            0) {
            return 0;
        }
        error = errno;
    }
#endif
    return error;
}

}  // namespace

FileWrite WriteNewFileAtomically(const std::string& path, std::string_view content,
                                 const BeforeRename& beforeRename) {
    const fs::path folder = PathOf(path).parent_path();
    const std::string folderText = folder.empty() ? "." : TextOf(folder);
    RemoveStaleTemporaries(folder);
    FileWrite write;
    std::string temporary;
    {
        UniqueFd fd;
        if (const int error = CreateTemporary(folder, fd, temporary); error != 0) {
            write.error = Failure("cannot create a temporary file in", folderText, error);
            return write;
        }
        if (const int error = WriteAll(fd.Get(), content); error != 0) {
            ::unlink(temporary.c_str());
            write.error = Failure("cannot write", temporary, error);
            return write;
        }
    }
    if (beforeRename && !beforeRename(temporary)) {
        write.error = "interrupted before " + path + " was in place";
        return write;
    }
    if (const int error = PutInPlace(temporary, path); error != 0) {
        ::unlink(temporary.c_str());
        write.exists = error == EEXIST;
        write.error = write.exists ? path + " already exists; it was left as it was"
                                   : Failure("cannot create", path, error);
        return write;
    }
    // The new name must reach the disk too.
    UniqueFd dir(::open(folderText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) {
        ::fsync(dir.Get());
    }
    return write;
}

std::string CreatePrivateFolders(const std::string& folder) {
    // Step by step from the first missing parent, each made private as it
    // is made: a later chmod would leave a moment open, and would change
    // folders that were the user's to set.
    const fs::path path = PathOf(folder);
    std::error_code ignored;
    if (folder.empty() || fs::is_directory(path, ignored)) {
        return {};
    }
    if (const fs::path parent = path.parent_path(); parent != path) {
        if (std::string error = CreatePrivateFolders(TextOf(parent)); !error.empty()) {
            return error;
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
        const int error = errno;
        if (error != EEXIST || !fs::is_directory(path, ignored)) {
            return Failure("cannot create", folder, error);
        }
    }
    return {};
}

}  // namespace kelm9d
