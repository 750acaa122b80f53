// kelm9dmaster: the window by default, the scripted host with --batch.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/orvane_app.h"
#include "app/window.h"
#include "batch/batch_host.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that went away (`| head`) must not kill a run part-way with
    // the port still open: writes then fail with EPIPE, the streams stop
    // printing, and the run ends as it would have.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--batch") {
            return kelm9d::RunBatchCommandLine(
                [](kelm9d::DialogHost& host) { kelm9d::theApp.InitApplication(host); }, args,
                std::cout, std::cerr);
        }
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "usage: kelm9dmaster            open the window\n" << kelm9d::BatchUsage();
        return 0;
    }
    return kelm9d::RunWindow(argc, argv);
}
