/*
 * Maps each exit status the program can end with to a one-line meaning, and builds the help text
 * and the message for an interruption by signal.
 */
#include "ui/outcome_codes.h"

#include <array>

namespace kelm9d {
namespace {

// The help text lists the codes in this order.
constexpr std::array<ExitStatusMeaning, 8> kExitStatusMeanings = {{
    {kExitSuccess, "success"},
    {kExitFailed,
     "a command failed for another reason (a FILE that cannot serve, its button disabled "
     "included)"},
    {kExitUsage, "usage: the command line is wrong"},
    {kExitPortUnavailable, "the port could not be opened (missing, busy, no permission)"},
    {kExitNoAnswer, "the detector did not answer"},
    {kExitVerifyDiffers,
     "the parameter set read back differs from the one written (or from the backup; diff: the two "
     "differ; history --check: a log was changed)"},
    {kExitRefused,
     "refused by a safety rule or not confirmed (no parameter set read, another detector on the "
     "port, a foreign or corrupted backup, a ROM write without --yes)"},
    {kExitInterruptedBase, "plus the signal's number: interrupted by SIGINT, SIGTERM or SIGHUP"},
}};

}  // namespace

// Only 1, 2 and 15 are named; any other number gives "a signal".
std::string InterruptedText(int signal) {
    const char* name = signal == 1    ? "SIGHUP"
                       : signal == 2  ? "SIGINT (Ctrl+C)"
                       : signal == 15 ? "SIGTERM"
                                      : "a signal";
    return std::string("interrupted by ") + name +
           ": the exchange under way was finished and the port released";
}

// The span views the static table, so it stays valid for the whole run.
std::span<const ExitStatusMeaning> ExitStatusMeanings() {
    return kExitStatusMeanings;
}

// One line per code: two spaces, the code, two spaces, its meaning.
std::string ExitStatusHelp() {
    std::string text;
    for (const ExitStatusMeaning& m : kExitStatusMeanings) {
        text += "  " + std::to_string(m.code) + "  " + std::string(m.meaning) + "\n";
    }
    return text;
}

}  // namespace kelm9d
