// Interrupts from the operator or the system (Ctrl+C, kill, a terminal that
// closes). The first one is only recorded: the program finishes the exchange
// it has on the line, gives the port back and reports. Reads and writes under
// way carry on (on POSIX they are restarted, so that the report is not lost
// to EINTR); a wait that must end on an interrupt uses WaitForInterrupt or the
// wake object below. A second one ends the process at once with status
// 128 + its number, on POSIX after every open port has its settings back and
// is no longer exclusive; on Windows the port simply goes with the process.
#pragma once

#include <chrono>

namespace kelm9d {

// The numbers an interrupt is reported with, POSIX's on every platform, so
// that the exit status 128 + N means the same everywhere.
inline constexpr int kSignalHangUp = 1;     // SIGHUP; on Windows a closed console, logoff, shutdown
inline constexpr int kSignalInterrupt = 2;  // SIGINT; Ctrl+C
inline constexpr int kSignalTerminate = 15;  // SIGTERM; on Windows Ctrl+Break

// Catches interrupts while it lives and gives the handling found before it
// back when it goes (an interrupt ignored before, as under nohup, stays
// ignored). A new guard starts with no interrupt recorded. One at a time: a
// guard made while another lives does nothing. Keep it until the ports are
// closed, or a late interrupt meets the default handling and leaves the port
// as it is.
class InterruptGuard {
  public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // False when another guard lives or the platform refused.
    [[nodiscard]] bool Active() const { return active_; }

  private:
    bool active_ = false;
};

// 0 while no interrupt has come since the last guard was made; the first
// one's number otherwise. It stays after the guard has gone, for the report.
[[nodiscard]] int InterruptSignal();

// Waits until an interrupt has come or `limit` has passed; whether one came.
// At once when one came already.
[[nodiscard]] bool WaitForInterrupt(std::chrono::milliseconds limit);

#if defined(_WIN32)
// A manual-reset event, set from the first interrupt until the next guard;
// nullptr before the first guard. For WaitForMultipleObjects beside others.
[[nodiscard]] void* InterruptEvent();
#else
// A descriptor that is readable from the first interrupt until the next
// guard; -1 before the first guard. For poll beside others; never read it.
[[nodiscard]] int InterruptDescriptor();
#endif

}  // namespace kelm9d
