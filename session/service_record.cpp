/*
 * Turns a finished write, restore or verify into one service-log entry. WriteCommandName spells
 * the command from the write mode and the restore flag. ServiceEntryFor copies into the entry the
 * port, the block's serial text, the outcome, exit code and reason, and the report's changes,
 * verification and differences. It also hashes the backup and source files that the result names.
 */
#include "session/service_record.h"

#include <filesystem>
#include <system_error>

#include "backup/backup_file.h"
#include "backup/utf8_path.h"
#include "history/service_log.h"
#include "session/exit_codes.h"
#include "version/program_version.h"

namespace kelm9d {

const char* WriteCommandName(ParamWriteMode mode, bool restore) {
    const bool rom = mode == ParamWriteMode::Rom;
    if (restore) {
        return rom ? "restore-rom" : "restore";
    }
    return rom ? "write-rom" : "write";
}

ServiceEntry ServiceEntryFor(std::string_view command, const std::string& port,
                             const ParameterBlock& target, const SessionWrite& result,
                             const std::string& file) {
    ServiceEntry entry;
    entry.program = kProgramVersion;
    entry.port = port;
    entry.serial = BlockSerialText(target);
    entry.command = std::string(command);
    // A failed outcome is logged as its error-code text, while the exit code is set whether it
    // failed or not.
    entry.outcome =
        result.outcome.Succeeded() ? "succeeded" : std::string(ErrorCodeFor(result.outcome.kind));
    entry.exitCode = ExitCodeFor(result.outcome.kind);
    entry.reason = result.outcome.reason;
    const WriteReport& report = result.report;
    // For a verify the report's backup path is the compared file, which `file` already records, so
    // it is not hashed a second time as a backup.
    if (!report.backupPath.empty() && command != kVerifyCommandName) {
        entry.backup = HashedFile(report.backupPath);
    }
    if (!file.empty()) {
        // The log is read from anywhere: a name relative to this program's
        // folder of the moment is kept in full.
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(PathOf(file), error);
        // If absolute() fails, the name is hashed as given. Otherwise the normalized full path is
        // hashed, so "a/../b.bin" is logged as a full path ending in b.bin.
        entry.file = HashedFile(error ? file : TextOf(full.lexically_normal()));
    }
    entry.changes = report.changes;
    entry.verified = report.verified;
    entry.differences = report.DifferenceTexts();
    return entry;
}

}  // namespace kelm9d
