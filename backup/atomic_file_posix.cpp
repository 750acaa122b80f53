#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backup/atomic_file.h"
#include "platform/serial/posix_fd.h"

namespace kelm9d {
namespace {

std::string Failure(const char* step, const std::string& path, int error) {
    return std::string(step) + " " + path + ": " + std::strerror(error);
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, std::string_view content,
                                const BeforeRename& beforeRename) {
    const std::string temporary =
        path + "." + std::to_string(::getpid()) + std::string(kTemporarySuffix);
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.Valid()) {
            return Failure("cannot create", temporary, errno);
        }
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                ::unlink(temporary.c_str());
                return Failure("cannot write", temporary, error);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.Get()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return Failure("cannot flush", temporary, error);
        }
    }
    if (beforeRename && !beforeRename(temporary)) {
        return "interrupted before " + path + " was in place";
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failure("cannot rename to", path, error);
    }
    // The rename itself must reach the disk too.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) {
        ::fsync(dir.Get());
    }
    return {};
}

}  // namespace kelm9d
