// `doctor`: what stands between this user and a working port, in a
// technician's words. The checks are pure: a probe hands them what the system
// says (ports, the device's mode and group, the user's groups, the processes
// that hold the device) and opens the port only once the passive checks are
// done, and only the chosen port, and only when no other program holds it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/report_json.h"
#include "platform/serial/port_listing.h"
#include "platform/serial/process_scan.h"
#include "platform/serial/serial_error.h"

namespace kelm9d {

// Who may open a device, as its inode says.
struct DevicePermissions {
    unsigned mode = 0;  // st_mode: file type and permission bits
    unsigned uid = 0;
    unsigned gid = 0;
    std::string owner;  // user name, or the number when it has none
    std::string group;  // group name, or the number when it has none
    // The user names the group database lists as members of `group`.
    std::vector<std::string> groupMembers;
};

struct DeviceFacts {
    std::string path;                              // links followed
    std::optional<DevicePermissions> permissions;  // nullopt: this system does not say
    // The udev property ID_MM_DEVICE_IGNORE is "1" for it; nullopt: udev
    // keeps nothing about this device.
    std::optional<bool> modemManagerIgnores;
};

struct UserFacts {
    std::string name;
    unsigned uid = 0;
    std::vector<unsigned> sessionGroups;  // the effective group and the supplementary ones
};

// What the checks ask of the system.
class DoctorProbe {
  public:
    virtual ~DoctorProbe() = default;
    [[nodiscard]] virtual std::vector<SerialPortInfo> Ports() = 0;
    // The device a port name stands for; nullopt: the name stands for none.
    [[nodiscard]] virtual std::optional<std::string> Resolve(const std::string& name) = 0;
    // nullopt: there is no such device.
    [[nodiscard]] virtual std::optional<DeviceFacts> Device(const std::string& path) = 0;
    // nullopt where this system has no such notion (Windows).
    [[nodiscard]] virtual std::optional<UserFacts> User() = 0;
    [[nodiscard]] virtual std::optional<ProcessScan> Processes(const DeviceFacts& device) = 0;
    // Opens the port as Start does (exclusive open, 9600 8N1 read back), then
    // closes it. This touches the device: DTR and RTS pulse.
    [[nodiscard]] virtual SerialError TryOpen(const std::string& name) = 0;
};

enum class DoctorLevel { kOk, kNote, kWarning, kProblem };

struct DoctorFinding {
    std::string check;  // "ports", "port", "permission", "holders", "modem-manager", "open"
    DoctorLevel level = DoctorLevel::kOk;
    std::string message;
    std::string fix;  // empty: nothing to do
};

struct DoctorPortLine {
    SerialPortInfo port;
    std::optional<DevicePermissions> permissions;
};

struct DoctorReport {
    std::vector<DoctorPortLine> ports;
    std::optional<std::string> port;    // the chosen port
    std::optional<std::string> device;  // the device it stands for
    std::vector<ProcessRef> holders;
    std::vector<DoctorFinding> findings;
    bool usable = false;  // it opened as Start opens it
    // The first problem, for the error message; empty when usable.
    [[nodiscard]] std::string FirstProblem() const;
};

// `port`: the port the operator named; nullopt: the first one the window
// would offer.
[[nodiscard]] DoctorReport RunDoctor(DoctorProbe& probe, const std::optional<std::string>& port);

// "crw-rw----"
[[nodiscard]] std::string ModeText(unsigned mode);

[[nodiscard]] std::string DoctorReportText(const DoctorReport& report);
// `{"port": ..., "device": ..., "usable": ..., "ports": [...], "holders": [...], "checks": [...]}`
[[nodiscard]] Json DoctorReportJson(const DoctorReport& report);

}  // namespace kelm9d
