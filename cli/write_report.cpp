/*
 * Turns a session's WriteReport into the JSON objects and text lines that the write, backup and
 * verify commands print. Every JSON form starts from TransactionJson and keeps some or all of its
 * members, so their keys follow that one record. The text forms are built from "tag: text" lines
 * made by TextLines and VerifiedLine, and WriteReportText reuses BackupReportText so the backup
 * line reads the same in both reports.
 */
#include "cli/write_report.h"

#include <algorithm>

#include "session/session_texts.h"

namespace kelm9d {
namespace {

// One line per text; a text's own line breaks become blanks.
std::string TextLines(const char* tag, const std::vector<std::string>& texts) {
    std::string lines;
    // The text is taken by value, so the replace changes a copy and not the caller's vector;
    // {"a\nb"} with tag "preview" gives "preview: a b\n", and an empty vector gives "".
    for (std::string text : texts) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        lines += std::string(tag) + ": " + text + "\n";
    }
    return lines;
}

std::string VerifiedLine(const std::optional<bool>& verified) {
    // An empty optional gives no line at all, and true gives "verified: yes\n".
    return verified ? std::string("verified: ") + (*verified ? "yes" : "no") + "\n" : "";
}

}  // namespace

Json WriteReportJson(const WriteReport& report, const std::vector<std::string>& messages) {
    Json json = TransactionJson(report);
    // Added on top of the transaction record, replacing any "messages" member it already had.
    json["messages"] = messages;
    return json;
}

std::string WriteReportText(const WriteReport& report, const std::vector<std::string>& messages) {
    std::vector<std::string> preview = ChangeLines(report.changes);
    // A ROM write with no changes still prints one preview line instead of none.
    if (report.rom && preview.empty()) {
        preview.emplace_back(text::kRomPreviewNoChange);
    }
    std::string text = TextLines("preview", preview);
    if (report.rom) {
        text += std::string("note: ") + text::kRomPreviewComparedWith + "\n";
    }
    if (report.dryRun) {
        text += "dry run: nothing was written\n";
    }
    text += BackupReportText(report);
    text += VerifiedLine(report.verified);
    text += TextLines("difference", report.DifferenceTexts());
    return text + TextLines("message", messages);
}

Json BackupReportJson(const WriteReport& report) {
    // Only the "backup" member of the full record is kept, in whatever form TransactionJson gives
    // it.
    return {{"backup", TransactionJson(report)["backup"]}};
}

std::string BackupReportText(const WriteReport& report) {
    // An empty path means no backup line.
    return report.backupPath.empty() ? "" : "backup: " + report.backupPath + "\n";
}

Json VerifyReportJson(const WriteReport& report) {
    const Json all = TransactionJson(report);
    return {{"backup", all["backup"]},
            {"verified", all["verified"]},
            {"differences", all["differences"]}};
}

std::string VerifyReportText(const WriteReport& report) {
    return VerifiedLine(report.verified) + TextLines("difference", report.DifferenceTexts());
}

}  // namespace kelm9d
