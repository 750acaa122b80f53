/*
 * Works out why a serial port cannot reach the detector, and shows the result as text or JSON.
 * Doctor runs a fixed sequence of checks against a DoctorProbe: list the ports, pick and resolve
 * the port, check the device node, the permissions, the holders and ModemManager, then try an open
 * and a read. Each step appends a DoctorFinding to the shared DoctorReport, and the run stops at
 * the first problem that would make later steps meaningless. A port on a device server skips the
 * local checks and goes straight to the trial open. DoctorOutcome turns the finished report into
 * the command's outcome.
 */
#include "cli/doctor.h"

#include <algorithm>

#include "platform/serial/escaped_text.h"
#include "params/conversions.h"
#include "platform/serial/network_port_name.h"
#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

// These octal values are the POSIX st_mode bits: the character-device type, the file-type mask,
// and the read and write bits for owner, group and others.
constexpr unsigned kCharDevice = 0020000;
constexpr unsigned kTypeMask = 0170000;
constexpr unsigned kOwnerRw = 0600;
constexpr unsigned kGroupRw = 0060;
constexpr unsigned kOtherRw = 0006;

// Every bit asked for must be set: mode 0640 grants kOwnerRw but not kGroupRw, since 0040 lacks
// 0020.
bool Grants(unsigned mode, unsigned bits) {
    return (mode & bits) == bits;
}

std::string PidText(const ProcessRef& process) {
    // The command name is shown with its control characters escaped.
    return "pid " + std::to_string(process.pid) + " (" + EscapeControlCharacters(process.command) +
           ")";
}

std::string PidList(const std::vector<ProcessRef>& processes) {
    std::string text;
    for (const ProcessRef& process : processes) {
        text += (text.empty() ? "" : ", ") + PidText(process);
    }
    return text;
}

// The port the window would offer first: the first comN, else the first
// port at all.
std::optional<std::string> DefaultPort(const std::vector<SerialPortInfo>& ports) {
    // The first port in list order whose name ParseComNumber accepts wins: names ["ttyUSB0",
    // "com3"] give "com3". Without such a name the first port is taken, and with no ports there is
    // no default.
    for (const SerialPortInfo& port : ports) {
        if (ParseComNumber(port.name)) {
            return port.name;
        }
    }
    if (!ports.empty()) {
        return ports.front().name;
    }
    return std::nullopt;
}

std::string OwnerAndGroup(const DevicePermissions& p) {
    return ModeText(p.mode) + " " + p.owner + " " + p.group;
}

// The tests run in a fixed order: root, owner with read and write, a read-write group that is
// among the session's groups, and read-write for everyone. Only when all fail does it choose a
// problem. groupMembers can list the user while sessionGroups lacks the group; that is the case of
// a user added to the group after logging in.
DoctorFinding CheckPermission(const DevicePermissions& p, const UserFacts& user) {
    const std::string who = "you (" + user.name + ")";
    const std::string shown = OwnerAndGroup(p);
    if (user.uid == 0) {
        return {"permission", DoctorLevel::kOk,
                shown + ": " + who + " are root, who may open any port", ""};
    }
    // The owner must have both read and write. An owner with only read falls through to the group
    // and other tests.
    if (p.uid == user.uid && Grants(p.mode, kOwnerRw)) {
        return {"permission", DoctorLevel::kOk, shown + ": " + who + " own it", ""};
    }
    const bool inSession = std::find(user.sessionGroups.begin(), user.sessionGroups.end(), p.gid) !=
                           user.sessionGroups.end();
    if (Grants(p.mode, kGroupRw) && inSession) {
        return {"permission", DoctorLevel::kOk,
                shown + ": " + who + " are in group " + p.group + ", which may open it", ""};
    }
    if (Grants(p.mode, kOtherRw)) {
        return {"permission", DoctorLevel::kOk, shown + ": everyone may open it", ""};
    }
    // When the group lacks read and write, joining it would not help, so the fix is a udev rule
    // that makes the device group read-write.
    if (!Grants(p.mode, kGroupRw)) {
        return {"permission", DoctorLevel::kProblem,
                shown + ": only " + p.owner + " may open it, and " + who + " may not",
                "have a udev rule give the device to group dialout (GROUP=\"dialout\", "
                "MODE=\"0660\"), then: sudo usermod -aG dialout $USER, and log out and in again"};
    }
    const bool listed =
        std::find(p.groupMembers.begin(), p.groupMembers.end(), user.name) != p.groupMembers.end();
    if (listed) {
        return {"permission", DoctorLevel::kProblem,
                shown + ": " + who + " were added to group " + p.group +
                    " after this session began, so it does not count yet",
                "log out and in again (or start a shell with: newgrp " + p.group + ")"};
    }
    return {"permission", DoctorLevel::kProblem,
            shown + ": only " + p.owner + " and the members of group " + p.group +
                " may open it, and " + who + " are not in that group",
            "sudo usermod -aG " + p.group + " $USER, then log out and in again"};
}

