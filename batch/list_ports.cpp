#include "batch/list_ports.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "batch/json_text.h"
#include "platform/serial/port_description.h"

namespace kelm9d {

std::string PortListingText(const std::vector<SerialPortInfo>& ports) {
    std::string text;
    for (const SerialPortInfo& port : ports) {
        text += DescribePort(port);
        if (port.byId) {
            text += ", " + *port.byId;
        }
        text += '\n';
    }
    return text;
}

std::string PortListingJson(const std::vector<SerialPortInfo>& ports) {
    std::string json = "[";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        json += i == 0 ? "\n" : ",\n";
        json += "  {\"name\": " + JsonString(port.name) +
                ", \"device\": " + JsonString(port.device) +
                ", \"by_id\": " + JsonStringOrNull(port.byId) + ", \"driver\": " +
                JsonStringOrNull(port.driver.empty() ? std::nullopt : std::optional(port.driver)) +
                ", \"vid\": " + JsonStringOrNull(port.vid) +
                ", \"pid\": " + JsonStringOrNull(port.pid) +
                ", \"manufacturer\": " + JsonStringOrNull(port.manufacturer) +
                ", \"product\": " + JsonStringOrNull(port.product) +
                ", \"serial\": " + JsonStringOrNull(port.serial) +
                ", \"accessible\": " + (port.accessible ? "true" : "false") + "}";
    }
    return json + (ports.empty() ? "]\n" : "\n]\n");
}

int RunListPorts(bool json, std::ostream& out) {
    const std::vector<SerialPortInfo> ports = ListSerialPorts();
    out << (json ? PortListingJson(ports) : PortListingText(ports));
    out.flush();
    return out ? 0 : 1;
}

bool IsListPortsCommandLine(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--list-ports") != args.end();
}

int RunListPortsCommandLine(const std::vector<std::string>& args, std::ostream& out,
                            std::ostream& err) {
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (arg != "--list-ports") {
            err << "kelm9dmaster: --list-ports takes only --json, not " << arg << '\n';
            return 2;
        }
    }
    return RunListPorts(json, out);
}

}  // namespace kelm9d
