/*
 * Turns an operator's port name into the device to open. ChoosePort is the main path. A non-usb
 * name goes to ResolvePortName. A usb: name is parsed by ParseUsbPortSelector and matched against
 * the listing through UsbMatches, giving one device, no match, several matches or a malformed
 * name. PortIsPresent uses the same parsing and matching but asks only whether any port matches.
 * It also looks up comN names in the listing and device paths in the file system.
 */
#include "platform/serial/port_choice.h"

#include <filesystem>
#include <system_error>

#include "platform/serial/port_names.h"
#include "platform/serial/usb_ids.h"

namespace kelm9d {
namespace {

bool Matches(const UsbPortSelector& wanted, const SerialPortInfo& port) {
    // The port's ids are normalised again before comparing, and a port with either id missing
    // never matches. Without a wanted serial, any serial matches, including none.
    return port.vid && port.pid && NormalizeUsbId(*port.vid) == wanted.vid &&
           NormalizeUsbId(*port.pid) == wanted.pid &&
           (!wanted.serial || port.serial == wanted.serial);
}

std::vector<const SerialPortInfo*> UsbMatches(const UsbPortSelector& wanted,
                                              const std::vector<SerialPortInfo>& ports) {
    std::vector<const SerialPortInfo*> matches;
    for (const SerialPortInfo& port : ports) {
        if (Matches(wanted, port)) {
            // The pointers point into `ports`, so they stay valid only while that vector is
            // unchanged.
            matches.push_back(&port);
        }
    }
    return matches;
}

}  // namespace

bool IsUsbPortName(const std::string& name) {
    // "usb" matches in any letter case, but the colon must follow directly. "usb:" alone passes
    // here and then fails in ParseUsbPortSelector.
    return name.size() >= 4 && (name[0] == 'u' || name[0] == 'U') &&
           (name[1] == 's' || name[1] == 'S') && (name[2] == 'b' || name[2] == 'B') &&
           name[3] == ':';
}

std::optional<UsbPortSelector> ParseUsbPortSelector(const std::string& name) {
    if (!IsUsbPortName(name)) {
        return std::nullopt;
    }
    const std::size_t vidEnd = name.find(':', 4);
    if (vidEnd == std::string::npos) {
        return std::nullopt;
    }
    // With no third colon, pidEnd is npos, the length below wraps, and substr takes the rest:
    // "usb:0403:6001" gives pid "6001".
    const std::size_t pidEnd = name.find(':', vidEnd + 1);
    const std::optional<std::string> vid = NormalizeUsbId(name.substr(4, vidEnd - 4));
    const std::optional<std::string> pid =
        NormalizeUsbId(name.substr(vidEnd + 1, pidEnd - vidEnd - 1));
    if (!vid || !pid) {
        return std::nullopt;
    }
    UsbPortSelector selector{*vid, *pid, std::nullopt};
    if (pidEnd != std::string::npos) {
        if (pidEnd + 1 == name.size()) {
            return std::nullopt;  // "usb:0403:6001:" names no serial
        }
        // Everything after the third colon, further colons included, is the serial.
        selector.serial = name.substr(pidEnd + 1);
    }
    return selector;
}

PortChoice ChoosePort(const std::string& name, const std::vector<SerialPortInfo>& ports) {
    PortChoice choice;
    if (!IsUsbPortName(name)) {
        if (const std::optional<std::string> device = ResolvePortName(name)) {
            choice.kind = PortChoice::Kind::kDevice;
            choice.device = *device;
        } else {
            // kind stays kNoMatch, its default.
            choice.problem = name + ": no such port";
        }
        return choice;
    }
    const std::optional<UsbPortSelector> wanted = ParseUsbPortSelector(name);
    if (!wanted) {
        choice.kind = PortChoice::Kind::kMalformed;
        choice.problem = name + ": not a USB port name (usb:VVVV:PPPP or usb:VVVV:PPPP:SERIAL)";
        return choice;
    }
    const std::vector<const SerialPortInfo*> matches = UsbMatches(*wanted, ports);
    if (matches.size() == 1) {
        choice.kind = PortChoice::Kind::kDevice;
        choice.device = matches.front()->device;
        return choice;
    }
    if (matches.empty()) {
        choice.problem = name + ": no USB serial port matches";
        return choice;
    }
    choice.kind = PortChoice::Kind::kAmbiguous;
    choice.problem = name + ": " + std::to_string(matches.size()) + " USB serial ports match (";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        choice.problem += (i == 0 ? "" : ", ") + matches[i]->name;
    }
    // The hint to add a serial appears only when none was given; two adapters with the same serial
    // stay ambiguous.
    choice.problem += wanted->serial ? ")" : "); add the serial number: usb:VVVV:PPPP:SERIAL";
    return choice;
}

bool PortIsPresent(const std::string& name, const std::vector<SerialPortInfo>& ports) {
    if (IsUsbPortName(name)) {
        const std::optional<UsbPortSelector> wanted = ParseUsbPortSelector(name);
        return wanted && !UsbMatches(*wanted, ports).empty();
    }
    // comN names are compared by their parsed number against each listed name, not as text.
    if (const std::optional<int> number = ParseComNumber(name)) {
        for (const SerialPortInfo& port : ports) {
            if (ParseComNumber(port.name) == number) {
                return true;
            }
        }
        return false;
    }
    // A path whose existence cannot be checked counts as absent.
    std::error_code ignored;
    return IsDevicePath(name) && std::filesystem::exists(name, ignored);
}

}  // namespace kelm9d