std::string ModemManagerRule(const std::optional<SerialPortInfo>& info, const std::string& device) {
    std::string match;
    // With both vid and pid known, the rule matches the USB ids, so it follows the adapter to
    // whatever port it gets. Otherwise it matches the last path component: /dev/ttyUSB0 gives
    // KERNEL=="ttyUSB0".
    if (info && info->vid && info->pid) {
        match = "ATTRS{idVendor}==\"" + *info->vid + "\", ATTRS{idProduct}==\"" + *info->pid + "\"";
    } else {
        const std::size_t slash = device.rfind('/');
        match = "KERNEL==\"" + device.substr(slash == std::string::npos ? 0 : slash + 1) + "\"";
    }
    return "put this line in /etc/udev/rules.d/99-kelm9d.rules: SUBSYSTEM==\"tty\", " + match +
           ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"; then: sudo udevadm control --reload, and plug the "
           "adapter in again";
}

DoctorFinding CheckModemManager(const ProcessRef& modemManager, const DeviceFacts& device,
                                const std::optional<SerialPortInfo>& info) {
    const std::string running =
        "ModemManager is running (pid " + std::to_string(modemManager.pid) + ")";
    // An unknown answer (nullopt) counts as not ignored, so it leads to the warning.
    if (device.modemManagerIgnores.value_or(false)) {
        return {"modem-manager", DoctorLevel::kOk,
                running + " but leaves this port alone: udev sets ID_MM_DEVICE_IGNORE=1 on it", ""};
    }
    return {"modem-manager", DoctorLevel::kWarning,
            running +
                ": it probes new USB serial ports with AT commands, which the detector reads as "
                "noise; the udev property ID_MM_DEVICE_IGNORE=1 keeps it away from this port",
            ModemManagerRule(info, device.path)};
}

// Holds references to the probe and the report. Every check reports through Add or a direct push
// into report_.findings, so the order of the findings is the order of the checks.
class Doctor {
  public:
    Doctor(DoctorProbe& probe, DoctorReport& report) : probe_(probe), report_(report) {}

