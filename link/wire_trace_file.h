// A wire trace written to a file (or standard error), one line per event,
// flushed as it is written so that a trace survives a crash or a kill.
#pragma once

#include <mutex>
#include <string>

#include "link/trace_target.h"
#include "link/wire_trace.h"

namespace kelm9d {

class WireTraceFile final : public WireTrace {
  public:
    // "-" is standard error. Check IsOpen(); Error() says why not.
    explicit WireTraceFile(const std::string& path);
    WireTraceFile(const WireTraceFile&) = delete;
    WireTraceFile& operator=(const WireTraceFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return file_ != nullptr; }
    [[nodiscard]] const std::string& Error() const { return error_; }
    [[nodiscard]] const std::string& Target() const { return target_; }

    // Empty while every line reached the file; else why the first one did
    // not, as "the trace PATH is incomplete: REASON". Nothing is written
    // after a failed line, so that the trace has no hole in its middle.
    [[nodiscard]] std::string WriteFailure() const;

    void Record(TraceEvent event, std::span<const std::uint8_t> bytes,
                std::string_view text) override;

  private:
    mutable std::mutex mutex_;  // the window's thread and the reader thread both write
    TraceFilePtr file_;
    std::string target_;
    std::string error_;
    std::string writeFailure_;  // guarded by mutex_
};

}  // namespace kelm9d
