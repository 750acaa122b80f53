// Whether a service log is still what was appended: each line's "prev" is
// the SHA-256 of the line before (empty for the first), and each backup an
// entry names still has the SHA-256 it had. A changed, removed, inserted or
// moved line breaks the link of the line after it; a changed backup breaks
// its own entry. Lines that are not entries (a crash's incomplete line,
// kept by the next append) are reported and followed, their link checked
// where their "prev" survived.
//
// The chain cannot tell a last line that was changed, or lines removed from
// the end: the hash of the last line (`head`), printed in a report or kept
// elsewhere, anchors them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm9d {

struct ChainBreak {
    std::size_t line = 0;  // the first line that breaks the chain, 1-based
    std::string why;
};

struct ChainCheck {
    std::size_t lines = 0;
    std::size_t entries = 0;
    std::vector<std::size_t> tornLines;  // not entries, kept in the chain
    std::optional<ChainBreak> broken;
    std::string head;      // the SHA-256 of the last line; empty for an empty log
    std::string error;     // the log could not be read
    bool missing = false;  // there is no log

    [[nodiscard]] bool Holds() const { return error.empty() && !broken; }
};

// The SHA-256 of the file at `path` now, or empty when it cannot be read.
using FileHasher = std::function<std::string(const std::string& path)>;

// The check of a log's text, with the backups' hashes from `hashOf`.
[[nodiscard]] ChainCheck CheckChain(std::string_view text, const FileHasher& hashOf);

// The check of the log at `path` against the backups on the disk.
[[nodiscard]] ChainCheck CheckHistoryFile(const std::string& path);

}  // namespace kelm9d
