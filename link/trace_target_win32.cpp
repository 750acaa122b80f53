/*
 * Opens the trace path with plain fopen, emptying it, and does not check what kind of file it is.
 */
#include <cerrno>
#include <cstring>

#include "link/trace_target.h"

namespace kelm9d {

OpenedTraceFile OpenTraceFile(const std::string& path) {
    TraceFilePtr file(std::fopen(path.c_str(), "w"));
    if (!file) {
        return {nullptr, path + ": " + std::strerror(errno)};
    }
    return {std::move(file), ""};
}

}  // namespace kelm9d
