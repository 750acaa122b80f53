/*
 * Converts between a ServiceEntry and its one-line JSON form. EntryLine serializes through an
 * insertion-ordered JSON object, so the keys keep the order written, with "prev" first. ParseEntry
 * reads a line back through small lookup helpers that never throw and fall back to empty values.
 * As a result, only a line that is not a JSON object with a text "prev" is rejected.
 * ServiceSummary formats an entry's one-line title.
 */
#include "history/service_entry.h"

#include <nlohmann/json.hpp>

#include "history/backup_diff.h"

namespace kelm9d {
namespace {

using Json = nlohmann::ordered_json;

// An absent file is written as JSON null, which FileAt reads back as nullopt.
Json FileJson(const std::optional<LoggedFile>& file) {
    if (!file) {
        return nullptr;
    }
    return Json{{"path", file->path}, {"sha256", file->sha256}};
}

// Reads that never throw: a missing key or another type gives the default.
std::string TextAt(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Items that are not strings are skipped, so the result can be shorter than the array.
std::vector<std::string> TextsAt(const Json& object, const char* key) {
    std::vector<std::string> texts;
    const auto found = object.find(key);
    if (found != object.end() && found->is_array()) {
        for (const Json& item : *found) {
            if (item.is_string()) {
                texts.push_back(item.get<std::string>());
            }
        }
    }
    return texts;
}

std::optional<LoggedFile> FileAt(const Json& object, const char* key) {
    const auto found = object.find(key);
    // Only an object yields a file. Its path and hash default to empty when they are missing or
    // are not texts.
    if (found == object.end() || !found->is_object()) {
        return std::nullopt;
    }
    return LoggedFile{TextAt(*found, "path"), TextAt(*found, "sha256")};
}

}  // namespace

std::string EntryLine(const ServiceEntry& entry) {
    // The log keeps the shown texts of a change, not its slots.
    Json changes = FieldChangesJson(entry.changes);
    // ParseEntry reads back only field, label, from, to and unit, and leaves the raw slots empty.
    for (Json& change : changes) {
        change.erase("fromRaw");
        change.erase("toRaw");
    }
    // The key order here is the line's key order, since ordered_json keeps insertion order.
    // verified becomes null when no read-back ran.
    const Json line = {
        {"prev", entry.prev},
        {"time", entry.time},
        {"user", entry.user},
        {"host", entry.host},
        {"program", entry.program},
        {"port", entry.port},
        {"serial", entry.serial},
        {"command", entry.command},
        {"outcome", entry.outcome},
        {"exitCode", entry.exitCode},
        {"reason", entry.reason},
        {"backup", FileJson(entry.backup)},
        {"file", FileJson(entry.file)},
        {"changes", std::move(changes)},
        {"verified", entry.verified ? Json(*entry.verified) : Json(nullptr)},
        {"differences", entry.differences},
    };
    // Compact, so that a line is a line; bytes that are not UTF-8 (a port
    // name) become U+FFFD rather than stopping the entry.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ServiceEntry> ParseEntry(std::string_view line) {
    // Parses without exceptions: invalid JSON gives a discarded value instead of throwing, so a
    // torn line is simply not an entry.
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    // A text "prev" is the one key an entry must have; every other field falls back to its
    // default.
    if (const auto prev = object.find("prev"); prev == object.end() || !prev->is_string()) {
        return std::nullopt;
    }
    ServiceEntry entry;
    entry.prev = TextAt(object, "prev");
    entry.time = TextAt(object, "time");
    entry.user = TextAt(object, "user");
    entry.host = TextAt(object, "host");
    entry.program = TextAt(object, "program");
    entry.port = TextAt(object, "port");
    entry.serial = TextAt(object, "serial");
    entry.command = TextAt(object, "command");
    entry.outcome = TextAt(object, "outcome");
    if (const auto code = object.find("exitCode");
        code != object.end() && code->is_number_integer()) {
        entry.exitCode = code->get<int>();
    }
    entry.reason = TextAt(object, "reason");
    entry.backup = FileAt(object, "backup");
    entry.file = FileAt(object, "file");
    if (const auto changes = object.find("changes");
        changes != object.end() && changes->is_array()) {
        for (const Json& change : *changes) {
            if (change.is_object()) {
                // The last two members, the raw slots, stay empty because the line does not carry
                // them.
                entry.changes.push_back({TextAt(change, "field"),
                                         TextAt(change, "label"),
                                         TextAt(change, "from"),
                                         TextAt(change, "to"),
                                         TextAt(change, "unit"),
                                         {},
                                         {}});
            }
        }
    }
    // A value that is not a boolean, null included, leaves verified as nullopt, the same as no
    // read-back.
    if (const auto verified = object.find("verified");
        verified != object.end() && verified->is_boolean()) {
        entry.verified = verified->get<bool>();
    }
    entry.differences = TextsAt(object, "differences");
    return entry;
}

std::string ServiceSummary(const ServiceEntry& entry) {
    // "2026-12-13T09:12:00Z" -> "2026-12-13 09:12 UTC"
    std::string when = entry.time;
    // Times shorter than 16 characters, or without 'T' at index 10, are shown as they are.
    if (when.size() >= 16 && when[10] == 'T') {
        when = when.substr(0, 10) + " " + when.substr(11, 5) + " UTC";
    }
    std::string result = entry.outcome;
    // A success shows as "verified" only when a read-back ran and matched. With no read-back, or a
    // failed one, it stays "succeeded".
    if (entry.outcome == "succeeded" && entry.verified.value_or(false)) {
        result = "verified";
    }
    return when + ", " + entry.command + ", " + result;
}

}  // namespace kelm9d
