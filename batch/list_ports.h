// `--list-ports [--json]`: the serial ports present, with what is plugged into
// them, one line (or one JSON object) per port. Lists without opening any.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"

namespace kelm9d {

// One DescribePort line per port, with the port's /dev/serial/by-id link
// where it has one.
[[nodiscard]] std::string PortListingText(const std::vector<SerialPortInfo>& ports);

// One JSON array of objects with the keys name, device, by_id, driver, vid,
// pid, manufacturer, product, serial and accessible; null where a value does
// not apply (and for a driver the system does not name).
[[nodiscard]] std::string PortListingJson(const std::vector<SerialPortInfo>& ports);

// Lists the ports present on this machine to `out`; returns the exit status.
int RunListPorts(bool json, std::ostream& out);

// Whether the arguments ask for the listing: "--list-ports", optionally with
// "--json", in any order.
[[nodiscard]] bool IsListPortsCommandLine(const std::vector<std::string>& args);

// Runs such a command line; anything besides those two options is a usage
// error (exit status 2).
int RunListPortsCommandLine(const std::vector<std::string>& args, std::ostream& out,
                            std::ostream& err);

}  // namespace kelm9d
