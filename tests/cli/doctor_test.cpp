// The doctor's checks against a hand-made system: which problem it names,
// what fix it offers, that it opens the port only when nothing passive
// stands in the way of it, and that the port is ready only when the detector
// answered there.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/doctor.h"
#include "cli/doctor_probe.h"
#include "platform/serial/escaped_text.h"
#include "params/conversions.h"

namespace kelm9d {
namespace {

constexpr unsigned kTtyMode = 0020660;  // crw-rw----
// The group number shared by the fake devices and by the user's session groups, so by default the
// user may open the port through group membership; cases take it out of sessionGroups to remove
// that.
constexpr unsigned kDialout = 20;
// The fake user's id, which is also the first of its session groups; the root case replaces the
// user with id 0 instead.
constexpr unsigned kAlice = 1000;

// com33, an FTDI adapter on /dev/ttyUSB0 with the serial number A/B.
SerialPortInfo UsbAdapter() {
    // The udev fix of the ModemManager warning quotes this vid and pid. The slash in the serial is
    // what the system probe's usb: name must still match.
    SerialPortInfo usb;
    usb.name = "com33";
    usb.device = "/dev/ttyUSB0";
    usb.driver = "ftdi_sio";
    usb.vid = "0403";
    usb.pid = "6001";
    usb.serial = "A/B";
    // Only this port is marked accessible: the text report lists /dev/ttyAMA0, which has the same
    // permissions, as one the user may not open.
    usb.accessible = true;
    return usb;
}

// A DoctorProbe whose answers all come from its public fields, so each case edits only the fact it
// tests. TryOpen also records every name it is asked to open, which is how cases see whether the
// doctor opened the port at all.
class FakeProbe : public DoctorProbe {
  public:
    // By default nothing is wrong: the user is in the device's group, no process holds it, the
    // open succeeds, and the detector answers with a full record.
    FakeProbe() {
        const SerialPortInfo usb = UsbAdapter();
        SerialPortInfo other;
        other.name = "/dev/ttyAMA0";
        other.device = "/dev/ttyAMA0";
        // The non-adapter port comes first, so the case without --port shows the doctor picks
        // com33 by its comN name rather than taking the first listed port.
        ports = {other, usb};
        // com1 resolves to /dev/ttyS0, which has no entry in devices; that is how the "not plugged
        // in" case arises.
        names = {{"com33", "/dev/ttyUSB0"}, {"com1", "/dev/ttyS0"}};
        DevicePermissions permissions{kTtyMode, 0, kDialout, "root", "dialout", {"alice"}};
        devices["/dev/ttyUSB0"] = DeviceFacts{"/dev/ttyUSB0", permissions, std::nullopt};
        devices["/dev/ttyAMA0"] = DeviceFacts{"/dev/ttyAMA0", permissions, std::nullopt};
        user = UserFacts{"alice", kAlice, {kAlice, kDialout}};
        scan = ProcessScan{};
        // The record the detector answers with: productCode 11 comes back as product Kelm9d, and
        // year 14, month 4, day 4 comes back as the date 2014-4-4.
        read.outcome = {OutcomeKind::kSucceeded, ""};
        read.record.serialNumber = CopySerialNumber("KD17140400231");
        read.record.productCode = 11;
        read.record.timeYear = 14;
        read.record.timeMonth = 4;
        read.record.timeDay = 4;
    }

