// Where a wire trace is written: a regular file (emptied first), a terminal,
// or standard error. Anything else, a FIFO above all, is refused at once: a
// FIFO with no reader would hold the program before the port is opened, and
// one with a reader takes the trace where no one keeps it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace kelm9d {

// Closes what it opened; standard error stays open.
struct TraceFileCloser {
    void operator()(std::FILE* file) const {
        if (file != stderr) {
            std::fclose(file);
        }
    }
};
using TraceFilePtr = std::unique_ptr<std::FILE, TraceFileCloser>;

struct OpenedTraceFile {
    TraceFilePtr file;  // null when refused or not opened
    std::string error;  // why, starting with the path
};

// Never waits: the open does not block, and the kind of file is checked on
// what was opened.
[[nodiscard]] OpenedTraceFile OpenTraceFile(const std::string& path);

}  // namespace kelm9d
