// The port watcher over a /dev and a port folder made by the test: tty nodes,
// by-id links and folder entries count, other device nodes do not.
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/serial/port_names.h"
#include "platform/serial/port_watcher.h"
#include "tests/serial/test_support.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// Whether the watcher reports a port change within the deadline; a change
// that does not concern ports is read and dropped.
bool ReportsChange(PortWatcher& watcher, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd readable{watcher.Fd(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) > 0 && watcher.TakeChanges()) {
            return true;
        }
    }
}

TEST(PortWatcher, ReportsTtyNodesByIdLinksAndPortFolderEntries) {
    const TempFolder root;
    const fs::path dev = root.path() / "dev";
    const fs::path folder = root.path() / "ports";
    fs::create_directories(dev);
    fs::create_directories(folder);
    const ScopedEnv portFolder(kPortDirVariable, folder.string());
    PortWatcher watcher({(root.path() / "sys").string(), dev.string()});
    ASSERT_GE(watcher.Fd(), 0);

    std::ofstream(dev / "null0").put('x');  // no port
    EXPECT_FALSE(ReportsChange(watcher, std::chrono::milliseconds(200)));

    std::ofstream(dev / "ttyUSB0").put('x');
    EXPECT_TRUE(ReportsChange(watcher, std::chrono::seconds(5)));
    fs::remove(dev / "ttyUSB0");
    EXPECT_TRUE(ReportsChange(watcher, std::chrono::seconds(5)));

    // udev makes the by-id folder with the first adapter; it is watched from then on.
    fs::create_directories(dev / "serial" / "by-id");
    EXPECT_TRUE(ReportsChange(watcher, std::chrono::seconds(5)));
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_A50285BI-if00-port0");
    EXPECT_TRUE(ReportsChange(watcher, std::chrono::seconds(5)));

    fs::create_symlink(dev / "ttyUSB0", folder / "com33");
    EXPECT_TRUE(ReportsChange(watcher, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace kelm9d
