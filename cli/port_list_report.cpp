/*
 * Renders a listing of serial ports two ways: one text line per port, with each unknown or
 * redundant part left out, or a single JSON object whose "ports" array carries every member of
 * each port. Absent optional values become null in JSON and are simply omitted in text.
 */
#include "cli/port_list_report.h"

#include "batch/json_text.h"

namespace kelm9d {
namespace {

// A present value is quoted by JsonString; an absent one is the bare literal null.
std::string OptionalJson(const std::optional<std::string>& value) {
    return value ? JsonString(*value) : "null";
}

}  // namespace

std::string PortListText(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty()) {
        return "no serial ports found\n";
    }
    std::string text;
    for (const SerialPortInfo& port : ports) {
        std::string line = port.name;
        // The device is printed only when it differs from the name, so a port already named by its
        // path appears once.
        if (port.device != port.name) {
            line += "  " + port.device;
        }
        line += "  " + (port.driver.empty() ? std::string("(no driver)") : port.driver);
        // The ids are printed as a pair only when both are known; a vid without a pid is dropped.
        if (port.vid && port.pid) {
            line += "  " + *port.vid + ":" + *port.pid;
        }
        // Manufacturer and product follow the ids with single spaces, each skipped when unknown.
        for (const auto* part : {&port.manufacturer, &port.product}) {
            if (*part) {
                line += " " + **part;
            }
        }
        if (port.serial) {
            line += "  serial " + *port.serial;
        }
        if (port.byId) {
            line += "  " + *port.byId;
        }
        line += port.accessible ? "  usable" : "  no access for this user";
        text += line + "\n";
    }
    return text;
}

std::string PortListJson(const std::vector<SerialPortInfo>& ports) {
    std::string json = "{\"ports\": [";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        // A separator goes before every element but the first; an empty list gives {"ports": []}.
        json += (i == 0 ? "" : ", ");
        json += "{\"name\": " + JsonString(port.name) + ", \"device\": " + JsonString(port.device) +
                ", \"byId\": " + OptionalJson(port.byId) +
                ", \"driver\": " + JsonString(port.driver) +
                ", \"vid\": " + OptionalJson(port.vid) + ", \"pid\": " + OptionalJson(port.pid) +
                ", \"manufacturer\": " + OptionalJson(port.manufacturer) +
                ", \"product\": " + OptionalJson(port.product) +
                ", \"serial\": " + OptionalJson(port.serial) +
                ", \"accessible\": " + (port.accessible ? "true" : "false") + "}";
    }
    return json + "]}";
}

}  // namespace kelm9d
