// What a batch run does, as the command line resolved it (cli/command_line.h):
//   kelm9dmaster --batch [OPTIONS] COMMAND...
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "session/confirmation_policy.h"

namespace kelm9d {

// What one command of the run does.
enum class BatchAction {
    kClick,       // clicks its button
    kShow,        // prints the panel
    kWaitPort,    // waits for the port to be present, clicking nothing
    kBackup,      // saves the set shown, to its file or into the backup folder
    kRestore,     // writes a backup into working memory
    kRestoreRom,  // writes a backup into ROM
};

struct BatchStep {
    std::string command;  // as typed, for the report: "start", "restore", ...
    BatchAction action = BatchAction::kClick;
    int button = 0;    // kClick: the button's control id
    std::string file;  // the backup file of kBackup (empty: the folder), kRestore, kRestoreRom
};

struct BatchOptions {
    std::optional<std::string> port;               // into the port selector's edit field
    std::optional<std::string> format;             // into the panel-format list
    std::optional<std::string> trace;              // the wire trace's file, "-" for standard error
    std::optional<std::chrono::seconds> waitPort;  // wait this long for the port first
    bool json = false;
    ConfirmationFlags confirm;  // --yes, --no-backup, --other-detector
    bool dryRun = false;        // --dry-run: writes stop before their first write frame
    bool keepGoing = false;     // --keep-going: a failed command does not end the run
    std::vector<BatchStep> steps;
    // How long the wait-port command waits for the port to be present.
    std::chrono::milliseconds portWait{30'000};
};

}  // namespace kelm9d
