/*
 * Implements LockedLogFile on POSIX. Open takes a descriptor and a blocking flock, shared for
 * readers and exclusive for appenders, and keeps both until Close or the destructor closes the
 * descriptor. ReadAt uses pread at explicit offsets, so reads never move a shared file position
 * and work on a const object. Append writes through O_APPEND and fsyncs the file, and also the
 * folder when the file was empty before.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backup/utf8_path.h"
#include "history/locked_log_file.h"

namespace kelm9d {
namespace {

std::string Failure(const char* step, const std::string& path, int error) {
    return std::string(step) + " " + path + ": " + std::strerror(error);
}

// The folder's entry for a new file must reach the disk too.
void FlushFolderOf(const std::string& path) {
    // An empty parent, meaning a bare file name, stands for the current directory. If the folder
    // cannot be opened, its flush is skipped and no error is returned.
    const std::string folder = TextOf(PathOf(path).parent_path());
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

LockedLogFile::~LockedLogFile() {
    Close();
}

void LockedLogFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
        fd_ = -1;
    }
}

std::string LockedLogFile::Open(const std::string& path, LogAccess access, bool* missing) {
    Close();
    path_ = path;
    const bool append = access == LogAccess::kAppend;
    // Never through a link planted under the log's name.
    const int flags = (append ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    // The mode 0600 applies only when O_CREAT creates the file; an existing log keeps its
    // permissions.
    fd_ = ::open(path.c_str(), flags, 0600);
    if (fd_ < 0) {
        const int error = errno;
        if (missing != nullptr) {
            *missing = error == ENOENT;
        }
        return Failure("cannot open", path, error);
    }
    struct stat status {};
    // Rejects anything but a regular file, such as a directory or device found under the log's
    // name.
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        Close();
        return path + " is not a file";
    }
    int locked = 0;
    // flock blocks until the lock is granted. A signal that interrupts the wait restarts it rather
    // than failing the open.
    do {
        locked = ::flock(fd_, append ? LOCK_EX : LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        Close();
        return Failure("cannot lock", path, error);
    }
    return {};
}

std::uint64_t LockedLogFile::Size() const {
    struct stat status {};
    // A closed file or a failed fstat reads as size 0.
    return fd_ >= 0 && ::fstat(fd_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::string LockedLogFile::ReadAt(std::uint64_t offset, std::size_t count, std::string& out) const {
    const std::size_t start = out.size();
    out.resize(start + count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out.data() + start + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero return is the end of the file. The read stops short without an error, and out is
        // trimmed to the bytes that arrived.
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            out.resize(start + done);
            return error != 0 ? Failure("cannot read", path_, error) : std::string();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string LockedLogFile::Append(std::string_view bytes) {
    // Taken before writing: a file empty until now was just created, so after the fsync its folder
    // entry must be flushed too.
    const bool first = Size() == 0;
    std::size_t done = 0;
    // One write: a regular file takes it whole unless the disk is full or
    // a signal came, and then the rest follows under the same lock.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that makes no progress is reported as EIO rather than looping forever.
            return Failure("cannot write", path_, n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd_) != 0) {
        return Failure("cannot flush", path_, errno);
    }
    if (first) {
        FlushFolderOf(path_);
    }
    return {};
}

}  // namespace kelm9d
