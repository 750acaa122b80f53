/*
 * Writes each formatted trace line under the mutex and flushes it at once. Writing stops for good
 * at the first failed line, and the reason is kept. The constructor opens the target once; "-"
 * skips OpenTraceFile and uses standard error, which the closer leaves open.
 */
#include "link/wire_trace_file.h"

#include <cerrno>
#include <cstring>

namespace kelm9d {

WireTraceFile::WireTraceFile(const std::string& path) : target_(path) {
    if (path == "-") {
        file_ = TraceFilePtr(stderr);
        target_ = "standard error";
        return;
    }
    OpenedTraceFile opened = OpenTraceFile(path);
    file_ = std::move(opened.file);
    error_ = std::move(opened.error);
}

std::string WireTraceFile::WriteFailure() const {
    std::lock_guard lock(mutex_);
    return writeFailure_;
}

void WireTraceFile::Record(TraceEvent event, std::span<const std::uint8_t> bytes,
                           std::string_view text) {
    // Formatted outside the lock, so only the write itself is serialised.
    const std::string line = FormatTraceLine(TraceClock(), event, bytes, text);
    std::lock_guard lock(mutex_);
    if (!file_ || !writeFailure_.empty()) {
        return;
    }
    // Cleared so that a failure leaving errno unset is reported as "the write failed".
    errno = 0;
    if (std::fputs(line.c_str(), file_.get()) < 0 || std::fflush(file_.get()) != 0) {
        const int code = errno;
        writeFailure_ = "the trace " + target_ +
                        " is incomplete: " + (code != 0 ? std::strerror(code) : "the write failed");
    }
}

}  // namespace kelm9d
