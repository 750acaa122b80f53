// What one run of a script command came to: the outcome that gives the exit
// status and the error, and what it has to show, as JSON and as text.
#pragma once

#include <string>

#include "batch/report_json.h"
#include "session/command_outcome.h"

namespace kelm9d {

struct CliResult {
    CommandOutcome outcome;
    Json data;  // null: nothing to show
    std::string dataText;
};

}  // namespace kelm9d
