// Windows keeps no modes, groups or /proc: the doctor lists the ports and
// lets the trial open say whether the chosen one is free.
#include "cli/doctor_probe.h"

namespace kelm9d {

std::optional<DeviceFacts> PlatformDeviceFacts(const std::string& path) {
    return DeviceFacts{path, std::nullopt, std::nullopt};
}

std::optional<UserFacts> PlatformUserFacts() {
    return std::nullopt;
}

std::optional<ProcessScan> PlatformProcessScan(const DeviceFacts& /*device*/) {
    return std::nullopt;
}

}  // namespace kelm9d
