#include "batch/wait_for_port.h"

#include <algorithm>
#include <thread>

#include "platform/serial/network_port_name.h"
#include "platform/serial/port_choice.h"
#include "platform/serial/tcp_socket.h"

namespace kelm9d {
namespace {

// A listing costs a few milliseconds; a tenth of a second is quick enough
// for a technician plugging a cable in.
constexpr std::chrono::milliseconds kLookAgain{100};

}  // namespace

bool WaitForPort(const std::string& name, std::chrono::milliseconds timeout,
                 const PortLister& list) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::optional<NetworkPortAddress> server = ParseNetworkPortName(name);
    for (;;) {
        bool present = false;
        if (server) {
            // A device server's port is there once the server takes a connection.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            present = ServerAccepts(*server, std::max(left, kLookAgain));
        } else {
            present = PortIsPresent(name, list());
        }
        if (present) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kLookAgain, deadline - now));
    }
}

}  // namespace kelm9d
