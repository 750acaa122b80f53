/*
 * Builds the printable service report of one detector in two steps. CollectHistoryReport gathers
 * three things: the log's entries, its chain check, and, for each distinct backup the entries
 * name, how that file compares now with the hash logged for it. HistoryReportHtml then turns that
 * report into one HTML page by string concatenation. Every text taken from the report passes
 * through HtmlEscaped on the way, while the fixed markup and kStyle go in as they are. The helpers
 * in the unnamed namespace each produce one fragment: a definition row, a highlighted span, an
 * entry section or the backup table.
 */
#include "history/history_report.h"

#include <algorithm>

#include "backup/backup_store.h"
#include "version/program_version.h"

namespace kelm9d {
namespace {

// The style sheet goes into the page's style element unescaped. Its print rules keep an entry or a
// table row from being split across pages, and keep a heading from ending a page.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; font-size: 11pt; margin: 2em; color: #000; background: #fff; }
h1 { font-size: 16pt; } h2 { font-size: 13pt; margin-top: 1.5em; } h3 { font-size: 11pt; }
dl { display: grid; grid-template-columns: max-content auto; gap: 0.1em 1em; margin: 0.5em 0; }
dt { font-weight: bold; } dd { margin: 0; white-space: pre-line; }
table { border-collapse: collapse; width: 100%; margin: 0.5em 0; }
th, td { border: 1px solid #888; padding: 0.15em 0.4em; text-align: left; vertical-align: top; }
code { font-size: 9pt; word-break: break-all; }
.entry { border-top: 1px solid #888; padding-top: 0.3em; }
.bad { color: #a00; font-weight: bold; }
@page { size: A4; margin: 15mm; }
@media print {
  body { margin: 0; font-size: 9pt; }
  .entry, tr { break-inside: avoid; }
  h2 { break-after: avoid; }
}
)";

// Returns a text for each state. kNotHashed breaks out of the switch to the shared last return,
// which also answers any value outside the four listed.
std::string_view StateText(BackupState state) {
    switch (state) {
        case BackupState::kIntact:
            return "intact";
        case BackupState::kChanged:
            return "changed since it was logged";
        case BackupState::kMissing:
            return "missing";
        case BackupState::kNotHashed:
            break;
    }
    return "not hashed when logged";
}

// One term-value pair of a definition list. Both sides are escaped here, so callers pass raw text;
// the pre-line style on dd keeps any newlines in the value visible.
std::string Row(std::string_view term, std::string_view value) {
    return "<dt>" + HtmlEscaped(term) + "</dt><dd>" + HtmlEscaped(value) + "</dd>\n";
}

// Wraps escaped text in the red bold class the style sheet defines for problems.
std::string Bad(std::string_view text) {
    return "<span class=\"bad\">" + HtmlEscaped(text) + "</span>";
}

// Appends the logged hash only when there is one, so a file that could not be read when logged
// shows just its path.
std::string FileText(const LoggedFile& file) {
    return file.path + (file.sha256.empty() ? "" : " (SHA-256 " + file.sha256 + ")");
}

// Three cases come from the optional: nullopt means no read-back ran, while true and false are the
// two results of one.
std::string Verification(const ServiceEntry& entry) {
    if (!entry.verified) {
        return "no read-back";
    }
    return *entry.verified ? "verified: the read-back equals what was written"
                           : "not verified: the read-back differs";
}

std::string EntrySection(std::size_t number, const ServiceEntry& entry) {
    // Any outcome other than the exact text "succeeded" counts as a failure and is shown
    // highlighted, for example an error code.
    const bool failed = entry.outcome != "succeeded";
    // The id makes each section addressable as entry-1, entry-2 and so on, the same 1-based
    // numbers the backup table lists.
    std::string html = "<section class=\"entry\" id=\"entry-" + std::to_string(number) + "\">\n";
    html += "<h3>" + std::to_string(number) + ". " + HtmlEscaped(ServiceSummary(entry)) + "</h3>\n";
    html += "<dl>\n";
    html += Row("Time", entry.time);
    html += Row("By", entry.user + " on " + entry.host);
    html += Row("Program", entry.program);
    html += Row("Port", entry.port);
    html += Row("Command", entry.command);
    html += "<dt>Outcome</dt><dd>" + (failed ? Bad(entry.outcome) : HtmlEscaped(entry.outcome)) +
            " (exit status " + std::to_string(entry.exitCode) + ")</dd>\n";
    if (!entry.reason.empty()) {
        html += Row("Reason", entry.reason);
    }
    html += Row("Backup before", entry.backup ? FileText(*entry.backup) : "none");
    if (entry.file) {
        html += Row("File", FileText(*entry.file));
    }
    // Comparing the optional with false is true only when a read-back ran and differed, so an
    // entry without a read-back is not highlighted.
    html +=
        "<dt>Verification</dt><dd>" +
        (entry.verified == false ? Bad(Verification(entry)) : HtmlEscaped(Verification(entry))) +
        "</dd>\n";
    html += "</dl>\n";
    if (entry.changes.empty()) {
        html += "<p>No field changes.</p>\n";
    } else {
        html +=
            "<table>\n<caption>Changes</caption>\n<thead><tr><th>Field</th><th>From</th>"
            "<th>To</th><th>Unit</th></tr></thead>\n<tbody>\n";
        for (const FieldChange& change : entry.changes) {
            html += "<tr><td>" + HtmlEscaped(change.label) + "</td><td>" +
                    HtmlEscaped(change.from) + "</td><td>" + HtmlEscaped(change.to) + "</td><td>" +
                    HtmlEscaped(change.unit) + "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    // The list appears only when the read-back reported differences; an empty list adds nothing to
    // the section.
    if (!entry.differences.empty()) {
        html += "<p>Differences found by the read-back:</p>\n<ul>\n";
        for (const std::string& difference : entry.differences) {
            html += "<li>" + HtmlEscaped(difference) + "</li>\n";
        }
        html += "</ul>\n";
    }
    return html + "</section>\n";
}

// The order matters. An error reading or checking the log is shown first, then a break in the
// chain. Only when neither is set does it report the chain holding, with its entry count.
std::string ChainText(const ChainCheck& check) {
    if (!check.error.empty()) {
        return Bad(check.error);
    }
    if (check.broken) {
        return Bad("broken: " + check.broken->why);
    }
    return HtmlEscaped("holds: " + std::to_string(check.entries) + " entries");
}

// One row per distinct backup, in the order the entries first name it. An empty list gives a
// sentence instead of an empty table.
std::string BackupTable(const std::vector<ReportedBackup>& backups) {
    if (backups.empty()) {
        return "<p>No backups were written before these entries.</p>\n";
    }
    std::string html =
        "<table>\n<thead><tr><th>File</th><th>Saved</th><th>SHA-256 when logged</th>"
        "<th>State now</th><th>Entries</th></tr></thead>\n<tbody>\n";
    for (const ReportedBackup& backup : backups) {
        std::string entries;
        for (const std::size_t entry : backup.entries) {
            // Joins the 1-based entry numbers with commas, so entries 2 and 5 become "2, 5". They
            // are digits only and need no escaping.
            entries += (entries.empty() ? "" : ", ") + std::to_string(entry);
        }
        const std::string_view state = StateText(backup.state);
        // The Saved column stays empty when the backup could not be loaded, and every state but
        // kIntact is highlighted as a problem.
        html += "<tr><td>" + HtmlEscaped(backup.logged.path) + "</td><td>" +
                HtmlEscaped(backup.backup ? backup.backup->timeUtc : "") + "</td><td><code>" +
                HtmlEscaped(backup.logged.sha256) + "</code></td><td>" +
                (backup.state == BackupState::kIntact ? HtmlEscaped(state) : Bad(state)) +
                "</td><td>" + entries + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

}  // namespace

// Escapes character by character. The reserve covers text with nothing to escape, and longer
// results grow as needed. Because quotes and apostrophes are escaped too, the result fits inside
// attribute values as well as element content.
std::string HtmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

// Reads the log and checks its chain from the same path, one after the other, then walks the
// entries once to build the backup list.
HistoryReport CollectHistoryReport(const std::string& folder, std::string_view serial,
                                   std::string generatedUtc) {
    HistoryReport report;
    report.serial = std::string(serial);
    report.generatedUtc = std::move(generatedUtc);
    report.program = kProgramVersion;
    const std::string path = HistoryPath(folder, serial);
    report.history = ReadHistoryFile(path);
    report.check = CheckHistoryFile(path);
    for (std::size_t i = 0; i < report.history.entries.size(); ++i) {
        const std::optional<LoggedFile>& logged = report.history.entries[i].backup;
        // Entries without a backup add nothing to the table.
        if (!logged) {
            continue;
        }
        // Backups are matched on path and logged hash together, so the same path logged with two
        // different hashes gives two rows.
        auto known = std::find_if(report.backups.begin(), report.backups.end(),
                                  [&](const ReportedBackup& b) { return b.logged == *logged; });
        if (known == report.backups.end()) {
            ReportedBackup backup;
            backup.logged = *logged;
            // The file is hashed once per distinct backup, however many entries name it.
            const std::string now = HashedFile(logged->path).sha256;
            // The logged hash decides first: without one there is nothing to compare, whatever the
            // file holds now. Otherwise an empty hash now means the file could not be read, and it
            // counts as missing. Equal hashes give kIntact and different ones kChanged.
            backup.state = logged->sha256.empty()  ? BackupState::kNotHashed
                           : now.empty()           ? BackupState::kMissing
                           : now == logged->sha256 ? BackupState::kIntact
                                                   : BackupState::kChanged;
            backup.backup = LoadBackup(logged->path).backup;
            report.backups.push_back(std::move(backup));
            // Points at the row just added, so the line below records this entry on it whether the
            // row is new or already known.
            known = report.backups.end() - 1;
        }
        // Entry numbers are 1-based, matching the section numbers on the page.
        known->entries.push_back(i + 1);
    }
    return report;
}

// Writes the header first: the detector, the report's time and version, the entry count and the
// chain state. One section per entry follows in log order, then the backup table.
std::string HistoryReportHtml(const HistoryReport& report) {
    const std::string title = "Service report: detector " + report.serial;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<title>" + HtmlEscaped(title) + "</title>\n<style>" + kStyle + "</style>\n";
    html += "</head>\n<body>\n<header>\n<h1>" + HtmlEscaped(title) + "</h1>\n<dl>\n";
    html += Row("Detector serial number", report.serial);
    html += Row("Report made", report.generatedUtc + " by kelm9dmaster " + report.program);
    html += Row("Entries", std::to_string(report.history.entries.size()));
    html += "<dt>Service log</dt><dd>" + ChainText(report.check) + "</dd>\n";
    if (!report.history.unreadLines.empty()) {
        std::string lines;
        for (const std::size_t line : report.history.unreadLines) {
            lines += (lines.empty() ? "line " : ", line ") + std::to_string(line);
        }
        html += Row("Incomplete lines", lines + ": left by an interrupted program, kept");
    }
    // The hash of the last line is shown only when the chain check produced one.
    if (!report.check.head.empty()) {
        html += "<dt>SHA-256 of its last line</dt><dd><code>" + HtmlEscaped(report.check.head) +
                "</code></dd>\n";
    }
    html += "</dl>\n</header>\n<main>\n<h2>Entries, oldest first</h2>\n";
    if (report.history.entries.empty()) {
        html += "<p>No entries.</p>\n";
    }
    for (std::size_t i = 0; i < report.history.entries.size(); ++i) {
        html += EntrySection(i + 1, report.history.entries[i]);
    }
    html += "<h2>Backups</h2>\n" + BackupTable(report.backups);
    html += "</main>\n</body>\n</html>\n";
    return html;
}

}  // namespace kelm9d
