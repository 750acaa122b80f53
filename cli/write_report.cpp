#include "cli/write_report.h"

#include <algorithm>

#include "batch/json_text.h"
#include "session/session_texts.h"

namespace kelm9d {
namespace {

std::string JsonPath(const std::string& path) {
    return path.empty() ? "null" : JsonString(path);
}

std::string JsonVerified(const std::optional<bool>& verified) {
    return !verified ? "null" : (*verified ? "true" : "false");
}

// One line per text; a text's own line breaks become blanks.
std::string TextLines(const char* tag, const std::vector<std::string>& texts) {
    std::string lines;
    for (std::string text : texts) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        lines += std::string(tag) + ": " + text + "\n";
    }
    return lines;
}

std::string VerifiedLine(const std::optional<bool>& verified) {
    return verified ? std::string("verified: ") + (*verified ? "yes" : "no") + "\n" : "";
}

std::string RawArray(const std::vector<std::uint16_t>& raw) {
    std::string json = "[";
    for (std::size_t i = 0; i < raw.size(); ++i) {
        json += (i == 0 ? "" : ", ") + std::to_string(raw[i]);
    }
    return json + "]";
}

std::string ChangesJson(const std::vector<FieldChange>& changes) {
    std::string json = "[";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const FieldChange& c = changes[i];
        json += (i == 0 ? "" : ", ");
        json += "{\"field\": " + JsonString(c.field) + ", \"label\": " + JsonString(c.label) +
                ", \"from\": " + JsonString(c.from) + ", \"to\": " + JsonString(c.to) +
                ", \"unit\": " + JsonString(c.unit) + ", \"fromRaw\": " + RawArray(c.fromRaw) +
                ", \"toRaw\": " + RawArray(c.toRaw) + "}";
    }
    return json + "]";
}

}  // namespace

std::string WriteReportJson(const WriteReport& report, const std::vector<std::string>& messages) {
    return "{\"backup\": " + JsonPath(report.backupPath) +
           ", \"dryRun\": " + (report.dryRun ? "true" : "false") +
           ", \"changes\": " + ChangesJson(report.changes) +
           ", \"preview\": " + JsonStringArray(ChangeLines(report.changes)) +
           ", \"verified\": " + JsonVerified(report.verified) +
           ", \"differences\": " + JsonStringArray(report.differences) +
           ", \"messages\": " + JsonStringArray(messages) + "}";
}

std::string WriteReportText(const WriteReport& report, const std::vector<std::string>& messages) {
    std::vector<std::string> preview = ChangeLines(report.changes);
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
    text += TextLines("difference", report.differences);
    return text + TextLines("message", messages);
}

std::string BackupReportJson(const WriteReport& report) {
    return "{\"backup\": " + JsonPath(report.backupPath) + "}";
}

std::string BackupReportText(const WriteReport& report) {
    return report.backupPath.empty() ? "" : "backup: " + report.backupPath + "\n";
}

std::string VerifyReportJson(const WriteReport& report) {
    return "{\"backup\": " + JsonPath(report.backupPath) +
           ", \"verified\": " + JsonVerified(report.verified) +
           ", \"differences\": " + JsonStringArray(report.differences) + "}";
}

std::string VerifyReportText(const WriteReport& report) {
    return VerifiedLine(report.verified) + TextLines("difference", report.differences);
}

}  // namespace kelm9d
