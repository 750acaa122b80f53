// A port in one line of the operator's words, as the port list's tooltips
// and `--list-ports` show it.
#pragma once

#include <string>

#include "platform/serial/port_listing.h"

namespace kelm9d {

// For example
// "com33: /dev/ttyUSB0, FT232R USB UART (0403:6001), serial A10K3XYZ, driver ftdi_sio"
// or "/dev/ttyAMA0, driver uart-pl011, no read/write permission".
[[nodiscard]] std::string DescribePort(const SerialPortInfo& port);

}  // namespace kelm9d
