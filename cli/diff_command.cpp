/*
 * Turns a comparison of backups into the diff command's result: its outcome, the JSON data and the
 * text it prints, one line for each changed field.
 */
#include "cli/diff_command.h"

#include "batch/report_json.h"

namespace kelm9d {

CliResult DiffResult(const BackupDiff& diff, const DiffSides& sides) {
    // When a backup could not be loaded, only the failure and its message are returned, with no
    // data.
    if (!diff.error.empty()) {
        return {{OutcomeKind::kFailed, diff.error}, {}, ""};
    }
    CliResult result;
    result.data = {{"first", sides.first},
                   {"second", TextOrNull(sides.second)},
                   {"port", TextOrNull(sides.port)},
                   {"sameBlock", diff.sameBlock},
                   {"differences", FieldChangesJson(diff.changes)}};
    for (const FieldChange& change : diff.changes) {
        result.dataText += "difference: " + change.Line() + "\n";
    }
    // `second` wins over `port`. Without `second`, `port` is dereferenced, so one of the two must
    // be set.
    const std::string other = sides.second ? *sides.second : "the detector on " + *sides.port;
    // Equal can hold while sameBlock is false; the note then reports bytes outside every field.
    // The text is replaced here.
    if (diff.Equal()) {
        result.outcome = {OutcomeKind::kSucceeded, ""};
        result.dataText = "equal: every field is the same\n";
        if (!diff.sameBlock) {
            result.dataText += "note: bytes that no field carries differ\n";
        }
        return result;
    }
    // Three changes give "A and B differ in 3 fields", and one gives "1 field".
    result.outcome = {OutcomeKind::kVerifyDiffers,
                      sides.first + " and " + other + " differ in " +
                          std::to_string(diff.changes.size()) +
                          (diff.changes.size() == 1 ? " field" : " fields")};
    return result;
}

}  // namespace kelm9d
