// Two parameter sets compared field by field with the field table, as the
// write preview shows differences: from the first to the second.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/backup_file.h"
#include "params/field_changes.h"

namespace kelm9d {

struct BackupDiff {
    std::optional<Backup> first;  // as loaded; nullopt when refused
    std::optional<Backup> second;
    std::vector<FieldChange> changes;  // in block order; empty when equal
    // Every one of the 128 bytes alike. Fields a write never carries (a
    // reserved slot, the bytes without a field) are not in `changes`.
    bool sameBlock = false;
    std::string error;  // a file could not be loaded; it names the file

    [[nodiscard]] bool Equal() const { return error.empty() && changes.empty(); }
};

// Backup `first` and backup `second`.
[[nodiscard]] BackupDiff DiffBackups(const std::string& first, const std::string& second);

// A backup and a set read from the detector now (the first is the backup).
[[nodiscard]] BackupDiff DiffBackupAndBlock(const std::string& backup, const ParameterBlock& now);

// `[{"field", "label", "from", "to", "unit", "fromRaw", "toRaw"}, ...]`: the
// changes a write makes, the differences a comparison found, two backups'
// differences. Every report and the service log write changes with it.
[[nodiscard]] nlohmann::ordered_json FieldChangesJson(const std::vector<FieldChange>& changes);

}  // namespace kelm9d
