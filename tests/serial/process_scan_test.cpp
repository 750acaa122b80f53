// Who holds a device, read from a /proc tree made for the test: fd links
// that resolve to the device, a pseudo-terminal's far end by the tty-index
// of its master, ModemManager by its command name, and never the doctor
// itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial/process_scan.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

class FakeProc {
  public:
    FakeProc() : root_(fs::temp_directory_path() / ("kelm9d-proc-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "self");
    }
    ~FakeProc() { fs::remove_all(root_); }
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;

    // A process with its open files: fd N links to files[N - 3]; a master
    // of a pseudo-terminal also gets its fdinfo with `ptyIndex`.
    void Process(int pid, const std::string& command, const std::vector<std::string>& files,
                 int ptyIndex = -1) {
        const fs::path folder = root_ / std::to_string(pid);
        fs::create_directories(folder / "fd");
        fs::create_directories(folder / "fdinfo");
        std::ofstream(folder / "comm") << command << "\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string fd = std::to_string(i + 3);
            fs::create_symlink(files[i], folder / "fd" / fd);
            std::ofstream info(folder / "fdinfo" / fd);
            info << "pos:\t0\nflags:\t02100002\nmnt_id:\t24\n";
            if (fs::path(files[i]).filename() == "ptmx") {
                info << "tty-index:\t" << ptyIndex << "\n";
            }
        }
    }
    std::string Root() const { return root_.string(); }

  private:
    fs::path root_;
};

std::vector<int> Pids(const std::vector<ProcessRef>& processes) {
    std::vector<int> pids;
    for (const ProcessRef& process : processes) {
        pids.push_back(process.pid);
    }
    return pids;
}

TEST(ProcessScan, FindsHoldersPeersAndModemManager) {
    FakeProc proc;
    proc.Process(100, "minicom", {"/dev/null", "/dev/ttyUSB0"});
    proc.Process(200, "kelm9d-sim", {"/dev/ptmx", "/dev/pts/7"}, 7);
    proc.Process(300, "ModemManager", {"/dev/null"});
    proc.Process(400, "kelm9dmaster", {"/dev/ttyUSB0", "/dev/pts/7"});  // the doctor itself
    proc.Process(600, "screen", {"/dev/ptmx", "/dev/pts/7"}, 8);        // another terminal's master
    proc.Process(700, "cat", {"/dev/ttyUSB01"});

    const ProcessScan usb = ScanProcesses(proc.Root(), "/dev/ttyUSB0", 400);
    EXPECT_EQ(Pids(usb.holders), std::vector<int>({100}));
    ASSERT_EQ(usb.holders.size(), 1U);
    EXPECT_EQ(usb.holders[0].command, "minicom");
    EXPECT_TRUE(usb.ptyPeers.empty());
    ASSERT_TRUE(usb.modemManager);
    EXPECT_EQ(usb.modemManager->pid, 300);

    const ProcessScan pty = ScanProcesses(proc.Root(), "/dev/pts/7", 400);
    EXPECT_EQ(Pids(pty.holders), std::vector<int>({600}));
    EXPECT_EQ(Pids(pty.ptyPeers), std::vector<int>({200}));
    EXPECT_EQ(pty.unreadable, 0);

    const ProcessScan none = ScanProcesses(proc.Root() + "/missing", "/dev/ttyUSB0", 400);
    EXPECT_TRUE(none.holders.empty());
    EXPECT_FALSE(none.modemManager);
}

// Another process's name reaches the operator's terminal: no control
// character may pass as it is.
TEST(ProcessScan, CommandNamesAreEscapedForTheTerminal) {
    const struct {
        std::string command;
        std::string shown;
    } cases[] = {
        {"cat", "cat"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"tab\there\n", "tab\\x09here\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays readable
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapedCommand(c.command), c.shown) << c.shown;
    }
    EXPECT_EQ(DescribeProcess({1234, "cat"}), "cat (pid 1234)");
}

}  // namespace
}  // namespace kelm9d
