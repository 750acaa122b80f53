// The port behind the session's narrow line: requests go to CDetectorPort
// and wait through the host's wait, so that a window stays painted while a
// command waits for its answer.
#pragma once

#include <functional>

#include "link/detector_port.h"
#include "session/detector_line.h"

namespace kelm9d {

class PortLine final : public DetectorLine {
  public:
    using Pauser = std::function<void(std::chrono::milliseconds)>;
    using StopQuery = std::function<bool()>;

    // `port` must outlive the line. An empty `stopRequested` never stops.
    PortLine(CDetectorPort& port, CDetectorPort::HostWait wait, Pauser pause,
             StopQuery stopRequested = {})
        : port_(port),
          wait_(std::move(wait)),
          pause_(std::move(pause)),
          stopRequested_(std::move(stopRequested)) {}

    [[nodiscard]] LineAnswer Request(std::span<const std::uint8_t> frame, Awaited awaited,
                                     std::chrono::milliseconds timeout) override {
        return port_.Request(frame, awaited, wait_, timeout);
    }
    void Pause(std::chrono::milliseconds duration) override { pause_(duration); }
    [[nodiscard]] bool StopRequested() const override { return stopRequested_ && stopRequested_(); }

  private:
    CDetectorPort& port_;
    CDetectorPort::HostWait wait_;
    Pauser pause_;
    StopQuery stopRequested_;
};

}  // namespace kelm9d
