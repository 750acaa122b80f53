// Runs one command of the command line: the window's own logic on a host
// with no window, as the batch host does, and one report for the whole run:
// text, or one JSON object. The exit status comes from the outcome.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/batch_host.h"
#include "cli/command_line.h"
#include "link/detector_port.h"
#include "platform/serial/port_listing.h"

namespace kelm9d {

inline constexpr int kCliSchemaVersion = 1;

// What the command line needs of the program around it.
struct CliApplication {
    RunApplication run;                          // runs the main window on a host
    std::function<const CDetectorPort*()> port;  // the application's port slot
    // The serial ports present; empty where this build cannot list them.
    std::function<std::vector<SerialPortInfo>()> listPorts;
    // Hands the window the wire trace for the run (nullptr: none).
    std::function<void(WireTrace*)> useTrace;
};

// Parses the arguments after the program name, runs them and returns the
// exit status.
[[nodiscard]] int RunCliCommandLine(const CliApplication& application,
                                    const std::vector<std::string>& args, std::ostream& out,
                                    std::ostream& err);

}  // namespace kelm9d