    void Run(const std::optional<std::string>& named) {
        // Every present port is listed with its permissions, not only the one being checked. When
        // Device returns nothing for a port, its permissions stay empty.
        const std::vector<SerialPortInfo> ports = probe_.Ports();
        for (const SerialPortInfo& port : ports) {
            std::optional<DeviceFacts> facts = probe_.Device(port.device);
            report_.ports.push_back(
                {port, facts ? facts->permissions : std::optional<DevicePermissions>()});
        }
        // A port on a device server needs no local ports, so an empty list is a warning only when
        // the named port is local.
        const bool remote = named && IsNetworkPortName(*named);
        if (ports.empty() && !remote) {
            Add("ports", DoctorLevel::kWarning, "no serial ports found",
                "plug the adapter in; a USB adapter shows as /dev/ttyUSB0 or /dev/ttyACM0");
        } else if (ports.empty()) {
            Add("ports", DoctorLevel::kOk, "no serial ports on this computer");
        } else {
            Add("ports", DoctorLevel::kOk,
                std::to_string(ports.size()) + " serial port" + (ports.size() == 1 ? "" : "s") +
                    " present");
        }
        // A name given by the caller wins; otherwise DefaultPort picks one. report_.port keeps the
        // name as given, and report_.device the path it resolves to.
        report_.port = named ? named : DefaultPort(ports);
        if (!report_.port) {
            Add("port", DoctorLevel::kProblem, "no port to check", "name one with --port");
            return;
        }
        const std::string& name = *report_.port;
        const PortChoice choice = probe_.Resolve(name);
        if (!choice.Found()) {
            Add("port", DoctorLevel::kProblem, choice.problem,
                "name a port listed above (com1 ... com255), a device path, a USB adapter "
                "(usb:VVVV:PPPP[:SERIAL]) or a device server's port (rfc2217://HOST:PORT)");
            return;
        }
        report_.device = choice.device;
        if (remote) {
            // Nothing of it is on this computer: no device node, permission or
            // holder to look at. The trial open shows whether the server
            // takes the connection and serves the port.
            Add("port", DoctorLevel::kNote,
                name + ": a port on a device server, reached over the network");
            TryOpen(name, name,
                    "opens as Start opens it: the device server set it to 9600 baud 8N1");
            return;
        }
        const std::string who =
            *report_.device == name ? name : name + " (" + *report_.device + ")";
        const std::optional<DeviceFacts> device = probe_.Device(*report_.device);
        if (!device) {
            Add("port", DoctorLevel::kProblem, who + ": the device is not there",
                "plug the adapter in, or name one of the ports listed above");
            return;
        }
        // Without permissions the file type cannot be judged, so this check passes and the open
        // decides.
        if (device->permissions && (device->permissions->mode & kTypeMask) != kCharDevice) {
            Add("port", DoctorLevel::kProblem, who + ": not a serial device",
                "name one of the ports listed above");
            return;
        }
        if (device->permissions) {
            Add("port", DoctorLevel::kOk, who + " is there");
        } else {
            Add("port", DoctorLevel::kNote, who + ": whether it is there shows when it is opened");
        }

        const std::optional<UserFacts> user = probe_.User();
        // The permission check needs both the device's permissions and the user's facts; without
        // either it adds no finding.
        if (device->permissions && user) {
            report_.findings.push_back(CheckPermission(*device->permissions, *user));
        }
        // Root is passed so that a root user is not told to rerun with sudo.
        const bool held = CheckProcesses(*device, user && user->uid == 0);
        // When the port is held, no open is tried, so usable stays false.
        if (held) {
            Add("open", DoctorLevel::kNote,
                "not tried: two programs on one line garble each other's answers");
            return;
        }
        TryOpen(name, who, "opens as Start opens it: for this program alone, at 9600 baud 8N1");
    }

  private:
    void TryOpen(const std::string& name, const std::string& who, const std::string& opened) {
        // The trial fails when the probe reports an open problem or returns no read. Only a
        // successful open sets usable, and the read then decides the detector finding.
        const DoctorTrial trial = probe_.TryOpen(name);
        if (!trial.openProblem.empty() || !trial.read) {
            Add("open", DoctorLevel::kProblem,
                trial.openProblem.empty() ? who + " did not open" : trial.openProblem);
            return;
        }
        report_.usable = true;
        Add("open", DoctorLevel::kOk, who + " " + opened);
        CheckAnswer(*trial.read, who);
    }

    void CheckAnswer(const SessionRead& read, const std::string& who) {
        // The read's outcome is kept even when it failed, so DoctorOutcome can return its kind.
        report_.read = read.outcome;
        if (read.outcome.Succeeded()) {
            const DetectorParams& p = read.record;
            report_.detector =
                DoctorDetector{SerialTextFromSlots(p.serialNumber), ProductTypeText(p.productCode),
                               FormatDate(p.timeYear, p.timeMonth, p.timeDay)};
            Add("detector", DoctorLevel::kOk,
                "the detector answered the read command: serial number " +
                    EscapeControlCharacters(report_.detector->serialNumber) + ", product " +
                    EscapeControlCharacters(report_.detector->product) + ", date " +
                    EscapeControlCharacters(report_.detector->date));
            return;
        }
        const std::string check =
            "check that the detector is powered, that its cable is plugged in at both ends, "
            "and that this is the port the cable is on (kelm9dmaster ports lists the ports; "
            "name another with --port)";
        // Three failure kinds get their own messages; any other kind gets the generic one with its
        // reason, when there is one.
        switch (read.outcome.kind) {
            case OutcomeKind::kNoAnswer:
                Add("detector", DoctorLevel::kProblem,
                    who + " opened, but the detector did not answer the read command within " +
                        std::to_string(SessionTimes::kParameterAnswerWait.count()) + " ms",
                    check);
                break;
            case OutcomeKind::kConnectionLost:
                Add("detector", DoctorLevel::kProblem,
                    who + ": the connection was lost while the detector was asked",
                    "check that the adapter is plugged in, then run doctor again");
                break;
            case OutcomeKind::kWriteFailed:
                Add("detector", DoctorLevel::kProblem,
                    who + ": the read command did not go out whole", check);
                break;
            default:
                Add("detector", DoctorLevel::kProblem,
                    who + ": the read command failed" +
                        (read.outcome.reason.empty() ? "" : ": " + read.outcome.reason),
                    check);
                break;
        }
    }

