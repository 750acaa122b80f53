// A trace of the wire: one line per event as the bytes pass, with a
// monotonic time in milliseconds, a tag and the bytes in hex:
//
//   5210337.482 open com3 (/dev/pts/4)
//   5210337.501 line 9600 8N1
//   5210337.520 tx 55 03 00 00 AA
//   5210337.690 rx 55 03 80 ... AA     an answer the receiver completed
//   5210337.700 rx? 17                  bytes dropped while hunting for a header
//   5210339.002 lost                    the device went away
//   5210339.010 close
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelm9d {

enum class TraceEvent {
    kOpen,        // text: the port opened
    kOpenFailed,  // text: why not
    kLine,        // text: the line settings applied
    kSent,        // bytes: a write as it went out
    kReceived,    // bytes: an answer the receiver completed
    kDropped,     // bytes: what the receiver threw away while hunting for a header
    kLost,        // the device failed under the reader
    kClose,
};

// Where trace lines go. Called from the window's thread and the reader
// thread alike: an implementation serialises its writes.
class WireTrace {
  public:
    virtual ~WireTrace() = default;
    virtual void Record(TraceEvent event, std::span<const std::uint8_t> bytes,
                        std::string_view text) = 0;
};

// One trace line, newline included. `monotonic` is the time since the
// monotonic clock's epoch.
[[nodiscard]] std::string FormatTraceLine(std::chrono::microseconds monotonic, TraceEvent event,
                                          std::span<const std::uint8_t> bytes,
                                          std::string_view text);

// The time FormatTraceLine is given: the steady clock, as the simulator's log
// uses it, so that both can be laid side by side.
[[nodiscard]] std::chrono::microseconds TraceClock();

}  // namespace kelm9d
