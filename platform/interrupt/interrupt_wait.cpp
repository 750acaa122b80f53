/*
 * Waits for an interrupt by rechecking the recorded signal between platform wake waits until the
 * deadline.
 */
#include "platform/interrupt/interrupt_wait.h"

#include <algorithm>
#include <chrono>

#include "platform/interrupt/interrupt.h"

namespace kelm9d {

bool WaitForInterrupt(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    while (InterruptSignal() == 0) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // Rounded up so a remainder under a millisecond still waits; capped at the day WaitForWake
        // allows.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        WaitForWake(std::min<std::chrono::milliseconds>(left, std::chrono::hours(24)));
    }
    return true;
}

}  // namespace kelm9d
