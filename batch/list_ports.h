// The serial ports present, with what is plugged into them, one line (or one
// JSON object) per port: `ports` and `--list-ports`. Lists without opening any.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "batch/report_json.h"
#include "platform/serial/port_listing.h"

namespace kelm9d {

// One DescribePort line per port, with the port's /dev/serial/by-id link
// where it has one.
[[nodiscard]] std::string PortListingText(const std::vector<SerialPortInfo>& ports);

// One JSON array of objects with the keys name, device, by_id, driver, vid,
// pid, manufacturer, product, serial and accessible; null where a value does
// not apply (and for a driver the system does not name).
[[nodiscard]] Json PortListingJson(const std::vector<SerialPortInfo>& ports);

// Lists `ports` to `out`, as text or as one JSON array; returns the exit
// status.
[[nodiscard]] int PrintPortListing(const std::vector<SerialPortInfo>& ports, bool json,
                                   std::ostream& out);

}  // namespace kelm9d
