/*
 * Builds the JSON pieces that reports share. These are the head object, which holds schema,
 * command, ok and an error only on failure, and the object describing a write report. JsonLine
 * serialises either of them as one line.
 */
#include "batch/report_json.h"

#include "ui/outcome_codes.h"

namespace kelm9d {

std::string JsonLine(const Json& value) {
    // An indent of -1 gives compact output on a single line. The replace handler swaps invalid
    // UTF-8 for U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json TextOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json ReportHead(const std::optional<std::string>& command, const CommandOutcome& outcome,
                std::string_view errorCode) {
    Json head = {{"schema", kReportSchemaVersion},
                 {"command", TextOrNull(command)},
                 {"ok", outcome.Succeeded()}};
    if (!outcome.Succeeded()) {
        // An empty errorCode falls back to ErrorCodeFor applied to the outcome's kind.
        head["error"] = {{"code", errorCode.empty() ? ErrorCodeFor(outcome.kind) : errorCode},
                         {"message", outcome.reason}};
    }
    return head;
}

Json TransactionJson(const WriteReport& report) {
    // An empty backup path becomes null, since a default-constructed Json is null.
    return {{"backup", report.backupPath.empty() ? Json() : Json(report.backupPath)},
            {"dryRun", report.dryRun},
            {"changes", FieldChangesJson(report.changes)},
            {"preview", ChangeLines(report.changes)},
            {"verified", report.verified ? Json(*report.verified) : Json()},
            {"differences", FieldChangesJson(report.differences)}};
}

}  // namespace kelm9d
