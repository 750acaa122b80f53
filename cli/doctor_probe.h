// The doctor's probe of this system: the portable part (ports, names, the
// trial open and read through the port and the session as Start does them)
// and the platform's part (device modes and groups, the user's groups, the
// processes).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/doctor.h"
#include "platform/serial/port_listing.h"

namespace kelm9d {

class WireTrace;

// `listPorts` lists the ports present (the doctor's list, and what a usb:
// name is matched against); `trace` (may be nullptr) sees the trial open and
// the read as Start's would be seen.
[[nodiscard]] std::unique_ptr<DoctorProbe> MakeSystemDoctorProbe(PortLister listPorts,
                                                                 WireTrace* trace);

// The platform's part; each says nullopt where the platform cannot tell.
[[nodiscard]] std::optional<DeviceFacts> PlatformDeviceFacts(const std::string& path);
[[nodiscard]] std::optional<UserFacts> PlatformUserFacts();
[[nodiscard]] std::optional<ProcessScan> PlatformProcessScan(const DeviceFacts& device);

}  // namespace kelm9d
