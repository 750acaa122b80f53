/*
 * Parses the arguments once into a CommandLine and dispatches on its mode: to the window hook, to
 * one script command, to the batch host or to the port listing. Help and version print the parsed
 * text directly. Every usage error leaves the switch and goes through one shared report that
 * always returns the usage exit status.
 */
#include "cli/program.h"

#include <ostream>

#include "batch/list_ports.h"
#include "batch/report_json.h"
#include "ui/outcome_codes.h"

namespace kelm9d {
namespace {

// With --json the failure is also written to `out` as a JSON line with null data, naming the
// command only when parsing got as far as recognising one; the human-readable line always goes to
// `err`.
int ReportUsageError(const CommandLine& line, std::ostream& out, std::ostream& err) {
    if (line.json) {
        const std::optional<std::string> command =
            line.request.command != nullptr ? std::optional(std::string(line.request.command->name))
                                            : std::nullopt;
        Json report = ReportHead(command, {OutcomeKind::kFailed, line.text}, kUsageErrorCode);
        report["data"] = nullptr;
        out << JsonLine(report);
        out.flush();
    }
    err << "kelm9dmaster: " << line.text << "\n(see " << line.helpCommand << ")\n";
    return kExitUsage;
}

}  // namespace

int RunProgram(const ProgramHooks& hooks, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
    const CommandLine line = ParseCommandLine(args);
    switch (line.mode) {
        case CommandLine::Mode::kWindow:
            // A build without a window hook fails here rather than calling an empty std::function.
            if (!hooks.runWindow) {
                err << "kelm9dmaster: this build has no window\n";
                return kExitFailed;
            }
            return hooks.runWindow(line.window);
        case CommandLine::Mode::kCommand:
            return RunCliCommand(hooks.cli, line.request, out, err);
        case CommandLine::Mode::kBatch:
            return RunBatch(hooks.runApplication, line.batch, out, err, hooks.useTrace);
        case CommandLine::Mode::kListPorts:
            // The application's lister is preferred when set, so an embedding can supply its own
            // ports; otherwise this machine's are listed.
            return PrintPortListing(hooks.cli.listPorts ? hooks.cli.listPorts() : ListSerialPorts(),
                                    line.json, out);
        case CommandLine::Mode::kHelp:
        case CommandLine::Mode::kVersion:
            out << line.text;
            out.flush();
            return kExitSuccess;
        case CommandLine::Mode::kUsageError:
            // Break rather than return, so the usage error shares the single exit path below.
            break;
    }
    return ReportUsageError(line, out, err);
}

}  // namespace kelm9d
