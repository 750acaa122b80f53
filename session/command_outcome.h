// What one command of the window came to, as a value the hosts can act on.
// The status line and the message boxes are for the operator; a host that
// must decide (the batch host's exit status, a script's JSON) reads this.
#pragma once

#include <string>

namespace kelm9d {

enum class OutcomeKind {
    kNotRun,  // nothing has run yet, or the button was disabled
    kSucceeded,
    kPortUnavailable,  // the port could not be opened: missing, busy, no permission
    kNoAnswer,         // the detector did not answer within its time
    kWriteFailed,      // a frame did not go out whole
    kVerifyDiffers,    // the parameter set read back differs from the one written
    kRefused,          // a safety rule stopped it: nothing sent
    kWrongDetector,    // the detector on the port is not the one expected: nothing written
    kCancelled,        // the operator said no
    kConnectionLost,   // the adapter went away during the command
    kInterrupted,      // a signal asked the program to end
    kFailed,           // any other failure (an input check, a file)
};

struct CommandOutcome {
    OutcomeKind kind = OutcomeKind::kNotRun;
    std::string reason;  // the operator's words for a failure; empty on success

    [[nodiscard]] bool Succeeded() const { return kind == OutcomeKind::kSucceeded; }
};

}  // namespace kelm9d
