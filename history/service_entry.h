// One entry of a detector's service log: who did what to it, when, from
// what to what, and whether the read-back confirmed it. A line of the log
// is one entry as a JSON object, "prev" first:
//
//   {"prev":"<sha-256 of the line before, or empty>","time":"2026-12-13T09:12:00Z",
//    "user":"anna","host":"ws-12","program":"0.1.0","port":"/dev/ttyUSB0",
//    "serial":"KX23110500017","command":"write-rom","outcome":"succeeded","exitCode":0,
//    "reason":"","backup":{"path":"...","sha256":"..."},"file":null,
//    "changes":[{"field":"timeSpan","label":"Time Span","from":"2500","to":"1800","unit":"ms"}],
//    "verified":true,"differences":[]}
//
// Pure: entries in, text out, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/field_changes.h"

namespace kelm9d {

// A file an entry names, with the SHA-256 of its content when it was logged
// (empty: it could not be read then).
struct LoggedFile {
    std::string path;
    std::string sha256;

    bool operator==(const LoggedFile&) const = default;
};

struct ServiceEntry {
    std::string prev;  // set by the log as it appends
    std::string time;  // UTC, "2026-12-13T09:12:00Z"
    std::string user;
    std::string host;
    std::string program;  // this program's version
    std::string port;
    std::string serial;   // as the detector's block carries it
    std::string command;  // "write", "write-rom", "restore", "restore-rom", "verify"
    std::string outcome;  // "succeeded", or the error code scripts see
    int exitCode = 0;
    std::string reason;                // the operator's words for a failure
    std::optional<LoggedFile> backup;  // the backup written before it
    std::optional<LoggedFile> file;    // the file it took its set from or compared with
    std::vector<FieldChange> changes;  // field, label, from, to, unit (no raw slots)
    std::optional<bool> verified;      // nullopt: no read-back ran
    std::vector<std::string> differences;
};

// The entry as one line, without the newline.
[[nodiscard]] std::string EntryLine(const ServiceEntry& entry);

// The entry a line holds; nullopt when it is not a JSON object with a
// "prev" text (a line torn by a crash, or not one of ours).
[[nodiscard]] std::optional<ServiceEntry> ParseEntry(std::string_view line);

// "2026-12-13 09:12 UTC, write-rom, verified": when, what, and how it
// ended ("verified", "succeeded", or the error code).
[[nodiscard]] std::string ServiceSummary(const ServiceEntry& entry);

}  // namespace kelm9d
