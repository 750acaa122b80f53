// The whole program behind main(): parses the command line once and hands it
// to the window, one script command, the batch host or the port listing.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/batch_host.h"
#include "cli/command_line.h"
#include "cli/run.h"

namespace kelm9d {

// What the program needs of the world around it.
struct ProgramHooks {
    CliApplication cli;             // the script commands' ports and stop query
    RunApplication runApplication;  // the batch host: runs the window's logic
    UseTrace useTrace;              // hands the window the batch run's trace
    // Opens the window; empty where this build has none.
    std::function<int(const WindowRequest& window)> runWindow;
};

// Runs the arguments after the program name and returns the exit status.
// Usage errors exit 2, with a JSON report on `out` when --json was given.
[[nodiscard]] int RunProgram(const ProgramHooks& hooks, const std::vector<std::string>& args,
                             std::ostream& out, std::ostream& err);

}  // namespace kelm9d
