#include "link/wire_trace_file.h"

#include <cerrno>
#include <cstring>

namespace kelm9d {

WireTraceFile::WireTraceFile(const std::string& path) : target_(path) {
    if (path == "-") {
        file_ = std::unique_ptr<std::FILE, Closer>(stderr);
        target_ = "standard error";
        return;
    }
    file_ = std::unique_ptr<std::FILE, Closer>(std::fopen(path.c_str(), "w"));
    if (!file_) {
        error_ = path + ": " + std::strerror(errno);
    }
}

void WireTraceFile::Record(TraceEvent event, std::span<const std::uint8_t> bytes,
                           std::string_view text) {
    const std::string line = FormatTraceLine(TraceClock(), event, bytes, text);
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fputs(line.c_str(), file_.get());
        std::fflush(file_.get());
    }
}

}  // namespace kelm9d
