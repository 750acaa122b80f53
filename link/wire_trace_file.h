// A wire trace written to a file (or standard error), one line per event,
// flushed as it is written so that a trace survives a crash or a kill.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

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

    void Record(TraceEvent event, std::span<const std::uint8_t> bytes,
                std::string_view text) override;

  private:
    // Closes the file it opened; standard error stays open.
    struct Closer {
        void operator()(std::FILE* file) const {
            if (file != stderr) {
                std::fclose(file);
            }
        }
    };

    std::mutex mutex_;  // the window's thread and the reader thread both write
    std::unique_ptr<std::FILE, Closer> file_;
    std::string target_;
    std::string error_;
};

}  // namespace kelm9d
