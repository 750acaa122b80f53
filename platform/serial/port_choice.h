// Which device a port name stands for, given the ports that are present.
// Besides "comN" and device paths an operator may name a USB adapter by what
// it is: "usb:VVVV:PPPP" or "usb:VVVV:PPPP:SERIAL" (hex vendor and product
// ids), so that the same adapter is found whichever node it got today.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"

namespace kelm9d {

struct UsbPortSelector {
    std::string vid;  // four lowercase hex digits
    std::string pid;
    std::optional<std::string> serial;  // compared exactly
};

// The parts of "usb:VVVV:PPPP[:SERIAL]" ("usb" in any letter case, one to
// four hex digits each, the serial everything after the third colon and not
// empty); nullopt for any other text.
[[nodiscard]] std::optional<UsbPortSelector> ParseUsbPortSelector(const std::string& name);

// Whether the name asks for a USB adapter by its ids, well formed or not.
[[nodiscard]] bool IsUsbPortName(const std::string& name);

struct PortChoice {
    enum class Kind {
        kDevice,     // `device` is the one to open
        kNoMatch,    // nothing present answers to the name
        kAmbiguous,  // several USB ports match a usb: name
        kMalformed,  // a usb: name that is not usb:VVVV:PPPP[:SERIAL]
    };
    Kind kind = Kind::kNoMatch;
    std::string device;
    // For the operator when there is no device, e.g.
    // "usb:0403:6001: 2 USB serial ports match (com33, com34)".
    std::string problem;

    [[nodiscard]] bool Found() const { return kind == Kind::kDevice; }
};

// A usb: name is matched against `ports` and must match exactly one of them.
// Any other name resolves as ResolvePortName does (a /dev/serial/by-id/ link
// is a device path and opens as it is); `ports` is not consulted.
[[nodiscard]] PortChoice ChoosePort(const std::string& name,
                                    const std::vector<SerialPortInfo>& ports);

// Whether the port a name stands for is present now: a usb: name that at
// least one port matches, a comN name that is listed, a device path that
// exists. Opens nothing.
[[nodiscard]] bool PortIsPresent(const std::string& name, const std::vector<SerialPortInfo>& ports);

}  // namespace kelm9d
