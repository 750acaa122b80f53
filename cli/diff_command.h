// diff A B, and diff A --port NAME: a backup compared field by field with
// another backup or with the detector as it is now.
#pragma once

#include <optional>
#include <string>

#include "cli/command_result.h"
#include "history/backup_diff.h"

namespace kelm9d {

struct DiffSides {
    std::string first;                  // backup A
    std::optional<std::string> second;  // backup B
    std::optional<std::string> port;    // else the detector on this port
};

// Exit status 0 when every field is the same, 5 when one differs, 1 when a
// backup cannot be loaded.
[[nodiscard]] CliResult DiffResult(const BackupDiff& diff, const DiffSides& sides);

}  // namespace kelm9d
