// kelm9dmaster: the window by default, one command for a script with
// COMMAND [OPTIONS], the scripted clicks with --batch.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/orvane_app.h"
#include "app/window.h"
#include "app/window_title.h"
#include "batch/batch_host.h"
#include "batch/list_ports.h"
#include "cli/run.h"
#include "link/wire_trace_file.h"
#include "platform/serial/port_listing.h"
#include "ui/outcome_codes.h"

namespace {

void RunTheApplication(kelm9d::DialogHost& host) {
    kelm9d::theApp.InitApplication(host);
}

void UseTrace(kelm9d::WireTrace* trace) {
    kelm9d::theApp.wireTrace = trace;
}

// Arguments with one dash and a word ("-platform xcb") belong to the window
// toolkit; everything else is the command line's.
bool ForTheWindow(const std::vector<std::string>& args) {
    return args.empty() ||
           (args[0].size() > 2 && args[0][0] == '-' && args[0][1] != '-' && args[0] != "-h");
}

// `--trace FILE` and nothing else of ours: the window, with the wire traced.
bool WindowWithTrace(const std::vector<std::string>& args) {
    return args.size() >= 2 && args[0] == "--trace" &&
           (args.size() == 2 || ForTheWindow({args.begin() + 2, args.end()}));
}

int RunWindowWithTrace(int argc, char** argv) {
    const std::string target = argv[2];
    kelm9d::WireTraceFile trace(target);
    if (!trace.IsOpen()) {
        std::cerr << "kelm9dmaster: cannot write the trace: " << trace.Error() << "\n";
        return kelm9d::kExitFailed;
    }
    // The window toolkit sees its own arguments only.
    std::vector<char*> windowArgs{argv[0]};
    windowArgs.insert(windowArgs.end(), argv + 3, argv + argc);
    windowArgs.push_back(nullptr);
    UseTrace(&trace);
    const int status =
        kelm9d::RunWindow(argc - 2, windowArgs.data(), kelm9d::TraceTitleSuffix(target));
    UseTrace(nullptr);
    return status;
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
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (kelm9d::IsListPortsCommandLine(args)) {
        return kelm9d::RunListPortsCommandLine(args, std::cout, std::cerr);
    }
    for (const std::string& arg : args) {
        if (arg == "--batch") {
            for (const std::string& other : args) {
                if (other == "--help" || other == "-h") {
                    std::cout << kelm9d::BatchUsage();
                    return 0;
                }
            }
            return kelm9d::RunBatchCommandLine(RunTheApplication, args, std::cout, std::cerr,
                                               UseTrace);
        }
    }
    if (WindowWithTrace(args)) {
        return RunWindowWithTrace(argc, argv);
    }
    if (ForTheWindow(args)) {
        return kelm9d::RunWindow(argc, argv);
    }
    const kelm9d::CliApplication application{
        [] { return kelm9d::ListSerialPorts(); },
        {},
    };
    return kelm9d::RunCliCommandLine(application, args, std::cout, std::cerr);
}
