/*
 * Keeps the per-detector service log, one JSONL file per serial, as a hash chain. AppendEntry
 * opens the log under an exclusive lock, hashes its last line into the new entry's prev, and
 * appends the entry in one write, so no other appender can slip a line in between. Readers take a
 * shared lock. ReadHistoryFile reads the whole text and parses it line by line, while LastEntryOf
 * reads backwards from the end in 4096-byte steps and skips lines that do not parse.
 * KnownDetectors lists the logs in a folder with each one's last entry.
 */
#include "history/service_log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backup/atomic_file.h"
#include "backup/backup_store.h"
#include "backup/utf8_path.h"
#include "history/locked_log_file.h"
#include "history/log_text.h"
#include "platform/checksum/sha256.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogExtension = ".jsonl";
constexpr std::size_t kTailStep = 4096;

struct LineAt {
    std::string bytes;
    std::uint64_t start = 0;  // offset of its first byte
};

// The line that ends at `end` (its newline, or the end of the file): read
// backwards from there to the newline before it.
std::string LineEndingAt(const LockedLogFile& file, std::uint64_t end, LineAt& line) {
    line = {};
    std::uint64_t from = end;
    // Works backwards in steps of at most 4096 bytes, prepending each chunk until a newline shows
    // up. For the text "a\nbc\n" and end 4, one step reads "a\nbc", finds the newline at 1, and
    // yields "bc" starting at 2.
    while (from > 0) {
        const std::uint64_t step = std::min<std::uint64_t>(from, kTailStep);
        std::string chunk;
        if (std::string error = file.ReadAt(from - step, step, chunk); !error.empty()) {
            return error;
        }
        from -= step;
        const std::size_t newline = chunk.rfind('\n');
        if (newline != std::string::npos) {
            line.bytes.insert(0, chunk, newline + 1);
            line.start = from + newline + 1;
            return {};
        }
        line.bytes.insert(0, chunk);
    }
    // With no newline before end, the line is the file's first.
    line.start = 0;
    return {};
}

// Whether the log of `size` bytes ends in a newline.
std::string EndsWhole(const LockedLogFile& file, std::uint64_t size, bool& whole) {
    std::string last;
    // The caller must pass a nonzero size. One byte read from the end tells whether the last line
    // is complete.
    std::string error = file.ReadAt(size - 1, 1, last);
    whole = last == "\n";
    return error;
}

// Counts the newlines plus one, which is the 1-based number of an unterminated last line: "a\nb"
// gives 2. A failed read gives 0.
std::size_t CountLines(const LockedLogFile& file, std::uint64_t size) {
    std::string text;
    if (!file.ReadAt(0, size, text).empty()) {
        return 0;
    }
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::optional<ServiceEntry> LastEntryOf(const std::string& path) {
    LockedLogFile file;
    if (!file.Open(path, LogAccess::kRead).empty()) {
        return std::nullopt;
    }
    const std::uint64_t size = file.Size();
    bool whole = false;
    // An empty log, or a failed read of its last byte, has no last entry.
    if (size == 0 || !EndsWhole(file, size, whole).empty()) {
        return std::nullopt;
    }
    // Back over a torn line, if the last is one.
    for (std::uint64_t end = whole ? size - 1 : size;;) {
        LineAt line;
        if (!LineEndingAt(file, end, line).empty()) {
            return std::nullopt;
        }
        if (std::optional<ServiceEntry> entry = ParseEntry(line.bytes)) {
            return entry;
        }
        // Reaching the file's start without a line that parses means there is no entry.
        if (line.start == 0) {
            return std::nullopt;
        }
        // Continues with the line before, whose newline sits just ahead of this line's start.
        end = line.start - 1;
    }
}

}  // namespace

std::string DefaultHistoryFolder() {
    return ProgramStateSubfolder("history");
}

std::string HistoryPath(const std::string& folder, std::string_view serial) {
    return TextOf(PathOf(folder) / PathOf(SerialFileStem(serial) + kLogExtension));
}

std::string LineHash(std::string_view line) {
    return Sha256Hex(line);
}

// Streams the file through SHA-256 in 64 KiB blocks. A file that cannot be opened, or fails
// mid-read, gets an empty hash, which the report treats as not readable.
LoggedFile HashedFile(const std::string& path) {
    std::ifstream file(PathOf(path), std::ios::binary);
    if (!file) {
        return {path, ""};
    }
    Sha256 sha;
    char buffer[65536];
    while (file) {
        file.read(buffer, sizeof buffer);
        sha.Update(std::string_view(buffer, static_cast<std::size_t>(file.gcount())));
    }
    if (file.bad()) {
        return {path, ""};
    }
    return {path, HexOf(sha.Finish())};
}

