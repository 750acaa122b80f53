// How `ports` prints the serial ports present: one line each, or a JSON
// array of objects.
#pragma once

#include <string>
#include <vector>

#include "platform/serial/port_listing.h"

namespace kelm9d {

// "com33  /dev/ttyUSB0  ftdi_sio  0403:6001 FTDI FT232R  serial A1  (by-id link)  ok"
[[nodiscard]] std::string PortListText(const std::vector<SerialPortInfo>& ports);
// `{"ports": [...]}`: every member of SerialPortInfo, null where unknown.
[[nodiscard]] std::string PortListJson(const std::vector<SerialPortInfo>& ports);

}  // namespace kelm9d
