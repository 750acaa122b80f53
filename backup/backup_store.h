// Where backups live and how they are saved and loaded: one file per
// distinct parameter set of a detector, written atomically.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"

namespace kelm9d {

// $XDG_STATE_HOME/kelm9dmaster (default ~/.local/state/kelm9dmaster) on
// Linux, %LOCALAPPDATA%\kelm9dmaster on Windows. A relative value of either
// variable counts as unset. Empty when neither the variable nor the home
// folder is known.
std::string ProgramStateFolder();
// `name` inside it, or empty with it.
std::string ProgramStateSubfolder(const std::string& name);
// Its "backups".
std::string DefaultBackupFolder();

// The serial number as file names carry it: letters, digits and '-' kept,
// every other byte '_', "no-serial" when empty.
std::string SerialFileStem(std::string_view serialText);

// "2024-05-01T12:00:00Z".
std::string UtcTimeText(std::time_t when);

struct SavedBackup {
    std::string path;     // the file that holds the set
    std::string error;    // why it could not be saved; empty on success
    bool reused = false;  // an identical backup of this detector was there already
    bool exists = false;  // refused: something was at the path, and was left as it was
};

// Saves `backup` into `folder` (created private to the user when missing)
// unless a backup of the same detector with the same block is there
// already. Never replaces a file: a name that is taken gives the next one.
[[nodiscard]] SavedBackup SaveBackupInFolder(const std::string& folder, const Backup& backup,
                                             const BeforeRename& beforeRename = {});
// Saves it as exactly `path`, readable by the user only; refuses, with
// `exists` set, when anything at all is at `path`.
[[nodiscard]] SavedBackup SaveBackupAs(const std::string& path, const Backup& backup,
                                       const BeforeRename& beforeRename = {});

// Reads and checks a backup file; the error names the file.
[[nodiscard]] BackupRead LoadBackup(const std::string& path);

}  // namespace kelm9d
