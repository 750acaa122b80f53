// The words of a failure the operator can act on, built from values: what
// went wrong, where, and what to do next. The window keeps its own status
// line and boxes; the command line and the batch host print these.
#pragma once

#include <chrono>
#include <string>

#include "session/command_outcome.h"

namespace kelm9d {

struct NoAnswerFacts {
    std::string port;    // as the operator named it: "com4", "usb:0403:6001"
    std::string device;  // the device it resolved to; empty or the same: not shown
    std::string asked;   // "the parameter read", "the temperature query"
    std::chrono::milliseconds waited{0};
};

// Several lines: what did not answer, what to check, and last the doctor
// command line for the port, quoted for a POSIX shell where it must be.
[[nodiscard]] std::string NoAnswerText(const NoAnswerFacts& facts);

// `word` as one POSIX shell word: as it is when that is safe, else quoted.
[[nodiscard]] std::string ShellWord(const std::string& word);

// "<first line of the reason> (<error code>)", then the reason's further
// lines, each ended by a line break: a failure as a text report shows it.
[[nodiscard]] std::string FailureText(const CommandOutcome& outcome);

}  // namespace kelm9d
