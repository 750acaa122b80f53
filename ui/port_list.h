// What the window's port box shows: its entries with their tooltips, and the
// box's own tooltip for whatever name is in its edit field.
#pragma once

#include <string>
#include <vector>

#include "platform/serial/port_listing.h"

namespace kelm9d {

struct PortListEntries {
    std::vector<std::string> names;  // what Start opens when the entry is picked
    std::vector<std::string> tips;   // what each one is
};

// One entry per port, in the listing's order (comN by number, then the
// ports without a comN name by device path).
[[nodiscard]] PortListEntries MakePortListEntries(const std::vector<SerialPortInfo>& ports);

// The device a typed or picked name stands for: the port's description when
// it is listed, a device server's port as such, else the device path it
// resolves to, else why there is none. Empty for an empty name.
[[nodiscard]] std::string PortBoxToolTip(const std::string& name,
                                         const std::vector<SerialPortInfo>& ports);

}  // namespace kelm9d
