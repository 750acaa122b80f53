#include "session/open_port.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/serial/port_choice.h"
#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

// What the operator's name stands for on this machine, for the words of a
// later failure: a port folder's link or a by-id name followed to the device.
std::string DeviceShown(const std::string& device) {
    const std::optional<std::string> resolved = ResolvePortName(device);
    if (!resolved) {
        return device;
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(*resolved, error);
    return error ? *resolved : target.string();
}

}  // namespace

PortChoice ResolveDetectorPort(const std::string& name, const PortLister& listPorts) {
    // Only a usb: name needs the listing; the others must not wait for it.
    return ChoosePort(name, IsUsbPortName(name) ? listPorts() : std::vector<SerialPortInfo>{});
}

OpenedPort OpenDetectorPort(const std::string& name, const PortLister& listPorts,
                            const std::function<void(CDetectorPort&)>& prepare) {
    if (name.size() > kPortNameLimit) {
        // Cutting it would open a different port than the one named.
        return {nullptr,
                name.substr(0, kPortNameLimit) + "...: the port name is longer than 63 characters",
                {}};
    }
    // A usb: name is resolved now, against what is plugged in now; the
    // serial layer resolves comN and takes device paths as they are.
    std::string device = name;
    if (IsUsbPortName(name)) {
        const PortChoice choice = ResolveDetectorPort(name, listPorts);
        if (choice.device.empty()) {
            return {nullptr, choice.problem, {}};
        }
        device = choice.device;
    }
    auto port = std::make_unique<CDetectorPort>();
    if (prepare) {
        prepare(*port);
    }
    if (!port->Open(device)) {
        SerialError error = port->LastError();
        if (device != name) {
            error.port = name;  // the operator's name first, then the device it came to
            error.path = device;
        }
        return {nullptr, error.Describe(), {}};
    }
    // A port that did not take 9600 8N1 would garble every frame: say so
    // rather than talk to the detector on a wrong line.
    if (!port->ApplyLineSettings()) {
        return {nullptr, port->LastError().Describe(), {}};
    }
    return {std::move(port), "", DeviceShown(device)};
}

}  // namespace kelm9d
