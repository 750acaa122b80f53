/*
 * Walks a service log line by line and stops at the first break. For each line it checks that
 * "prev" equals the SHA-256 of the line before, and that the backup an entry names still hashes as
 * logged. Entry lines go through the fast link scanner, which falls back to the full entry parse
 * when unsure. Lines that are not entries are recorded as torn but still advance the chain.
 * CheckHistoryFile reads the log from disk and hands CheckChain a hasher that hashes each backup
 * path only once.
 */
#include "history/chain_check.h"

#include <map>

#include "history/entry_links.h"
#include "history/log_text.h"
#include "history/service_entry.h"
#include "history/service_log.h"

namespace kelm9d {
namespace {

// The "prev" of a line that is not an entry, when its start survived.
std::optional<std::string_view> PrevPrefix(std::string_view line) {
    // This matches only when "prev" is the very first key with no spaces. For example
    // `{"prev":"ab12",` gives "ab12". Any other torn line gives nullopt, and its link goes
    // unchecked.
    constexpr std::string_view kStart = "{\"prev\":\"";
    if (!line.starts_with(kStart)) {
        return std::nullopt;
    }
    const std::size_t end = line.find('"', kStart.size());
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(kStart.size(), end - kStart.size());
}

std::string LinkBreak(std::size_t line) {
    if (line == 1) {
        return "line 1 names a line before it: the beginning of the log was removed";
    }
    const std::string before = std::to_string(line - 1);
    return "line " + std::to_string(line) + " does not follow line " + before +
           " (its prev is not the SHA-256 of line " + before + "): line " + before +
           " was changed, or lines were removed, inserted or moved there";
}

std::optional<std::string> BackupBreak(std::size_t line, const std::optional<LoggedFile>& backup,
                                       const FileHasher& hashOf) {
    // An entry with no backup, or one logged without a hash, has nothing to compare.
    if (!backup || backup->sha256.empty()) {
        return std::nullopt;
    }
    const std::string now = hashOf(backup->path);
    const std::string where = "line " + std::to_string(line) + ": the backup " + backup->path;
    if (now.empty()) {
        return where + " is missing or cannot be read";
    }
    if (now != backup->sha256) {
        return where + " was changed since (SHA-256 " + backup->sha256 + ", now " + now + ")";
    }
    return std::nullopt;
}

// The links of an entry line; nullopt for a line that is not an entry.
std::optional<EntryLinks> LinksOf(std::string_view line) {
    EntryLinks links;
    switch (ScanEntryLinks(line, links)) {
        case LinkScan::kEntry:
            return links;
        case LinkScan::kNotEntry:
            return std::nullopt;
        // The fast scan's verdict is used only when certain. Otherwise the full ParseEntry
        // decides.
        case LinkScan::kUnsure:
            break;
    }
    std::optional<ServiceEntry> entry = ParseEntry(line);
    if (!entry) {
        return std::nullopt;
    }
    return EntryLinks{std::move(entry->prev), std::move(entry->backup)};
}

}  // namespace

ChainCheck CheckChain(std::string_view text, const FileHasher& hashOf) {
    ChainCheck check;
    const std::vector<std::string_view> lines = LogLines(text);
    check.lines = lines.size();
    std::string previous;  // the hash of the line before; empty before the first
    // The loop ends at the first break, so entries and tornLines count only up to it, while lines
    // counts the whole log.
    for (std::size_t i = 0; i < lines.size() && !check.broken; ++i) {
        const std::size_t number = i + 1;
        if (std::optional<EntryLinks> links = LinksOf(lines[i])) {
            ++check.entries;
            if (links->prev != previous) {
                check.broken = ChainBreak{number, LinkBreak(number)};
            } else if (std::optional<std::string> why =
                           BackupBreak(number, links->backup, hashOf)) {
                check.broken = ChainBreak{number, std::move(*why)};
            }
        } else {
            check.tornLines.push_back(number);
            const std::optional<std::string_view> prev = PrevPrefix(lines[i]);
            // A torn line whose prev did not survive passes unchecked. The line after it is still
            // held to its hash.
            if (prev && *prev != previous) {
                check.broken = ChainBreak{number, LinkBreak(number)};
            }
        }
        // Torn lines are hashed too, because the next line's prev names them.
        previous = LineHash(lines[i]);
    }
    // The head is dropped on a break, so an empty head means an empty log or a broken chain.
    // Holds() tells them apart.
    check.head = check.broken ? "" : previous;
    return check;
}

ChainCheck CheckHistoryFile(const std::string& path) {
    std::string text;
    bool missing = false;
    if (std::string error = ReadLogText(path, text, missing); !error.empty() || missing) {
        ChainCheck check;
        check.error = missing ? "there is no service log " + path : error;
        check.missing = missing;
        return check;
    }
    // Many entries name the same backup: each file is hashed once.
    std::map<std::string, std::string> hashes;
    return CheckChain(text, [&hashes](const std::string& backup) {
        // The first sight of a path inserts an empty hash and fills it. Later lookups reuse it,
        // including the empty result for an unreadable file.
        const auto [it, added] = hashes.try_emplace(backup);
        if (added) {
            it->second = HashedFile(backup).sha256;
        }
        return it->second;
    });
}

}  // namespace kelm9d