    // True when another program holds the device.
    bool CheckProcesses(const DeviceFacts& device, bool root) {
        // No scan means the system does not let holders be seen. The check then returns false, so
        // the open is still tried.
        const std::optional<ProcessScan> scan = probe_.Processes(device);
        if (!scan) {
            Add("holders", DoctorLevel::kNote,
                "which programs hold the port cannot be seen on this system; opening it will say "
                "whether it is free");
            return false;
        }
        report_.holders = scan->holders;
        if (!scan->holders.empty()) {
            std::string pids;
            for (const ProcessRef& holder : scan->holders) {
                pids += " " + std::to_string(holder.pid);
            }
            Add("holders", DoctorLevel::kProblem,
                "another program holds the port: " + PidList(scan->holders),
                "end it (kill" + pids + ") or close the port in it, then try again");
        } else if (scan->unreadable > 0 && !root) {
            Add("holders", DoctorLevel::kNote,
                "no program of yours holds the port; " + std::to_string(scan->unreadable) +
                    " processes of other users could not be looked into",
                "sudo kelm9dmaster doctor looks into every process");
        } else {
            Add("holders", DoctorLevel::kOk, "no other program holds the port");
        }
        if (!scan->ptyPeers.empty()) {
            Add("holders", DoctorLevel::kNote,
                "the far end of this pseudo-terminal is " + PidList(scan->ptyPeers));
        }
        if (scan->modemManager) {
            std::optional<SerialPortInfo> info;
            // Finds the listed port that matches by name or by device, and the last match wins.
            // When none matches, info stays empty and the udev rule falls back to the kernel name.
            for (const DoctorPortLine& line : report_.ports) {
                if (line.port.name == *report_.port || line.port.device == *report_.device) {
                    info = line.port;
                }
            }
            report_.findings.push_back(CheckModemManager(*scan->modemManager, device, info));
        } else {
            Add("modem-manager", DoctorLevel::kOk, "ModemManager is not running");
        }
        return !scan->holders.empty();
    }

    void Add(std::string check, DoctorLevel level, std::string message, std::string fix = {}) {
        report_.findings.push_back({std::move(check), level, std::move(message), std::move(fix)});
    }

    DoctorProbe& probe_;
    DoctorReport& report_;
};

// Any value outside the four levels also prints as "problem".
const char* LevelName(DoctorLevel level) {
    switch (level) {
        case DoctorLevel::kOk:
            return "ok";
        case DoctorLevel::kNote:
            return "note";
        case DoctorLevel::kWarning:
            return "warning";
        case DoctorLevel::kProblem:
            return "problem";
    }
    return "problem";
}

}  // namespace

// Returns the message of the first kProblem finding, in the order the checks added them. With no
// such finding it returns a fixed text when the report is not ready, and "" when it is.
std::string DoctorReport::FirstProblem() const {
    for (const DoctorFinding& finding : findings) {
        if (finding.level == DoctorLevel::kProblem) {
            return finding.message;
        }
    }
    return Ready() ? "" : "the detector did not answer";
}

