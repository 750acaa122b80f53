// The doctor's checks against a hand-made system: which problem it names,
// what fix it offers, and that it opens the port only when nothing passive
// stands in the way of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/doctor.h"

namespace kelm9d {
namespace {

constexpr unsigned kTtyMode = 0020660;  // crw-rw----
constexpr unsigned kDialout = 20;
constexpr unsigned kAlice = 1000;

class FakeProbe : public DoctorProbe {
  public:
    FakeProbe() {
        SerialPortInfo usb;
        usb.name = "com33";
        usb.device = "/dev/ttyUSB0";
        usb.driver = "ftdi_sio";
        usb.vid = "0403";
        usb.pid = "6001";
        usb.accessible = true;
        SerialPortInfo other;
        other.name = "/dev/ttyAMA0";
        other.device = "/dev/ttyAMA0";
        ports = {other, usb};
        names = {{"com33", "/dev/ttyUSB0"}, {"com1", "/dev/ttyS0"}};
        DevicePermissions permissions{kTtyMode, 0, kDialout, "root", "dialout", {"alice"}};
        devices["/dev/ttyUSB0"] = DeviceFacts{"/dev/ttyUSB0", permissions, std::nullopt};
        devices["/dev/ttyAMA0"] = DeviceFacts{"/dev/ttyAMA0", permissions, std::nullopt};
        user = UserFacts{"alice", kAlice, {kAlice, kDialout}};
        scan = ProcessScan{};
    }

