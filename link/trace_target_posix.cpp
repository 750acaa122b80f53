#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/trace_target.h"
#include "platform/serial/posix_fd.h"

namespace kelm9d {
namespace {

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a device that is no terminal";
}

std::string Refusal(const std::string& path, mode_t mode) {
    return path + ": " + KindOf(mode) +
           "; a trace goes to a regular file, a terminal or - (standard error)";
}

}  // namespace

OpenedTraceFile OpenTraceFile(const std::string& path) {
    // Asked first so that a FIFO is named as such, not as the ENXIO its
    // non-blocking open gives when no one reads it.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISCHR(status.st_mode)) {
        return {nullptr, Refusal(path, status.st_mode)};
    }
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.Valid()) {
        return {nullptr, path + ": " + std::strerror(errno)};
    }
    // What was opened decides: the path may have changed since the stat.
    if (::fstat(fd.Get(), &status) != 0) {
        return {nullptr, path + ": " + std::strerror(errno)};
    }
    if (!S_ISREG(status.st_mode) && ::isatty(fd.Get()) == 0) {
        return {nullptr, Refusal(path, status.st_mode)};
    }
    // Each line is written whole: a terminal that cannot take it at once
    // is waited for rather than given half a line.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {nullptr, path + ": " + std::strerror(errno)};
    }
    TraceFilePtr file(::fdopen(fd.Get(), "w"));
    if (!file) {
        return {nullptr, path + ": " + std::strerror(errno)};
    }
    static_cast<void>(fd.Release());  // the stream owns it now
    return {std::move(file), ""};
}

}  // namespace kelm9d
