#include "platform/serial/open_ports_posix.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace kelm9d {

namespace {

// The program holds one port at a time; the rest is room to spare.
constexpr std::size_t kSlots = 8;

// A slot's life: kFree -> kFilling (its opener owns fd and restore) ->
// kListed (published to the handler) -> kFree again at close, or kTaken by the
// handler, after which the process ends. Only the state word is shared; the
// rest is written while no one else may read it.
enum SlotState : int { kFree, kFilling, kListed, kTaken };

struct Slot {
    std::atomic<int> state{kFree};
    int fd = -1;
    termios restore{};
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler uses these");

Slot g_slots[kSlots];

}  // namespace

OpenPortEntry::OpenPortEntry(int fd, const termios& restore) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kFilling,
                                                     std::memory_order_acquire)) {
            g_slots[i].fd = fd;
            g_slots[i].restore = restore;
            g_slots[i].state.store(kListed, std::memory_order_release);
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

OpenPortEntry::~OpenPortEntry() {
    if (slot_ < 0) {
        return;
    }
    Slot& slot = g_slots[static_cast<std::size_t>(slot_)];
    int expected = kListed;
    if (!slot.state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel)) {
        // The handler took this port and ends the process once it has given
        // its settings back; closing the descriptor under it could let the
        // number go to another file first.
        while (true) {
            ::pause();
        }
    }
}

void RestoreOpenPortsBeforeExit() {
    for (Slot& slot : g_slots) {
        int expected = kListed;
        if (!slot.state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
            continue;
        }
        // Flushed first: a close with output queued would wait for it.
        ::tcflush(slot.fd, TCIOFLUSH);
        ::tcsetattr(slot.fd, TCSANOW, &slot.restore);
        ::ioctl(slot.fd, TIOCNXCL);
    }
}

}  // namespace kelm9d
