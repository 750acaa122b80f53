#include "ui/port_list.h"

#include "platform/serial/network_port_name.h"
#include "platform/serial/port_choice.h"
#include "platform/serial/port_description.h"
#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

// The listed port a name resolved to `device` stands for, if any. A comN
// name matches by number, since with a port folder the resolved path is the
// folder's link while the listing holds the device behind it.
const SerialPortInfo* ListedPort(const std::string& name, const std::string& device,
                                 const std::vector<SerialPortInfo>& ports) {
    const std::optional<int> number = ParseComNumber(name);
    for (const SerialPortInfo& port : ports) {
        if ((number && ParseComNumber(port.name) == number) || port.device == device ||
            port.byId == device) {
            return &port;
        }
    }
    return nullptr;
}

}  // namespace

PortListEntries MakePortListEntries(const std::vector<SerialPortInfo>& ports) {
    PortListEntries entries;
    for (const SerialPortInfo& port : ports) {
        entries.names.push_back(port.name);
        entries.tips.push_back(DescribePort(port));
    }
    return entries;
}

std::string PortBoxToolTip(const std::string& name, const std::vector<SerialPortInfo>& ports) {
    if (name.empty()) {
        return std::string();
    }
    const PortChoice choice = ChoosePort(name, ports);
    if (!choice.Found()) {
        return choice.problem;
    }
    if (IsNetworkPortName(name)) {
        return name + ": a port on a device server, reached over the network";
    }
    const SerialPortInfo* port = ListedPort(name, choice.device, ports);
    return port != nullptr ? DescribePort(*port) : choice.device;
}

}  // namespace kelm9d
