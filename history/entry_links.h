// What the chain check needs of a line, in one pass over its bytes and
// without building the entry: whether it is one whole JSON object with a
// "prev" text, that text, and the backup the entry names. A full parse of
// every line would take several times as long as hashing it.
// Internal to history/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/service_entry.h"

namespace kelm9d {

struct EntryLinks {
    std::string prev;
    std::optional<LoggedFile> backup;
};

enum class LinkScan {
    kEntry,     // `links` holds what the line says
    kNotEntry,  // not an entry, as ParseEntry would find too
    kUnsure,    // a line this scan leaves to ParseEntry (deep nesting, huge numbers)
};

// Strict JSON (RFC 8259, UTF-8): what ParseEntry accepts as an entry, this
// accepts, and it reads "prev" and "backup" as ParseEntry does.
[[nodiscard]] LinkScan ScanEntryLinks(std::string_view line, EntryLinks& links);

}  // namespace kelm9d