    std::vector<SerialPortInfo> Ports() override { return ports; }
    PortChoice Resolve(const std::string& name) override {
        PortChoice choice;
        const auto found = names.find(name);
        if (name.find('/') != std::string::npos || found != names.end()) {
            choice.kind = PortChoice::Kind::kDevice;
            choice.device = found != names.end() ? found->second : name;
        } else {
            choice.problem = name + ": no such port";
        }
        return choice;
    }
    // Returns nullopt for a path that is not in devices, such as /dev/ttyS0 behind com1.
    std::optional<DeviceFacts> Device(const std::string& path) override {
        const auto found = devices.find(path);
        return found == devices.end() ? std::nullopt : std::optional<DeviceFacts>(found->second);
    }
    std::optional<UserFacts> User() override { return user; }
    // Ignores the device and returns the one scan; resetting scan leaves the doctor with no
    // process facts, and the holders check becomes a note.
    std::optional<ProcessScan> Processes(const DeviceFacts& /*device*/) override { return scan; }
    // Records the name before anything else, so a failed open still shows in opened. A non-empty
    // openProblem fails the open with no read.
    DoctorTrial TryOpen(const std::string& name) override {
        opened.push_back(name);
        if (!openProblem.empty()) {
            return {openProblem, std::nullopt};
        }
        return {"", read};
    }

