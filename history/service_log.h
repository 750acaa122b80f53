// The service log of each detector on this machine: one file per detector,
// named by its serial number as the backups name it, one entry a line, each
// line chained to the one before by its SHA-256. Appending is one write of
// the whole line under an exclusive lock, flushed to the disk: two programs
// never interleave their lines, and a crash leaves at most one incomplete
// last line. The next append keeps that line as it is, starts a new line
// after it, chains to its bytes, and says so.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/service_entry.h"

namespace kelm9d {

// $XDG_STATE_HOME/kelm9dmaster/history on Linux,
// %LOCALAPPDATA%\kelm9dmaster\history on Windows; empty when unknown.
[[nodiscard]] std::string DefaultHistoryFolder();

// The log of the detector with serial number `serial` in `folder`.
[[nodiscard]] std::string HistoryPath(const std::string& folder, std::string_view serial);

// The SHA-256 of a line's bytes, without its newline: what the next line's
// "prev" holds.
[[nodiscard]] std::string LineHash(std::string_view line);

// `path` with the SHA-256 of its content, or an empty hash when it cannot
// be read.
[[nodiscard]] LoggedFile HashedFile(const std::string& path);

struct Appended {
    std::string path;   // the log
    std::string error;  // why nothing was appended; empty on success
    // The incomplete last line found and kept (1-based), if there was one.
    std::optional<std::size_t> tornLine;
};

// Appends `entry` to its detector's log in `folder` (created private to the
// user), with `prev` set to the hash of the log's last line.
[[nodiscard]] Appended AppendEntry(const std::string& folder, ServiceEntry entry);

struct HistoryRead {
    std::vector<ServiceEntry> entries;     // oldest first
    std::vector<std::size_t> unreadLines;  // lines that are not entries (torn), 1-based
    std::string error;                     // the log could not be read
    bool missing = false;                  // no log for this detector
};

// Every entry of one detector's log.
[[nodiscard]] HistoryRead ReadHistory(const std::string& folder, std::string_view serial);
[[nodiscard]] HistoryRead ReadHistoryFile(const std::string& path);

// The newest whole entry of one detector's log, read from its end.
[[nodiscard]] std::optional<ServiceEntry> LastEntry(const std::string& folder,
                                                    std::string_view serial);

struct KnownDetector {
    std::string serial;  // from its newest entry; the file's name without one
    std::string path;
    std::optional<ServiceEntry> last;
};

// The detectors with a log in `folder`, by serial number.
[[nodiscard]] std::vector<KnownDetector> KnownDetectors(const std::string& folder);

}  // namespace kelm9d