Appended AppendEntry(const std::string& folder, ServiceEntry entry) {
    Appended appended;
    // An empty folder is refused with a reason rather than writing the log relative to the current
    // directory.
    if (folder.empty()) {
        appended.error =
            "no folder for the service log: neither the state folder nor the home "
            "folder is set";
        return appended;
    }
    appended.path = HistoryPath(folder, entry.serial);
    // The folder must exist before the log file can be created in it.
    if (appended.error = CreatePrivateFolders(folder); !appended.error.empty()) {
        return appended;
    }
    LockedLogFile file;
    if (appended.error = file.Open(appended.path, LogAccess::kAppend); !appended.error.empty()) {
        return appended;
    }
    // Under the lock nobody appends meanwhile: the last line stays the last.
    std::string text;
    // Any prev the caller set is discarded, because the log alone decides it. The first line of a
    // new or empty log chains to an empty text.
    entry.prev.clear();
    if (const std::uint64_t size = file.Size(); size > 0) {
        bool whole = false;
        LineAt last;
        if (appended.error = EndsWhole(file, size, whole); !appended.error.empty()) {
            return appended;
        }
        // A torn last line is hashed as it stands, so the new entry chains to it.
        if (appended.error = LineEndingAt(file, whole ? size - 1 : size, last);
            !appended.error.empty()) {
            return appended;
        }
        entry.prev = LineHash(last.bytes);
        if (!whole) {
            // A crash's incomplete line stays as it is, and chained: the
            // new entry starts on a line of its own after it.
            text = "\n";
            // Records the torn line's 1-based number for the caller.
            appended.tornLine = CountLines(file, size);
        }
    }
    text += EntryLine(entry);
    text += '\n';
    // The separating newline, the entry and its final newline go out in one Append, which fsyncs
    // them before the lock is released when file goes out of scope.
    appended.error = file.Append(text);
    return appended;
}

std::string ReadLogText(const std::string& path, std::string& text, bool& missing) {
    text.clear();
    missing = false;
    LockedLogFile file;
    if (std::string error = file.Open(path, LogAccess::kRead, &missing); !error.empty()) {
        // A missing log is no error: the text stays empty and missing tells the caller.
        return missing ? std::string() : error;
    }
    // Reads the whole file at its current size under the shared lock, so no appender's
    // half-written line is included.
    return file.ReadAt(0, file.Size(), text);
}

std::vector<std::string_view> LogLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Empty text gives no lines, and a final newline ends the last line without adding an empty
    // one. An empty line in the middle does count: "a\n\nb" gives "a", "" and "b".
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, newline - start));
        start = newline + 1;
    }
    return lines;
}

HistoryRead ReadHistoryFile(const std::string& path) {
    HistoryRead read;
    std::string text;
    read.error = ReadLogText(path, text, read.missing);
    const std::vector<std::string_view> lines = LogLines(text);
    // Lines that do not parse are kept as 1-based line numbers rather than dropped. After a read
    // error, whatever text arrived is still parsed.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<ServiceEntry> entry = ParseEntry(lines[i])) {
            read.entries.push_back(std::move(*entry));
        } else {
            read.unreadLines.push_back(i + 1);
        }
    }
    return read;
}

HistoryRead ReadHistory(const std::string& folder, std::string_view serial) {
    return ReadHistoryFile(HistoryPath(folder, serial));
}

std::optional<ServiceEntry> LastEntry(const std::string& folder, std::string_view serial) {
    return LastEntryOf(HistoryPath(folder, serial));
}

std::vector<KnownDetector> KnownDetectors(const std::string& folder) {
    std::vector<KnownDetector> known;
    std::error_code error;
    // Iteration errors end the listing quietly and return what was found so far; a folder that
    // cannot be opened gives an empty list.
    for (fs::directory_iterator it(PathOf(folder), error), end; !error && it != end;
         it.increment(error)) {
        // Only regular files ending in .jsonl are taken.
        if (it->path().extension() != kLogExtension || !it->is_regular_file(error)) {
            continue;
        }
        KnownDetector detector;
        detector.path = TextOf(it->path());
        detector.last = LastEntryOf(detector.path);
        // The serial comes from the last entry when one parses; otherwise it comes from the file
        // name without its extension.
        detector.serial = detector.last ? detector.last->serial : TextOf(it->path().stem());
        known.push_back(std::move(detector));
    }
    // Sorted by serial text, so the order does not depend on the directory's order.
    std::sort(known.begin(), known.end(),
              [](const KnownDetector& a, const KnownDetector& b) { return a.serial < b.serial; });
    return known;
}

}  // namespace kelm9d
