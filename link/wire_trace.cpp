/*
 * Formats one trace line: the microsecond time as milliseconds with three decimals, the event's
 * tag, each byte as two upper-case hex digits and the optional text, ended by a newline.
 * TraceClock reads the steady clock that supplies that time.
 */
#include "link/wire_trace.h"

#include <cinttypes>
#include <cstdio>

namespace kelm9d {
namespace {

const char* TagOf(TraceEvent event) {
    switch (event) {
        case TraceEvent::kOpen:
            return "open";
        case TraceEvent::kOpenFailed:
            return "open-failed";
        case TraceEvent::kLine:
            return "line";
        case TraceEvent::kSent:
            return "tx";
        case TraceEvent::kReceived:
            return "rx";
        case TraceEvent::kDropped:
            return "rx?";
        case TraceEvent::kLost:
            return "lost";
        case TraceEvent::kClose:
            return "close";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

}  // namespace

std::string FormatTraceLine(std::chrono::microseconds monotonic, TraceEvent event,
                            std::span<const std::uint8_t> bytes, std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // A negative time is clamped to zero; 5210337482 µs then prints as "5210337.482".
    const std::int64_t us = monotonic.count() < 0 ? 0 : monotonic.count();
    char time[32];
    std::snprintf(time, sizeof time, "%" PRId64 ".%03" PRId64, us / 1000, us % 1000);
    std::string line = std::string(time) + " " + TagOf(event);
    for (const std::uint8_t byte : bytes) {
        line += ' ';
        // High nibble first, so 0x55 gives "55" and 0xAA gives "AA".
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0x0F];
    }
    if (!text.empty()) {
        line += ' ';
        line.append(text);
    }
    return line + "\n";
}

std::chrono::microseconds TraceClock() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace kelm9d
