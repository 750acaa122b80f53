/*
 * Loads one or two backups and compares their parameter blocks field by field. Both public entry
 * points go through Compare. Compare keeps the first load error ahead of the second and computes
 * changes only when both sides loaded.
 */
#include "history/backup_diff.h"

#include "backup/backup_store.h"

namespace kelm9d {
namespace {

BackupDiff Compare(BackupRead first, std::optional<Backup> second, std::string secondError) {
    BackupDiff diff;
    diff.first = std::move(first.backup);
    diff.second = std::move(second);
    // The first file's error wins. The second's is reported only when the first loaded cleanly.
    diff.error = !first.error.empty() ? first.error : secondError;
    // When either side failed to load, changes stays empty and sameBlock stays false, so Equal()
    // relies on error to tell a failure from a match.
    if (diff.first && diff.second) {
        diff.changes = FieldChanges(diff.first->block, diff.second->block);
        diff.sameBlock = diff.first->block == diff.second->block;
    }
    return diff;
}

}  // namespace

BackupDiff DiffBackups(const std::string& first, const std::string& second) {
    BackupRead other = LoadBackup(second);
    return Compare(LoadBackup(first), std::move(other.backup), std::move(other.error));
}

BackupDiff DiffBackupAndBlock(const std::string& backup, const ParameterBlock& now) {
    // The live block is wrapped as a Backup with its other fields empty and no error, so only the
    // backup file can make this fail.
    return Compare(LoadBackup(backup), Backup{now, "", "", ""}, "");
}

nlohmann::ordered_json FieldChangesJson(const std::vector<FieldChange>& changes) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FieldChange& change : changes) {
        list.push_back({{"field", change.field},
                        {"label", change.label},
                        {"from", change.from},
                        {"to", change.to},
                        {"unit", change.unit},
                        {"fromRaw", change.fromRaw},
                        {"toRaw", change.toRaw}});
    }
    return list;
}

}  // namespace kelm9d
