// Polls a condition until it holds or a deadline passes; for conditions no
// one announces.
#pragma once

#include <chrono>
#include <thread>

namespace kelm9d::testing {

template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kelm9d::testing
