/*
 * Backs the history command. Without a check, it prints one detector's service log line by line,
 * or lists every known detector with its last entry. With a check, it verifies the chain of the
 * named log or of every known one and turns the first break or read failure into the outcome. Each
 * path returns a CliResult holding an outcome, JSON data and text for a person.
 */
#include "cli/history_command.h"

#include <algorithm>
#include <vector>

#include "history/chain_check.h"
#include "history/service_log.h"

namespace kelm9d {
namespace {

const CommandOutcome kSucceeded{OutcomeKind::kSucceeded, ""};

// The entry as its log line holds it, so that a script reads one shape in
// the log and in the report.
Json EntryJson(const ServiceEntry& entry) {
    // Exceptions are off, so a line that does not parse yields a discarded value rather than
    // throwing.
    return Json::parse(EntryLine(entry), nullptr, false);
}

std::string FileText(const LoggedFile& file) {
    // A file with no hash reads as "<path> (not hashed)".
    return file.path + (file.sha256.empty() ? " (not hashed)" : " (SHA-256 " + file.sha256 + ")");
}

// "line 3: 2026-12-13 09:12 UTC, write, verified" and what the entry holds,
// indented under it.
std::string EntryText(std::size_t line, const ServiceEntry& entry) {
    std::string text = "line " + std::to_string(line) + ": " + ServiceSummary(entry) + "\n";
    text += "  by " + entry.user + " on " + entry.host + ", kelm9dmaster " + entry.program +
            ", port " + entry.port + ", exit status " + std::to_string(entry.exitCode) + "\n";
    if (!entry.reason.empty()) {
        std::string reason = entry.reason;
        // Newlines in the reason become spaces so the reason stays on its one indented line.
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        text += "  reason: " + reason + "\n";
    }
    if (entry.backup) {
        text += "  backup: " + FileText(*entry.backup) + "\n";
    }
    if (entry.file) {
        text += "  file: " + FileText(*entry.file) + "\n";
    }
    for (const FieldChange& change : entry.changes) {
        text += "  change: " + change.Line() + "\n";
    }
    if (entry.verified) {
        // An entry that was never verified prints no verified line; otherwise it prints yes or no.
        text += std::string("  verified: ") + (*entry.verified ? "yes" : "no") + "\n";
    }
    for (const std::string& difference : entry.differences) {
        text += "  difference: " + difference + "\n";
    }
    return text;
}

CliResult OneLog(const std::string& folder, const std::string& serial) {
    const std::string path = HistoryPath(folder, serial);
    const HistoryRead read = ReadHistoryFile(path);
    // A missing log and an unreadable one both fail, but the missing one names the path.
    if (read.missing) {
        return {{OutcomeKind::kFailed, "there is no service log " + path}, {}, ""};
    }
    if (!read.error.empty()) {
        return {{OutcomeKind::kFailed, read.error}, {}, ""};
    }
    Json entries = Json::array();
    std::string text;
    // Entries and unread lines together are the log's lines, in order.
    const std::size_t lines = read.entries.size() + read.unreadLines.size();
    auto entry = read.entries.begin();
    for (std::size_t line = 1; line <= lines; ++line) {
        if (std::binary_search(read.unreadLines.begin(), read.unreadLines.end(), line)) {
            text += "line " + std::to_string(line) +
                    ": not an entry (left by an interrupted program)\n";
            continue;
        }
        entries.push_back(EntryJson(*entry));
        text += EntryText(line, *entry++);
    }
    return {kSucceeded,
            {{"serial", serial},
             {"log", path},
             {"entries", std::move(entries)},
             {"unreadLines", read.unreadLines}},
            text};
}

std::string NoLogText(const std::string& folder) {
    return "no detector has a service log in " + folder + "\n";
}

CliResult Known(const std::string& folder) {
    Json detectors = Json::array();
    std::string text;
    for (const KnownDetector& detector : KnownDetectors(folder)) {
        detectors.push_back({{"serial", detector.serial},
                             {"log", detector.path},
                             {"last", detector.last ? EntryJson(*detector.last) : Json()}});
        text += detector.serial + ": " +
                (detector.last ? ServiceSummary(*detector.last) : "no whole entry") + "\n";
    }
    // With no detectors, the text says so, while the JSON still carries an empty array.
    if (detectors.empty()) {
        text = NoLogText(folder);
    }
    return {kSucceeded, {{"folder", folder}, {"detectors", std::move(detectors)}}, text};
}

struct CheckedLog {
    std::string serial;
    std::string path;
    ChainCheck check;
};

Json CheckJson(const CheckedLog& log) {
    const ChainCheck& check = log.check;
    return {{"serial", log.serial},
            {"log", log.path},
            {"holds", check.Holds()},
            {"lines", check.lines},
            {"entries", check.entries},
            {"tornLines", check.tornLines},
            {"broken", check.broken ? Json{{"line", check.broken->line}, {"why", check.broken->why}}
                                    : Json()},
            {"head", check.head},
            {"error", check.error.empty() ? Json() : Json(check.error)}};
}

std::string CheckText(const CheckedLog& log) {
    const ChainCheck& check = log.check;
    // An unreadable log gets only its error line, with no torn lines and no verdict.
    if (!check.error.empty()) {
        return log.serial + ": " + check.error + "\n";
    }
    std::string text;
    for (const std::size_t torn : check.tornLines) {
        text += log.serial + ": line " + std::to_string(torn) +
                ": not an entry (left by an interrupted program), kept in the chain\n";
    }
    if (check.broken) {
        return text + log.serial + ": broken: line " + std::to_string(check.broken->line) + ": " +
               check.broken->why + "\n";
    }
    return text + log.serial + ": holds: " + std::to_string(check.entries) + " entries in " +
           std::to_string(check.lines) + " lines; the last line's SHA-256 " + check.head + "\n";
}

CliResult Check(const std::string& folder, const std::optional<std::string>& serial) {
    std::vector<CheckedLog> logs;
    if (serial) {
        // A named serial is checked by its path even when no log exists there; the check then
        // reports the error.
        logs.push_back({*serial, HistoryPath(folder, *serial), {}});
    } else {
        for (const KnownDetector& detector : KnownDetectors(folder)) {
            logs.push_back({detector.serial, detector.path, {}});
        }
    }
    Json checks = Json::array();
    CliResult result{kSucceeded, {}, ""};
    // The first unreadable log is kept aside so that a later break can still take the exit status.
    CommandOutcome unreadable = kSucceeded;
    for (CheckedLog& log : logs) {
        log.check = CheckHistoryFile(log.path);
        checks.push_back(CheckJson(log));
        result.dataText += CheckText(log);
        // A break outweighs a log that cannot be read: the first break is
        // what the exit status says.
        if (log.check.broken && result.outcome.Succeeded()) {
            result.outcome = {OutcomeKind::kVerifyDiffers,
                              log.serial + ": line " + std::to_string(log.check.broken->line) +
                                  ": " + log.check.broken->why};
        } else if (!log.check.error.empty() && unreadable.Succeeded()) {
            unreadable = {OutcomeKind::kFailed, log.serial + ": " + log.check.error};
        }
    }
    if (result.outcome.Succeeded()) {
        result.outcome = unreadable;
    }
    // This happens only when no serial was named and the folder holds no known detector.
    if (logs.empty()) {
        result.dataText = NoLogText(folder);
    }
    result.data = {{"checks", std::move(checks)}};
    return result;
}

}  // namespace

CliResult RunHistory(const std::string& folder, const std::optional<std::string>& serial,
                     bool check) {
    // Without a folder, there is no log path to build, so every mode fails here first.
    if (folder.empty()) {
        return {{OutcomeKind::kFailed,
                 "no folder for the service log: neither the state folder nor the home folder is "
                 "set"},
                {},
                ""};
    }
    if (check) {
        return Check(folder, serial);
    }
    return serial ? OneLog(folder, *serial) : Known(folder);
}

}  // namespace kelm9d
