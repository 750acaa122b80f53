// The backup files a command names, checked before any port is opened, so
// that a mistyped path costs no exchange with the detector and is named as
// what it is rather than as a failure after the read.
#pragma once

#include <optional>
#include <string>

namespace kelm9d {

// A backup to read (restore, restore-rom, verify): an existing, readable
// regular file. nullopt when it is one, else why not.
[[nodiscard]] std::optional<std::string> CheckBackupToRead(const std::string& path);

// A backup to write (backup FILE): no such file yet, in a folder this user
// may write. nullopt when it can be saved there, else why not.
[[nodiscard]] std::optional<std::string> CheckBackupToWrite(const std::string& path);

}  // namespace kelm9d
