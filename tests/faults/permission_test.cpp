// The real kelm9dmaster, run by a user who may not open the port: Start is
// refused with the connection-failed message, and the reason is on the line
// after it (the batch host prints the box as one line). Root opens any tty
// whatever its mode, so as root the program runs as "nobody" through
// setpriv against a pseudo-terminal that only root may open.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/ui/window_harness.h"
#include "ui/window_texts.h"

extern char** environ;

namespace kelm9d::testing {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    bool ran = false;
    bool exited = false;
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs `argv` with stdin closed, collecting its output, and waits for its
// end with a deadline; a child past the deadline is killed.
Outcome RunProgram(const std::vector<std::string>& argv, std::chrono::seconds deadline) {
    Outcome outcome;
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return outcome;
    }
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 2);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    if (spawned != 0) {
        return outcome;
    }
    outcome.ran = true;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{readEnd.Get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;  // every copy of the write end is closed: the child ended
        }
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(status);
    }
    return outcome;
}

std::string FindSetpriv() {
    for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// The sanitizer options with the suppression file they name (if any)
// moved to `folder`, where the other user can read it: the checkout may lie
// in a folder only its owner may enter (mktemp -d makes them 0700), and a
// sanitized program that cannot read its suppressions exits at once.
std::optional<std::string> OptionsWithReadableSuppressions(const char* options,
                                                           const std::string& folder) {
    if (options == nullptr) {
        return std::nullopt;
    }
    std::string text = options;
    const std::string key = "suppressions=";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t start = at + key.size();
    const std::size_t end = text.find_first_of(" :", start);
    const std::string original = text.substr(start, end - start);
    const std::string copy = folder + "/" + std::filesystem::path(original).filename().string();
    std::error_code failed;
    std::filesystem::copy_file(original, copy, failed);
    if (failed || ::chmod(copy.c_str(), 0644) != 0) {
        return std::nullopt;
    }
    return text.replace(start, original.size(), copy);
}

// A pseudo-terminal the user running the program may not open, and a way to
// run the program as that user: as root, "nobody" through setpriv, from a
// copy of the program and an empty port folder that user can reach, wherever
// the build folder is.
class DeniedPort {
  public:
    DeniedPort() {
        if (root_ && setpriv_.empty()) {
            skip_ = "running as root without setpriv: no user to be denied";
            return;
        }
        // As root: only root may open it. Otherwise: not even its owner.
        ready_ = pty_.Ok() && ::chmod(pty_.SlavePath().c_str(), root_ ? 0600 : 0000) == 0 &&
                 !folder_.Path().empty() && ::chmod(folder_.Path().c_str(), 0755) == 0;
        if (!ready_) {
            return;
        }
        std::filesystem::copy_file(KELM9D_MASTER_EXECUTABLE, program_);
        ready_ = ::chmod(program_.c_str(), 0755) == 0;
        portFolder_.emplace("KELM9D_PORT_DIR", folder_.Path());
        const char* tsanOptions = std::getenv("TSAN_OPTIONS");
        readableSuppressions_.emplace("TSAN_OPTIONS",
                                      OptionsWithReadableSuppressions(tsanOptions, folder_.Path())
                                          .value_or(tsanOptions != nullptr ? tsanOptions : ""));
    }

    const std::string& SkipReason() const { return skip_; }
    bool Ready() const { return ready_; }
    std::string Port() const { return pty_.SlavePath(); }

    Outcome Run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv;
        if (root_) {
            argv = {setpriv_, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        }
        argv.push_back(program_);
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, 60s);
    }

  private:
    bool root_ = ::geteuid() == 0;
    std::string setpriv_ = root_ ? FindSetpriv() : std::string();
    std::string skip_;
    bool ready_ = false;
    Pty pty_;
    TempFolder folder_;
    std::string program_ = folder_ / "kelm9dmaster";
    std::optional<ScopedEnv> portFolder_;
    std::optional<ScopedEnv> readableSuppressions_;
};

TEST(PermissionDenied, StartIsRefusedAndTheMessageSaysWhy) {
    const DeniedPort denied;
    if (!denied.SkipReason().empty()) {
        GTEST_SKIP() << denied.SkipReason();
    }
    ASSERT_TRUE(denied.Ready());
    const Outcome outcome = denied.Run({"--batch", "--port", denied.Port(), "start"});
    ASSERT_TRUE(outcome.ran);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    std::cout << outcome.output;
    EXPECT_EQ(outcome.status, 3) << "the port could not be opened";
    const std::string expected = std::string("message: ") + text::kConnectionFailed + " " +
                                 denied.Port() +
                                 ": permission denied: is the user in the dialout group?\n";
    EXPECT_NE(outcome.output.find(expected), std::string::npos) << outcome.output;
}

TEST(PermissionDenied, DoctorSaysWhoMayOpenThePort) {
    const DeniedPort denied;
    if (!denied.SkipReason().empty()) {
        GTEST_SKIP() << denied.SkipReason();
    }
    ASSERT_TRUE(denied.Ready());
    const Outcome outcome = denied.Run({"doctor", "--port", denied.Port()});
    ASSERT_TRUE(outcome.ran);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    std::cout << outcome.output;
    EXPECT_EQ(outcome.status, 3) << "the port is not usable";
    const bool root = ::geteuid() == 0;
    for (const std::string& line : {
             std::string(root ? "  problem  crw------- " : "  problem  c--------- "),
             std::string(root ? " may open it, and you (nobody) may not\n" : " may not\n"),
             "  problem  " + denied.Port() + ": permission denied",
             denied.Port() + " cannot be used yet.\n",
         }) {
        EXPECT_NE(outcome.output.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace kelm9d::testing
