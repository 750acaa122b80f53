#include "cli/port_wait.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

bool PortPresent(const std::string& name) {
    const std::optional<std::string> device = ResolvePortName(name);
    if (!device) {
        return false;
    }
    std::error_code error;
    // A device of the file system (a tty, a link to one) is there when its
    // path is; the platform's own devices (\\.\COMn) have no path, and are
    // asked for directly.
    return std::filesystem::exists(*device, error) || ProbePort(name);
}

}  // namespace

bool WaitForPort(const std::string& name, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    constexpr std::chrono::milliseconds kLookEvery{100};
    while (!PortPresent(name)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookEvery);  // polling: nothing to be woken by
    }
    return true;
}

}  // namespace kelm9d
