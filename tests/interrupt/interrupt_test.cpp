// Interrupts delivered with raise(): the handler runs on the raising thread
// before raise returns, so what it records can be checked right after.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/interrupt/interrupt.h"
#include "platform/serial/serial_port.h"
#include "tests/serial/test_support.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using testing::PtyPair;

constexpr auto kDeadline = 5s;

// Sets a disposition for one test (SIG_DFL for all three by default, so
// that a run under nohup tests the same) and puts the old one back.
class ScopedDisposition {
  public:
    ScopedDisposition(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_, &action, &old_);
    }
    ~ScopedDisposition() { ::sigaction(signal_, &old_, nullptr); }
    ScopedDisposition(const ScopedDisposition&) = delete;
    ScopedDisposition& operator=(const ScopedDisposition&) = delete;

  private:
    int signal_;
    struct sigaction old_ {};
};

class InterruptTest : public ::testing::Test {
  protected:
    ScopedDisposition hangUp_{SIGHUP, SIG_DFL};
    ScopedDisposition interrupt_{SIGINT, SIG_DFL};
    ScopedDisposition terminate_{SIGTERM, SIG_DFL};
};

bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

void (*CurrentHandler(int signal))(int) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

volatile std::sig_atomic_t g_outsideCalls = 0;
void CountOutside(int) {
    g_outsideCalls = g_outsideCalls + 1;
}

struct Caught {
    int signal;
    int reported;
};

TEST_F(InterruptTest, FirstInterruptIsRecordedAndWakesWaiters) {
    for (const Caught row : {Caught{SIGINT, 2}, Caught{SIGTERM, 15}, Caught{SIGHUP, 1}}) {
        SCOPED_TRACE(row.signal);
        InterruptGuard guard;
        ASSERT_TRUE(guard.Active());
        EXPECT_EQ(InterruptSignal(), 0);  // the last row's interrupt is forgotten
        ASSERT_GE(InterruptDescriptor(), 0);
        EXPECT_FALSE(Readable(InterruptDescriptor()));
        EXPECT_FALSE(WaitForInterrupt(0ms));

        // Waits far longer than the deadline below: only the wake ends it in time.
        auto waiter = std::async(std::launch::async, [] { return WaitForInterrupt(60s); });
        std::raise(row.signal);
        EXPECT_EQ(InterruptSignal(), row.reported);
        EXPECT_TRUE(Readable(InterruptDescriptor()));
        ASSERT_EQ(waiter.wait_for(kDeadline), std::future_status::ready);
        EXPECT_TRUE(waiter.get());
    }
}

TEST_F(InterruptTest, GuardGivesBackWhatItFoundAndLeavesIgnoredAlone) {
    ScopedDisposition outside(SIGINT, CountOutside);
    ScopedDisposition ignored(SIGTERM, SIG_IGN);
    g_outsideCalls = 0;
    {
        InterruptGuard guard;
        ASSERT_TRUE(guard.Active());
        std::raise(SIGTERM);  // ignored before, so ignored now
        EXPECT_EQ(InterruptSignal(), 0);
        std::raise(SIGINT);
        EXPECT_EQ(InterruptSignal(), 2);
        EXPECT_EQ(g_outsideCalls, 0);
    }
    EXPECT_EQ(CurrentHandler(SIGINT), &CountOutside);
    EXPECT_EQ(CurrentHandler(SIGTERM), SIG_IGN);
    EXPECT_EQ(CurrentHandler(SIGHUP), SIG_DFL);
    std::raise(SIGINT);
    EXPECT_EQ(g_outsideCalls, 1);
    EXPECT_EQ(InterruptSignal(), 2);  // kept for the report
}

TEST_F(InterruptTest, SecondGuardDoesNothing) {
    InterruptGuard outer;
    ASSERT_TRUE(outer.Active());
    {
        InterruptGuard inner;
        EXPECT_FALSE(inner.Active());
    }
    std::raise(SIGINT);  // still the outer guard's
    EXPECT_EQ(InterruptSignal(), 2);
}

[[noreturn]] void FailChild(const char* why) {
    std::fputs(why, stderr);
    std::_Exit(1);
}

// Runs in the death test's child: opens the port (after more opens and
// closes than the list of open ports has room for, so that a close that
// kept its entry shows), then interrupts twice.
[[noreturn]] void InterruptTwiceWithPortOpen(const PtyPair& pty, int first, int second) {
    InterruptGuard guard;
    for (int i = 0; i < 12; ++i) {
        SerialError error;
        if (!SerialDevice::Open(pty.slavePath(), error).IsOpen()) {
            FailChild("earlier open failed");
        }
    }
    // Takes the number the earlier opens had, so that an entry they left
    // behind cannot pass for the port's own.
    if (::dup(STDERR_FILENO) < 0) {
        FailChild("dup failed");
    }
    SerialError error;
    SerialDevice port = SerialDevice::Open(pty.slavePath(), error);
    if (!port.IsOpen()) {
        FailChild("open failed");
    }
    // The first, delivered twice at once (as `timeout` does, to the program
    // and to its group), is one interrupt: the port stays as it is.
    std::raise(first);
    std::raise(first);
    termios during{};
    int exclusive = 0;
    ::tcgetattr(pty.slave(), &during);
    ::ioctl(pty.slave(), TIOCGEXCL, &exclusive);
    if ((during.c_lflag & ICANON) != 0 || exclusive == 0) {
        FailChild("the first interrupt gave the port back");
    }
    // A second one ends the process; the same signal counts once it is no
    // longer the first one's repeat.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::raise(second);
        ::usleep(20'000);
    }
    FailChild("the second interrupt did not end the process");
}

struct Twice {
    int first;
    int second;
    int status;
};

TEST_F(InterruptTest, SecondInterruptGivesThePortBackAndExits) {
    for (const Twice row : {Twice{SIGINT, SIGINT, 130}, Twice{SIGTERM, SIGHUP, 129}}) {
        SCOPED_TRACE(row.status);
        PtyPair pty;
        ASSERT_TRUE(pty.Valid());
        termios found{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &found), 0);
        ASSERT_NE(found.c_lflag & ICANON, 0u);  // so that raw shows

        EXPECT_EXIT(InterruptTwiceWithPortOpen(pty, row.first, row.second),
                    ::testing::ExitedWithCode(row.status), "");

        // As a normal close leaves it: as found but with echo off, and no
        // longer exclusive, so that the next run may open it.
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
        constexpr tcflag_t kEcho = ECHO | ECHOE | ECHOK | ECHONL;
        EXPECT_EQ(after.c_lflag, found.c_lflag & ~kEcho);
        EXPECT_EQ(after.c_iflag, found.c_iflag);
        EXPECT_EQ(after.c_oflag, found.c_oflag);
        EXPECT_EQ(after.c_cflag, found.c_cflag);
        int exclusive = -1;
        ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
    }
}

}  // namespace
}  // namespace kelm9d
