// The scripted host's command line:
//   kelm9dmaster --batch [--port NAME] [--wait-port SECONDS] [--format 1717|1417] [--json]
//                [--trace FILE] [--yes] [--dry-run] [--no-backup] [--other-detector]
//                COMMAND...
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "session/confirmation_policy.h"

namespace kelm9d {

struct BatchOptions {
    std::optional<std::string> port;     // into the port selector's edit field
    std::optional<std::string> format;   // into the panel-format list
    std::optional<std::string> trace;    // the wire trace's file, "-" for standard error
    std::optional<int> waitPortSeconds;  // wait this long for the port to be present
    bool json = false;
    ConfirmationFlags confirm;  // --yes, --no-backup, --other-detector
    bool dryRun = false;        // --dry-run: writes stop before their first write frame
    std::vector<std::string> commands;
    // The file each command names, in step with `commands`: restore and
    // restore-rom need one, backup may have one, the others have none.
    std::vector<std::string> operands;
    // How long the wait-port command waits for the port to be present.
    std::chrono::milliseconds portWait{30'000};
};

struct BatchParse {
    std::optional<BatchOptions> options;  // nullopt: print the usage, exit status 2
    std::string error;                    // what was wrong, for the operator
};

// `args` are the arguments after the program name, "--batch" included.
BatchParse ParseBatchCommandLine(const std::vector<std::string>& args);

// Waits for the port in the port selector to be present (a USB adapter
// plugged in again); it clicks no button.
inline constexpr const char* kWaitPortCommand = "wait-port";

// The button a command clicks, or nullopt for "show", "wait-port" (no button) and
// unknown commands.
std::optional<int> ButtonForCommand(const std::string& command);
bool IsKnownCommand(const std::string& command);

// Commands that are no button's click: they name a backup file.
inline constexpr const char* kRestoreCommand = "restore";
inline constexpr const char* kRestoreRomCommand = "restore-rom";
inline constexpr const char* kBackupCommand = "backup";

std::string BatchUsage();

}  // namespace kelm9d
