// What a script sees of a command's outcome, as help and reports tell it:
// the exit statuses' meanings (the codes themselves are in
// session/exit_codes.h) and the text of an interrupted run.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "session/exit_codes.h"

namespace kelm9d {

// "interrupted by SIGINT (Ctrl+C): the exchange under way was finished and the
// port released", for the report of a run a signal ended.
[[nodiscard]] std::string InterruptedText(int signal);

struct ExitStatusMeaning {
    int code;
    std::string_view meaning;
};
// Every exit status the program gives, for --help, the manual and the README.
[[nodiscard]] std::span<const ExitStatusMeaning> ExitStatusMeanings();
// The same as help text: one indented line per status.
[[nodiscard]] std::string ExitStatusHelp();

}  // namespace kelm9d
