// What the session needs of the line to the detector, and nothing more:
// one request at a time, a pause, and whether the program was asked to
// stop. The port stands behind it in the program (session/port_line.h); a
// model detector on a virtual clock stands behind it in tests and fuzzing.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "link/request.h"

namespace kelm9d {

class DetectorLine {
  public:
    virtual ~DetectorLine() = default;

    // Drops what was received before, sends `frame` whole and waits up to
    // `timeout` for exactly the `awaited` answer, begun after the frame
    // went out (link/request.h says which answer counts as which).
    [[nodiscard]] virtual LineAnswer Request(std::span<const std::uint8_t> frame, Awaited awaited,
                                             std::chrono::milliseconds timeout) = 0;

    // Gives the detector time: after the line settings, a write, a reset.
    virtual void Pause(std::chrono::milliseconds duration) = 0;

    // True once the program was asked to end (a signal): no new frame may
    // start, while an exchange already begun finishes.
    [[nodiscard]] virtual bool StopRequested() const = 0;
};

}  // namespace kelm9d