    std::vector<SerialPortInfo> ports;
    std::map<std::string, std::string> names;
    std::map<std::string, DeviceFacts> devices;
    std::optional<UserFacts> user;
    std::optional<ProcessScan> scan;
    std::string openProblem;
    SessionRead read;  // what the detector answers once the port opened
    // The names TryOpen was asked for, in order; an empty list means the doctor stopped before
    // opening.
    std::vector<std::string> opened;
};

// Returns the first finding that matches both check and level, or nullptr; a check present only at
// another level therefore fails the caller's ASSERT_NE.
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
    // The permission cases also fail the open with this text, as a real open would, so the report
    // is unusable.
    const std::string denied = "com33 (/dev/ttyUSB0): permission denied";
    // Each case edits the default fake in arrange, then gives: whether the port is usable, which
    // names were opened, and one finding by check and level. That finding's message and fix must
    // contain the given texts; an empty fixHas matches any fix.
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
             // With dialout gone from the session groups and the user gone from the group's
             // members, the doctor must say only root and members may open it and offer usermod.
             p.user->sessionGroups = {kAlice};
             p.devices["/dev/ttyUSB0"].permissions->groupMembers = {"bob"};
             p.openProblem = denied;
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
             // The user is still a member of the device's group but not of this session's groups,
             // which the doctor reads as joined after login and answers with newgrp.
             p.user->sessionGroups = {kAlice};
             p.openProblem = denied;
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
             // Mode 0600 removes group access, so membership no longer helps and the fix is a udev
             // MODE rule.
             p.devices["/dev/ttyUSB0"].permissions->mode = 0020600;
             p.openProblem = denied;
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
             // Id 0 with mode 0600: the permission check passes anyway, and the default open
             // succeeds.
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
             // A holder stops the doctor before the open: opened stays empty, and the fix names
             // the pid to end.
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
             // A pseudo-terminal peer is only a note; the port is still opened and usable.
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
         "com300: no such port",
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
             // A running ModemManager with no udev ignore is a warning, not a problem, so the port
             // is still opened. The fix quotes the adapter's vid and pid.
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
             // With the ignore flag set, the same running process is reported ok.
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
         [](FakeProbe& p) { p.openProblem = "com33 (/dev/ttyUSB0): in use by another program"; },
         false,
         {"com33"},
         "open",
         DoctorLevel::kProblem,
         "com33 (/dev/ttyUSB0): in use by another program",
         ""},
        {"a system that says nothing but the open (Windows)",
         "com33",
         [](FakeProbe& p) {
             // With no user, process or permission facts, only the trial open decides whether the
             // port is usable.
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
         [](FakeProbe& p) { p.openProblem = "rfc2217://10.0.0.5:7001: connection refused"; },
         false,
         {"rfc2217://10.0.0.5:7001"},
         "open",
         DoctorLevel::kProblem,
         "rfc2217://10.0.0.5:7001: connection refused",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake for each case, so one case's arrange cannot leak into the next.
        FakeProbe probe;
        c.arrange(probe);
        const DoctorReport report = RunDoctor(probe, c.port);
        EXPECT_EQ(report.usable, c.usable);
        EXPECT_EQ(probe.opened, c.opened);
        const DoctorFinding* finding = FindingOf(report, c.check, c.level);
        ASSERT_NE(finding, nullptr);
        EXPECT_NE(finding->message.find(c.messageHas), std::string::npos) << finding->message;
        // find of an empty fixHas returns 0, so cases with no fix to check pass whatever the fix
        // says.
        EXPECT_NE(finding->fix.find(c.fixHas), std::string::npos) << finding->fix;
        // FirstProblem must be empty exactly when the port is usable, in every case.
        EXPECT_EQ(report.FirstProblem().empty(), c.usable) << report.FirstProblem();
    }
}

// Whole lines are matched, with their two-space indent and the fix aligned under the message, so a
// layout change fails here too.
TEST(Doctor, TheTextReportListsPortsChecksFixesAndTheVerdict) {
    FakeProbe probe;
    // One holder makes com33 unusable, which gives both a problem line with its fix and the
    // "cannot be used yet" verdict.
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

// An open port is not yet a working one: the detector must answer the read.
TEST(Doctor, ReadyOnlyWhenTheDetectorAnswered) {
    const struct {
        const char* what;
        std::function<void(FakeProbe&)> arrange;
        OutcomeKind outcome;  // exit 0, 4, 1 or 3
        const char* messageHas;
        const char* fixHas;
        const char* verdict;
    } cases[] = {
        {"answered", [](FakeProbe&) {}, OutcomeKind::kSucceeded,
         "the detector answered the read command: serial number KD17140400231, product Kelm9d, "
         "date 2014-4-4",
         "", "\ncom33 is ready: detector KD17140400231 answered.\n"},
        {"silent",
         [](FakeProbe& p) {
             // The open succeeds but the read gets no answer: the report names the 500 ms wait and
             // is not ready.
             p.read.outcome = {OutcomeKind::kNoAnswer, "Read failed"};
         },
         OutcomeKind::kNoAnswer,
         "com33 (/dev/ttyUSB0) opened, but the detector did not answer the read command within "
         "500 ms",
         "powered, that its cable is plugged in at both ends, and that this is the port",
         "\ncom33 opens, but no detector answered on it.\n"},
        {"unplugged while asked",
         [](FakeProbe& p) {
             p.read.outcome = {OutcomeKind::kConnectionLost, ""};
         },
         OutcomeKind::kConnectionLost, "the connection was lost while the detector was asked",
         "adapter is plugged in", "\ncom33 opens, but no detector answered on it.\n"},
        {"held: nothing is asked",
         [](FakeProbe& p) {
             // A holder stops the doctor before any open, so no detector finding exists at either
             // level and the outcome is port unavailable.
             p.scan->holders = {{4242, "minicom"}};
         },
         OutcomeKind::kPortUnavailable, "", "", "\ncom33 cannot be used yet.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProbe probe;
        c.arrange(probe);
        const DoctorReport report = RunDoctor(probe, std::string("com33"));
        const CommandOutcome outcome = DoctorOutcome(report);
        EXPECT_EQ(outcome.kind, c.outcome);
        EXPECT_EQ(report.Ready(), c.outcome == OutcomeKind::kSucceeded);
        const Json json = DoctorReportJson(report);
        EXPECT_EQ(json["ready"], report.Ready());
        const std::string text = DoctorReportText(report);
        EXPECT_TRUE(text.ends_with(c.verdict)) << text;
        // An empty messageHas marks the case where no detector finding may exist.
        if (*c.messageHas == '\0') {
            EXPECT_EQ(FindingOf(report, "detector", DoctorLevel::kOk), nullptr);
            EXPECT_EQ(FindingOf(report, "detector", DoctorLevel::kProblem), nullptr);
            continue;
        }
        // The detector finding is at level ok when the port is ready, and a problem otherwise.
        const DoctorLevel level = report.Ready() ? DoctorLevel::kOk : DoctorLevel::kProblem;
        const DoctorFinding* finding = FindingOf(report, "detector", level);
        ASSERT_NE(finding, nullptr);
        EXPECT_NE(finding->message.find(c.messageHas), std::string::npos) << finding->message;
        EXPECT_NE(finding->fix.find(c.fixHas), std::string::npos) << finding->fix;
        if (!report.Ready()) {
            // When the port is not ready, the command's reason is the detector finding's message
            // word for word.
            EXPECT_EQ(outcome.reason, finding->message);
        }
    }
    FakeProbe probe;
    // The JSON detector object gives the record's fields as text, with the date built from its
    // year, month and day slots.
    const Json detector = DoctorReportJson(RunDoctor(probe, std::string("com33")))["detector"];
    EXPECT_EQ(
        detector,
        Json::parse(R"({"serialNumber":"KD17140400231","product":"Kelm9d","date":"2014-4-4"})"));
}

// A process may name itself with escape sequences: on the technician's
// terminal they are shown, not obeyed.
TEST(Doctor, OtherProgramsNamesAreShownEscaped) {
    FakeProbe probe;
    // The name carries an ESC, a BEL and other bytes a terminal would act on if printed raw.
    probe.scan->holders = {{4242,
                            "\x1b[2J\x1b]0;x\x07"
                            "evil"}};
    const std::string text = DoctorReportText(RunDoctor(probe, std::string("com33")));
    EXPECT_NE(text.find("pid 4242 (\\x1b[2J\\x1b]0;x\\x07evil)"), std::string::npos) << text;
    // No raw ESC byte may reach the text anywhere in the report.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

// Each byte of a C0 control, DEL or C1 control, raw or UTF-8 encoded, becomes \xNN. Valid
// printable UTF-8 passes unchanged, while truncated, overlong and surrogate sequences are escaped
// byte by byte.
TEST(EscapeControlCharacters, EscapesWhatATerminalWouldObey) {
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"minicom", "minicom"},
        {"", ""},
        {"\x1b[2J", "\\x1b[2J"},
        {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},  // C1 CSI, as UTF-8
        {"\x9b"
         "2J",
         "\\x9b2J"},  // a lone byte, no UTF-8
        {"caf\xc3\xa9 \xe2\x84\x83 \xf0\x9f\x94\x8c", "caf\xc3\xa9 \xe2\x84\x83 \xf0\x9f\x94\x8c"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},     // the first printable after C1
        {"\xe2\x84", "\\xe2\\x84"},           // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},           // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControlCharacters(c.in), c.out) << c.out;
    }
}

// doctor resolves a port name through the resolver Start opens with: a usb:
// name is matched against the listing, even with a slash in its serial.
TEST(Doctor, TheSystemProbeResolvesAsStartDoes) {
    // The listing holds only the adapter, so usb: names resolve against it alone.
    const std::unique_ptr<DoctorProbe> probe =
        MakeSystemDoctorProbe([] { return std::vector<SerialPortInfo>{UsbAdapter()}; }, nullptr);
    // An empty device means Resolve must find none, and an empty problemHas matches any problem or
    // none.
    const struct {
        const char* name;
        const char* device;  // empty: none
        const char* problemHas;
    } cases[] = {
        {"usb:0403:6001:A/B", "/dev/ttyUSB0", ""},
        {"usb:0403:6001", "/dev/ttyUSB0", ""},
        {"usb:0403:6002", "", "no USB serial port matches"},
        {"usb:zz", "", "not a USB port name"},
        {"/dev/serial/by-id/usb-FTDI_A-if00-port0", "/dev/serial/by-id/usb-FTDI_A-if00-port0", ""},
        {"rfc2217://10.0.0.5:7001", "rfc2217://10.0.0.5:7001", ""},
        {"nowhere", "", "nowhere: no such port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PortChoice choice = probe->Resolve(c.name);
        // Paths and rfc2217 names come back unchanged as the device, while usb: names become the
        // listed adapter's device.
        EXPECT_EQ(choice.device, c.device);
        EXPECT_NE(choice.problem.find(c.problemHas), std::string::npos) << choice.problem;
    }
}

// The first character follows the file type bits (c for a character device, - for a regular file),
// then three rwx triples. For example, 0020620 gives owner 6 as rw-, group 2 as -w- and other 0 as
// ---.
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