    std::vector<SerialPortInfo> Ports() override { return ports; }
    std::optional<std::string> Resolve(const std::string& name) override {
        if (name.find('/') != std::string::npos) {
            return name;
        }
        const auto found = names.find(name);
        return found == names.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<DeviceFacts> Device(const std::string& path) override {
        const auto found = devices.find(path);
        return found == devices.end() ? std::nullopt : std::optional<DeviceFacts>(found->second);
    }
    std::optional<UserFacts> User() override { return user; }
    std::optional<ProcessScan> Processes(const DeviceFacts& /*device*/) override { return scan; }
    SerialError TryOpen(const std::string& name) override {
        opened.push_back(name);
        return openError;
    }

    std::vector<SerialPortInfo> ports;
    std::map<std::string, std::string> names;
    std::map<std::string, DeviceFacts> devices;
    std::optional<UserFacts> user;
    std::optional<ProcessScan> scan;
    SerialError openError;
    std::vector<std::string> opened;
};

const DoctorFinding* FindingOf(const DoctorReport& report, const std::string& check,
                               DoctorLevel level) {
    for (const DoctorFinding& finding : report.findings) {
        if (finding.check == check && finding.level == level) {
            return &finding;
        }
    }
    return nullptr;
}

TEST(Doctor, NamesTheProblemAndItsFixAndOpensOnlyWhenNothingStandsInTheWay) {
    const SerialError denied{EACCES, "open", "com33", "/dev/ttyUSB0", {}};
    const struct {
        const char* what;
        std::optional<std::string> port;
        std::function<void(FakeProbe&)> arrange;
        bool usable;
        std::vector<std::string> opened;
        const char* check;  // the finding to look at
        DoctorLevel level;
        const char* messageHas;
        const char* fixHas;
    } cases[] = {
        {"a member of dialout",
         "com33",
         [](FakeProbe&) {},
         true,
         {"com33"},
         "permission",
         DoctorLevel::kOk,
         "you (alice) are in group dialout",
         ""},
        {"no --port: the first comN, as the window offers it",
         std::nullopt,
         [](FakeProbe&) {},
         true,
         {"com33"},
         "open",
         DoctorLevel::kOk,
         "com33 (/dev/ttyUSB0) opens",
         ""},
        {"not in the group",
         "com33",
         [&](FakeProbe& p) {
             p.user->sessionGroups = {kAlice};
             p.devices["/dev/ttyUSB0"].permissions->groupMembers = {"bob"};
             p.openError = denied;
         },
         false,
         {"com33"},
         "permission",
         DoctorLevel::kProblem,
         "crw-rw---- root dialout: only root and the members of group dialout may open it",
         "sudo usermod -aG dialout $USER, then log out and in again"},
        {"added to the group after logging in",
         "com33",
         [&](FakeProbe& p) {
             p.user->sessionGroups = {kAlice};
             p.openError = denied;
         },
         false,
         {"com33"},
         "permission",
         DoctorLevel::kProblem,
         "after this session began",
         "newgrp dialout"},
        {"only its owner may open it",
         "com33",
         [&](FakeProbe& p) {
             p.devices["/dev/ttyUSB0"].permissions->mode = 0020600;
             p.openError = denied;
         },
         false,
         {"com33"},
         "permission",
         DoctorLevel::kProblem,
         "crw------- root dialout: only root may open it",
         "MODE=\"0660\""},
        {"root may open anything",
         "com33",
         [](FakeProbe& p) {
             p.user = UserFacts{"root", 0, {0}};
             p.devices["/dev/ttyUSB0"].permissions->mode = 0020600;
         },
         true,
         {"com33"},
         "permission",
         DoctorLevel::kOk,
         "are root",
         ""},
        {"held by another program: named, and not opened",
         "com33",
         [](FakeProbe& p) {
             p.scan->holders = {{4242, "minicom"}};
         },
         false,
         {},
         "holders",
         DoctorLevel::kProblem,
         "another program holds the port: pid 4242 (minicom)",
         "kill 4242"},
        {"the far end of a pseudo-terminal is no rival",
         "com33",
         [](FakeProbe& p) {
             p.scan->ptyPeers = {{77, "kelm9d-sim"}};
         },
         true,
         {"com33"},
         "holders",
         DoctorLevel::kNote,
         "the far end of this pseudo-terminal is pid 77 (kelm9d-sim)",
         ""},
        {"other users' processes hidden",
         "com33",
         [](FakeProbe& p) { p.scan->unreadable = 12; },
         true,
         {"com33"},
         "holders",
         DoctorLevel::kNote,
         "12 processes of other users could not be looked into",
         "sudo kelm9dmaster doctor"},
        {"a name that stands for no port",
         "com300",
         [](FakeProbe&) {},
         false,
         {},
         "port",
         DoctorLevel::kProblem,
         "com300: no such port name",
         "a port listed above"},
        {"the adapter is not plugged in",
         "com1",
         [](FakeProbe&) {},
         false,
         {},
         "port",
         DoctorLevel::kProblem,
         "com1 (/dev/ttyS0): the device is not there",
         "plug the adapter"},
        {"no ports at all and none named",
         std::nullopt,
         [](FakeProbe& p) { p.ports.clear(); },
         false,
         {},
         "port",
         DoctorLevel::kProblem,
         "no port to check",
         "--port"},
        {"ModemManager running and not kept away",
         "com33",
         [](FakeProbe& p) {
             p.scan->modemManager = ProcessRef{612, "ModemManager"};
         },
         true,
         {"com33"},
         "modem-manager",
         DoctorLevel::kWarning,
         "ModemManager is running (pid 612): it probes",
         "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
        {"ModemManager kept away by udev",
         "com33",
         [](FakeProbe& p) {
             p.scan->modemManager = ProcessRef{612, "ModemManager"};
             p.devices["/dev/ttyUSB0"].modemManagerIgnores = true;
         },
         true,
         {"com33"},
         "modem-manager",
         DoctorLevel::kOk,
         "leaves this port alone: udev sets ID_MM_DEVICE_IGNORE=1",
         ""},
        {"busy at the open after all",
         "com33",
         [](FakeProbe& p) {
             p.openError = SerialError{EWOULDBLOCK, "lock", "com33", "/dev/ttyUSB0", {}};
         },
         false,
         {"com33"},
         "open",
         DoctorLevel::kProblem,
         "com33 (/dev/ttyUSB0): in use by another program",
         ""},
        {"a system that says nothing but the open (Windows)",
         "com33",
         [](FakeProbe& p) {
             p.user.reset();
             p.scan.reset();
             p.devices["/dev/ttyUSB0"].permissions.reset();
         },
         true,
         {"com33"},
         "holders",
         DoctorLevel::kNote,
         "cannot be seen on this system",
         ""},
        {"a device server's port: no device node to look at, the trial open connects",
         "rfc2217://[fd00::5]:7001",
         [](FakeProbe& p) { p.ports.clear(); },
         true,
         {"rfc2217://[fd00::5]:7001"},
         "port",
         DoctorLevel::kNote,
         "rfc2217://[fd00::5]:7001: a port on a device server, reached over the network",
         ""},
        {"a device server that nothing listens for",
         "rfc2217://10.0.0.5:7001",
         [](FakeProbe& p) {
             p.openError = SerialError{ECONNREFUSED, "connect", "rfc2217://10.0.0.5:7001", {}, {}};
         },
         false,
         {"rfc2217://10.0.0.5:7001"},
         "open",
         DoctorLevel::kProblem,
         "rfc2217://10.0.0.5:7001: connection refused: no device server listens there",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProbe probe;
        c.arrange(probe);
        const DoctorReport report = RunDoctor(probe, c.port);
        EXPECT_EQ(report.usable, c.usable);
        EXPECT_EQ(probe.opened, c.opened);
        const DoctorFinding* finding = FindingOf(report, c.check, c.level);
        ASSERT_NE(finding, nullptr);
        EXPECT_NE(finding->message.find(c.messageHas), std::string::npos) << finding->message;
        EXPECT_NE(finding->fix.find(c.fixHas), std::string::npos) << finding->fix;
        EXPECT_EQ(report.FirstProblem().empty(), c.usable) << report.FirstProblem();
    }
}

TEST(Doctor, TheTextReportListsPortsChecksFixesAndTheVerdict) {
    FakeProbe probe;
    probe.scan->holders = {{4242, "minicom"}};
    const std::string text = DoctorReportText(RunDoctor(probe, std::string("com33")));
    for (const char* line : {
             "  /dev/ttyAMA0  crw-rw---- root dialout  you may not open it\n",
             "  com33  /dev/ttyUSB0  crw-rw---- root dialout  you may open it\n",
             "\nChecks of com33:\n",
             "  problem  another program holds the port: pid 4242 (minicom)\n"
             "           fix: end it (kill 4242) or close the port in it, then try again\n",
             "\ncom33 cannot be used yet.\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
}

TEST(Doctor, ModeText) {
    const struct {
        unsigned mode;
        const char* text;
    } cases[] = {{0020660, "crw-rw----"},
                 {0020600, "crw-------"},
                 {0020666, "crw-rw-rw-"},
                 {0100644, "-rw-r--r--"},
                 {0020620, "crw--w----"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ModeText(c.mode), c.text);
    }
}

}  // namespace
}  // namespace kelm9d
