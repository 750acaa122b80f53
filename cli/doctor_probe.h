// The doctor's probe of this system: the portable part (ports, names, the
// trial open through the port object as Start does it) and the platform's
// part (device modes and groups, the user's groups, the processes).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/doctor.h"

namespace kelm9d {

class WireTrace;

// `trace` (may be nullptr) sees the trial open as Start's would be seen.
[[nodiscard]] std::unique_ptr<DoctorProbe> MakeSystemDoctorProbe(WireTrace* trace);

// The platform's part; each says nullopt where the platform cannot tell.
[[nodiscard]] std::optional<DeviceFacts> PlatformDeviceFacts(const std::string& path);
[[nodiscard]] std::optional<UserFacts> PlatformUserFacts();
[[nodiscard]] std::optional<ProcessScan> PlatformProcessScan(const DeviceFacts& device);

}  // namespace kelm9d
