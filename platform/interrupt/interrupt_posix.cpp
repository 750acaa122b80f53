// Interrupts on POSIX: sigaction handlers for SIGHUP, SIGINT and SIGTERM,
// and a pipe that the first interrupt makes readable, so that a poll beside
// the line's descriptor wakes. The pipe is made once and never closed: a
// handler still running on another thread must never write into a number
// that went to another file.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <iterator>

#include "platform/interrupt/interrupt.h"
#include "platform/interrupt/interrupt_wait.h"
#include "platform/serial/open_ports_posix.h"

namespace kelm9d {

namespace {

constexpr int kCaught[] = {SIGHUP, SIGINT, SIGTERM};
constexpr std::size_t kCaughtCount = std::size(kCaught);

static_assert(SIGHUP == kSignalHangUp && SIGINT == kSignalInterrupt && SIGTERM == kSignalTerminate);
static_assert(std::atomic<int>::is_always_lock_free, "read and written by signal handlers");

std::atomic<int> g_first{0};
// When the first interrupt came, in monotonic nanoseconds. The same signal
// again within kRepeatWithin is one event delivered twice (`timeout`
// signals the program and then its process group), not an operator who
// insists.
std::atomic<long long> g_firstAt{0};
constexpr long long kRepeatWithin = 500'000'000;

long long MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};
std::atomic<bool> g_guarded{false};

// What the living guard replaced; touched only by its constructor and
// destructor.
struct sigaction g_previous[kCaughtCount];
bool g_replaced[kCaughtCount] = {};

void OnInterrupt(int signal) {
    const int savedErrno = errno;
    int expected = 0;
    if (!g_first.compare_exchange_strong(expected, signal)) {
        if (expected == signal && MonotonicNs() - g_firstAt.load() < kRepeatWithin) {
            errno = savedErrno;
            return;
        }
        // The operator insists: no waiting for the exchange under way.
        RestoreOpenPortsBeforeExit();
        ::_exit(128 + signal);
    }
    g_firstAt.store(MonotonicNs());
    const char byte = 0;
    // Nonblocking: when the pipe is full it is readable already.
    if (::write(g_wakeWrite.load(std::memory_order_relaxed), &byte, 1) < 0) {
        // Nothing to do about it in a handler; the flag is set all the same.
    }
    errno = savedErrno;
}

bool MakeWakePipe() {
    if (g_wakeRead.load() >= 0) {
        return true;
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    g_wakeWrite.store(ends[1]);
    g_wakeRead.store(ends[0]);
    return true;
}

void DrainWakePipe() {
    char bytes[64];
    while (::read(g_wakeRead.load(), bytes, sizeof bytes) > 0) {
    }
}

bool IgnoredNow(int signal, struct sigaction& found) {
    return ::sigaction(signal, nullptr, &found) == 0 && (found.sa_flags & SA_SIGINFO) == 0 &&
           found.sa_handler == SIG_IGN;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    bool expected = false;
    if (!g_guarded.compare_exchange_strong(expected, true)) {
        return;
    }
    if (!MakeWakePipe()) {
        g_guarded.store(false);
        return;
    }
    DrainWakePipe();
    g_first.store(0);

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // No handler of ours interrupts another on the same thread. SA_RESTART
    // keeps the streams' reads and writes (the report among them) from
    // failing with EINTR; a wait that must end on an interrupt polls the
    // wake descriptor, and poll is never restarted anyway.
    sigemptyset(&action.sa_mask);
    for (const int signal : kCaught) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kCaughtCount; ++i) {
        g_replaced[i] = !IgnoredNow(kCaught[i], g_previous[i]) &&
                        ::sigaction(kCaught[i], &action, nullptr) == 0;
    }
    active_ = true;
}

InterruptGuard::~InterruptGuard() {
    if (!active_) {
        return;
    }
    for (std::size_t i = 0; i < kCaughtCount; ++i) {
        if (g_replaced[i]) {
            ::sigaction(kCaught[i], &g_previous[i], nullptr);
            g_replaced[i] = false;
        }
    }
    g_guarded.store(false);
}

int InterruptSignal() {
    return g_first.load();
}

void WaitForWake(std::chrono::milliseconds limit) {
    pollfd entry{g_wakeRead.load(), POLLIN, 0};
    ::poll(&entry, entry.fd >= 0 ? 1 : 0, static_cast<int>(limit.count()));
}

int InterruptDescriptor() {
    return g_wakeRead.load();
}

}  // namespace kelm9d