// A port that opened and a read that ran pass on the read's own kind, such as kNoAnswer. Anything
// that stopped earlier, before or at the open, counts as kPortUnavailable.
CommandOutcome DoctorOutcome(const DoctorReport& report) {
    if (report.Ready()) {
        return {OutcomeKind::kSucceeded, ""};
    }
    if (report.usable && report.read.kind != OutcomeKind::kNotRun) {
        return {report.read.kind, report.FirstProblem()};
    }
    return {OutcomeKind::kPortUnavailable, report.FirstProblem()};
}

DoctorReport RunDoctor(DoctorProbe& probe, const std::optional<std::string>& port) {
    // The Doctor is a temporary that writes into this report, and the report is returned by value.
    DoctorReport report;
    Doctor(probe, report).Run(port);
    return report;
}

std::string ModeText(unsigned mode) {
    // Only a character device gets 'c'; every other type gets '-'. The mask 0400 is shifted right
    // once a step to test the nine permission bits: 020660 gives "crw-rw----".
    std::string text = (mode & kTypeMask) == kCharDevice ? "c" : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        text += (mode & (0400U >> bit)) != 0 ? letters[bit] : '-';
    }
    return text;
}

std::string DoctorReportText(const DoctorReport& report) {
    std::string text = "Serial ports present:\n";
    if (report.ports.empty()) {
        text += "  none\n";
    }
    for (const DoctorPortLine& line : report.ports) {
        std::string entry = "  " + line.port.name;
        if (line.port.device != line.port.name) {
            entry += "  " + line.port.device;
        }
        if (line.permissions) {
            entry += "  " + OwnerAndGroup(*line.permissions);
        }
        // Whether the user may open a port comes from the port's own information, not from
        // CheckPermission.
        text += entry + (line.port.accessible ? "  you may open it\n" : "  you may not open it\n");
    }
    text += "\nChecks of " + report.port.value_or("the port") + ":\n";
    for (const DoctorFinding& finding : report.findings) {
        if (finding.check == "ports") {
            continue;  // the list above says it
        }
        std::string level = LevelName(finding.level);
        // Padding the level to 9 columns lines up the messages at column 11, and the "fix:" line
        // starts with the same 11 spaces.
        level.resize(9, ' ');
        text += "  " + level + finding.message + "\n";
        if (!finding.fix.empty()) {
            text += "           fix: " + finding.fix + "\n";
        }
    }
    const std::string port = report.port.value_or("No port");
    if (report.Ready()) {
        text += "\n" + port + " is ready: detector " +
                EscapeControlCharacters(report.detector->serialNumber) + " answered.\n";
    } else if (report.usable) {
        text += "\n" + port + " opens, but no detector answered on it.\n";
    } else {
        text += "\n" + port + " cannot be used yet.\n";
    }
    return text;
}

Json DoctorReportJson(const DoctorReport& report) {
    Json ports = Json::array();
    for (const DoctorPortLine& line : report.ports) {
        const std::optional<DevicePermissions>& p = line.permissions;
        // A port without permissions gets null for its mode, owner and group.
        ports.push_back({{"name", line.port.name},
                         {"device", line.port.device},
                         {"mode", p ? Json(ModeText(p->mode)) : Json()},
                         {"owner", p ? Json(p->owner) : Json()},
                         {"group", p ? Json(p->group) : Json()},
                         {"accessible", line.port.accessible}});
    }
    Json holders = Json::array();
    for (const ProcessRef& holder : report.holders) {
        holders.push_back({{"pid", holder.pid}, {"command", holder.command}});
    }
    Json checks = Json::array();
    for (const DoctorFinding& finding : report.findings) {
        checks.push_back({{"check", finding.check},
                          {"level", LevelName(finding.level)},
                          {"message", finding.message},
                          {"fix", finding.fix.empty() ? Json() : Json(finding.fix)}});
    }
    Json detector;
    if (report.detector) {
        detector = {{"serialNumber", report.detector->serialNumber},
                    {"product", report.detector->product},
                    {"date", report.detector->date}};
    }
    return {{"port", TextOrNull(report.port)},
            {"device", TextOrNull(report.device)},
            {"usable", report.usable},
            {"ready", report.Ready()},
            {"detector", detector},
            {"ports", ports},
            {"holders", holders},
            {"checks", checks}};
}

}  // namespace kelm9d
