// What a script sees of a command's outcome: the process exit status and a
// short error code for JSON. One table, shared by the batch host and the
// command line, so that both tell the same failures apart the same way.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "session/command_outcome.h"

namespace kelm9d {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;  // any failure without a code of its own
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPortUnavailable = 3;
inline constexpr int kExitNoAnswer = 4;
inline constexpr int kExitVerifyDiffers = 5;
inline constexpr int kExitRefused = 6;
inline constexpr int kExitInterruptedBase = 128;  // plus the signal's number

// The error code of a command whose button was disabled.
inline constexpr std::string_view kDisabledErrorCode = "disabled";
inline constexpr std::string_view kUsageErrorCode = "usage";

// "interrupted by SIGINT (Ctrl+C): the exchange under way was finished and the
// port released", for the report of a run a signal ended.
[[nodiscard]] std::string InterruptedText(int signal);

// kNotRun counts as a failure: a command that a host asked for and that did
// not run has not done its job.
[[nodiscard]] int ExitCodeFor(OutcomeKind kind);
// "port-unavailable", "no-answer", ...; empty for kSucceeded.
[[nodiscard]] std::string_view ErrorCodeFor(OutcomeKind kind);

struct ExitStatusMeaning {
    int code;
    std::string_view meaning;
};
// Every exit status the program gives, for --help, the manual and the README.
[[nodiscard]] std::span<const ExitStatusMeaning> ExitStatusMeanings();
// The same as help text: one indented line per status.
[[nodiscard]] std::string ExitStatusHelp();

}  // namespace kelm9d
