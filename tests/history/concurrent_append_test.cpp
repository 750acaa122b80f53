// Two programs appending to one detector's log at once: every line whole,
// none lost, each program's own in its order, and a chain that holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "history/chain_check.h"
#include "history/service_log.h"
#include "tests/support/temp_folder.h"

namespace kelm9d::testing {
namespace {

constexpr int kPerProcess = 1000;

// Appends kPerProcess entries, numbered in `reason`; the exit status says
// whether every append succeeded.
[[noreturn]] void AppendAll(const std::string& folder, const std::string& who) {
    ServiceEntry entry;
    entry.serial = "KX23110500017";
    entry.command = "write";
    entry.outcome = "succeeded";
    entry.user = who;
    bool ok = true;
    for (int n = 0; n < kPerProcess; ++n) {
        entry.reason = std::to_string(n);
        ok = AppendEntry(folder, entry).error.empty() && ok;
    }
    ::_exit(ok ? 0 : 1);
}

TEST(ConcurrentAppend, TwoProcessesNeverInterleaveOrLoseALine) {
    TempFolder folder;
    std::vector<pid_t> children;
    for (const char* who : {"first", "second"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AppendAll(folder.Path(), who);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const HistoryRead read = ReadHistory(folder.Path(), "KX23110500017");
    EXPECT_EQ(read.entries.size(), 2U * kPerProcess);
    EXPECT_TRUE(read.unreadLines.empty());
    std::map<std::string, int> next;  // each process's entries come in its own order
    for (const ServiceEntry& entry : read.entries) {
        EXPECT_EQ(entry.reason, std::to_string(next[entry.user]++)) << entry.user;
    }
    EXPECT_EQ(next, (std::map<std::string, int>{{"first", kPerProcess}, {"second", kPerProcess}}));

    const ChainCheck check = CheckHistoryFile(HistoryPath(folder.Path(), "KX23110500017"));
    EXPECT_TRUE(check.Holds()) << (check.broken ? check.broken->why : check.error);
    EXPECT_EQ(check.lines, 2U * kPerProcess);
}

}  // namespace
}  // namespace kelm9d::testing
