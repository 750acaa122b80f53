// Waiting for a port to appear, for a script that starts while the adapter
// is still being plugged in or enumerated.
#pragma once

#include <chrono>
#include <string>

namespace kelm9d {

// True as soon as the named port's device exists, false when `timeout`
// passes first. Looks every 100 ms and never opens the device while it is
// absent.
[[nodiscard]] bool WaitForPort(const std::string& name, std::chrono::seconds timeout);

}  // namespace kelm9d
