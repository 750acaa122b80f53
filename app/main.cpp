// kelm9dmaster: the window by default, one command for a script with
// COMMAND [OPTIONS], the scripted clicks with --batch. The command line is
// parsed in one place (cli/command_line.h); this file only wires the program
// to its window and its console.
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/orvane_app.h"
#include "app/window.h"
#include "app/window_title.h"
#include "cli/program.h"
#include "link/wire_trace_file.h"
#include "platform/serial/port_listing.h"
#include "ui/outcome_codes.h"

namespace {

void UseTrace(kelm9d::WireTrace* trace) {
    kelm9d::theApp.wireTrace = trace;
}

// The window, with the toolkit's own arguments and, when asked, the wire
// traced to a file.
int OpenWindow(const char* program, const kelm9d::WindowRequest& request) {
    std::vector<std::string> args{program};
    args.insert(args.end(), request.toolkitArgs.begin(), request.toolkitArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    if (!request.trace) {
        return kelm9d::RunWindow(argc, argv.data());
    }
    kelm9d::WireTraceFile trace(*request.trace);
    if (!trace.IsOpen()) {
        std::cerr << "kelm9dmaster: cannot write the trace: " << trace.Error() << "\n";
        return kelm9d::kExitFailed;
    }
    UseTrace(&trace);
    const int status =
        kelm9d::RunWindow(argc, argv.data(), kelm9d::TraceTitleSuffix(*request.trace));
    UseTrace(nullptr);
    const std::string traceFailure = trace.WriteFailure();
    if (traceFailure.empty()) {
        return status;
    }
    std::cerr << "kelm9dmaster: " << traceFailure << "\n";
    return status == kelm9d::kExitSuccess ? kelm9d::kExitFailed : status;
}

}  // namespace

int main(int argc, char** argv) {
    kelm9d::UseParentConsole();
#ifdef SIGPIPE
    // A reader that went away (`| head`) must not kill a run part-way with
    // the port still open: writes then fail with EPIPE, the streams stop
    // printing, and the run ends as it would have.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const char* program = argv[0];
    const kelm9d::ProgramHooks hooks{
        {[] { return kelm9d::ListSerialPorts(); }, {}},
        [](kelm9d::DialogHost& host) { kelm9d::theApp.InitApplication(host); },
        UseTrace,
        [program](const kelm9d::WindowRequest& request) { return OpenWindow(program, request); },
    };
    return kelm9d::RunProgram(hooks, std::vector<std::string>(argv + 1, argv + argc), std::cout,
                              std::cerr);
}
