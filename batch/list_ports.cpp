/*
 * Formats serial ports either as text lines or as one JSON array, and writes one of the two to a
 * stream. Each port becomes one line or one object, in the order given. An empty list yields empty
 * text, or [] as JSON.
 */
#include "batch/list_ports.h"

#include <optional>
#include <ostream>

#include "platform/serial/port_description.h"

namespace kelm9d {

std::string PortListingText(const std::vector<SerialPortInfo>& ports) {
    std::string text;
    for (const SerialPortInfo& port : ports) {
        text += DescribePort(port);
        if (port.byId) {
            // The by-id link is added after a comma only for ports that have one.
            text += ", " + *port.byId;
        }
        text += '\n';
    }
    return text;
}

Json PortListingJson(const std::vector<SerialPortInfo>& ports) {
    Json list = Json::array();
    for (const SerialPortInfo& port : ports) {
        list.push_back({{"name", port.name},
                        {"device", port.device},
                        {"by_id", TextOrNull(port.byId)},
                        {"driver", TextOrNull(port.driver.empty() ? std::nullopt
                                                                  : std::optional(port.driver))},
                        {"vid", TextOrNull(port.vid)},
                        {"pid", TextOrNull(port.pid)},
                        {"manufacturer", TextOrNull(port.manufacturer)},
                        {"product", TextOrNull(port.product)},
                        {"serial", TextOrNull(port.serial)},
                        {"accessible", port.accessible}});
    }
    return list;
}

int PrintPortListing(const std::vector<SerialPortInfo>& ports, bool json, std::ostream& out) {
    out << (json ? JsonLine(PortListingJson(ports)) : PortListingText(ports));
    out.flush();
    // Returns 0 only if the stream is still good after the flush; any failed write to out gives 1.
    return out ? 0 : 1;
}

}  // namespace kelm9d
