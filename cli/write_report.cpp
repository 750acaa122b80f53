#include "cli/write_report.h"

#include <algorithm>

#include "batch/json_text.h"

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

}  // namespace

std::string WriteReportJson(const COrvaneDlg::WriteReport& report,
                            const std::vector<std::string>& messages) {
    return "{\"backup\": " + JsonPath(report.backupPath) +
           ", \"preview\": " + JsonStringArray(report.preview) +
           ", \"verified\": " + JsonVerified(report.verified) +
           ", \"differences\": " + JsonStringArray(report.differences) +
           ", \"messages\": " + JsonStringArray(messages) + "}";
}

std::string WriteReportText(const COrvaneDlg::WriteReport& report,
                            const std::vector<std::string>& messages) {
    std::string text = TextLines("preview", report.preview);
    text += BackupReportText(report);
    text += VerifiedLine(report.verified);
    text += TextLines("difference", report.differences);
    return text + TextLines("message", messages);
}

std::string BackupReportJson(const COrvaneDlg::WriteReport& report) {
    return "{\"backup\": " + JsonPath(report.backupPath) + "}";
}

std::string BackupReportText(const COrvaneDlg::WriteReport& report) {
    return report.backupPath.empty() ? "" : "backup: " + report.backupPath + "\n";
}

std::string VerifyReportJson(const COrvaneDlg::WriteReport& report) {
    return "{\"backup\": " + JsonPath(report.backupPath) +
           ", \"verified\": " + JsonVerified(report.verified) +
           ", \"differences\": " + JsonStringArray(report.differences) + "}";
}

std::string VerifyReportText(const COrvaneDlg::WriteReport& report) {
    return VerifiedLine(report.verified) + TextLines("difference", report.differences);
}

}  // namespace kelm9d
