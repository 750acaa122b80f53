// Waiting for a port to be plugged in before a job runs, so that a script can
// start the job first and the technician plug the adapter in afterwards.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"

namespace kelm9d {

// Looks at the listing until the named port is present (PortIsPresent) or
// `timeout` has passed; returns whether it came. Opens nothing, except that
// for a device server (rfc2217://HOST:PORT) it tries TCP connections, each
// closed at once, until the server accepts one.
[[nodiscard]] bool WaitForPort(const std::string& name, std::chrono::milliseconds timeout,
                               const PortLister& list);

}  // namespace kelm9d
