/*
 * Builds one line of text for a port: the name and device, written once when they are equal, then,
 * when known, the USB identity, serial, driver and a note on missing permission.
 */
#include "platform/serial/port_description.h"

namespace kelm9d {

std::string DescribePort(const SerialPortInfo& port) {
    std::string text = port.name == port.device ? port.device : port.name + ": " + port.device;
    if (port.vid || port.pid) {
        const std::string what = port.product        ? *port.product
                                 : port.manufacturer ? *port.manufacturer
                                                     : std::string("USB device");
        text +=
            ", " + what + " (" + port.vid.value_or("????") + ":" + port.pid.value_or("????") + ")";
    }
    if (port.serial) {
        text += ", serial " + *port.serial;
    }
    if (!port.driver.empty()) {
        text += ", driver " + port.driver;
    }
    if (!port.accessible) {
        text += ", no read/write permission";
    }
    return text;
}

}  // namespace kelm9d
