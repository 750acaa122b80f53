// What a script sees of a command's outcome: the process exit status and a
// short error code for JSON. One table, shared by the batch host, the
// command line and the service log, so that all tell the same failures
// apart the same way.
#pragma once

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

// kNotRun counts as a failure: a command that a host asked for and that did
// not run has not done its job.
[[nodiscard]] int ExitCodeFor(OutcomeKind kind);
// "port-unavailable", "no-answer", ...; empty for kSucceeded.
[[nodiscard]] std::string_view ErrorCodeFor(OutcomeKind kind);

}  // namespace kelm9d
