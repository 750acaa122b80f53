// Interrupts on Windows: a console control handler, which the system runs on
// a thread of its own. Ctrl+C counts as SIGINT, Ctrl+Break as SIGTERM, and a
// console that closes (or a logoff or shutdown) as SIGHUP. A manual-reset
// event, made once and never closed, wakes waiters.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/interrupt/interrupt.h"
#include "platform/interrupt/interrupt_wait.h"

namespace kelm9d {

namespace {

std::atomic<int> g_first{0};
std::atomic<HANDLE> g_event{nullptr};
std::atomic<bool> g_guarded{false};

int SignalFor(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            return kSignalInterrupt;
        case CTRL_BREAK_EVENT:
            return kSignalTerminate;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return kSignalHangUp;
        default:
            return 0;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
    const int signal = SignalFor(type);
    if (signal == 0) {
        return FALSE;
    }
    int expected = 0;
    if (!g_first.compare_exchange_strong(expected, signal)) {
        // The operator insists. The port goes with the process; Windows keeps
        // no exclusive flag or terminal mode behind it.
        std::_Exit(128 + signal);
    }
    ::SetEvent(g_event.load());
    if (signal == kSignalHangUp) {
        // The system ends the process as soon as this returns (or a few
        // seconds on regardless): hold it here so that the program can
        // finish its exchange and report in the time it is given.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    bool expected = false;
    if (!g_guarded.compare_exchange_strong(expected, true)) {
        return;
    }
    if (g_event.load() == nullptr) {
        g_event.store(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    if (g_event.load() == nullptr) {
        g_guarded.store(false);
        return;
    }
    ::ResetEvent(g_event.load());
    g_first.store(0);
    // A process started with Ctrl+C ignored is not called for it at all, so
    // that it stays ignored.
    if (!::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        g_guarded.store(false);
        return;
    }
    active_ = true;
}

InterruptGuard::~InterruptGuard() {
    if (!active_) {
        return;
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_guarded.store(false);
}

int InterruptSignal() {
    return g_first.load();
}

void WaitForWake(std::chrono::milliseconds limit) {
    const auto wait = static_cast<DWORD>(limit.count());
    const HANDLE event = g_event.load();
    if (event == nullptr) {
        ::Sleep(wait);
    } else {
        ::WaitForSingleObject(event, wait);
    }
}

void* InterruptEvent() {
    return g_event.load();
}

}  // namespace kelm9d
