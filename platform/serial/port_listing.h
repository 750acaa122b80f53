// Every serial port present on this machine, described without opening any of
// them. Opening a tty to see whether it exists raises DTR and RTS on it, and
// some devices reset on DTR, so the listing only ever reads what the system
// already says about its ports (sysfs on Linux, SetupAPI and the registry on
// Windows).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelm9d {

struct SerialPortInfo {
    std::string name;    // "comN" where the port mapping gives one, else the device path
    std::string device;  // "/dev/ttyUSB0", "\\\\.\\COM3"
    std::optional<std::string> byId;  // the /dev/serial/by-id/ link that points at it
    std::string driver;               // "ftdi_sio", "serial8250", "cdc_acm", ...
    // USB adapters only: four lowercase hex digits each, and the device's
    // own strings where it has them.
    std::optional<std::string> vid;
    std::optional<std::string> pid;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    bool accessible = false;  // the current user may open it for reading and writing
};

// Where the listing looks. Tests point these at a tree they made; the
// program uses the defaults.
struct PortListingRoots {
    std::string sysClassTty = "/sys/class/tty";
    std::string dev = "/dev";
};

// The ports present, comN entries first in increasing number, then the
// ports without a comN name by device path. Never opens a device.
[[nodiscard]] std::vector<SerialPortInfo> ListSerialPorts(
    const PortListingRoots& roots = PortListingRoots{});

// Where a caller gets its listing from: ListSerialPorts, or a test's own.
using PortLister = std::function<std::vector<SerialPortInfo>()>;

}  // namespace kelm9d
