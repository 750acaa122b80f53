// Runs one command of the command line: one session transaction on the
// port, and one report for the whole run: text, or one JSON object. The
// exit status comes from the outcome.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "link/detector_port.h"
#include "platform/serial/port_listing.h"

namespace kelm9d {

// What the command line needs of the program around it.
struct CliApplication {
    // The serial ports present; empty where this build cannot list them.
    std::function<std::vector<SerialPortInfo>()> listPorts;
    // True once a signal asked the program to end; empty: never.
    std::function<bool()> stopRequested;
};

// Runs the command `request` names and returns the exit status.
[[nodiscard]] int RunCliCommand(const CliApplication& application, const CliRequest& request,
                                std::ostream& out, std::ostream& err);

}  // namespace kelm9d
