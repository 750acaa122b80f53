// Which processes hold a device, read from a /proc tree: /proc/PID/fd links
// resolved to the device, and, for a pseudo-terminal, the process that holds
// its master (its far end). Tests point `procRoot` at a tree they made.
#pragma once

#include <string>

#include "cli/doctor.h"

namespace kelm9d {

// `device`: the device path with links followed. The process `selfPid` is
// left out.
[[nodiscard]] ProcessScan ScanProcesses(const std::string& procRoot, const std::string& device,
                                        int selfPid);

}  // namespace kelm9d
