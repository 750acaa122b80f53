// The printable service report of one detector: one self-contained HTML
// page (no scripts, no external files, a print style sheet) with the
// detector, each entry of its service log with its verification, whether
// the log's chain holds, and the backups its entries name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_file.h"
#include "history/chain_check.h"
#include "history/service_log.h"

namespace kelm9d {

enum class BackupState { kIntact, kChanged, kMissing, kNotHashed };

struct ReportedBackup {
    LoggedFile logged;  // path and SHA-256 as the log has them
    BackupState state = BackupState::kNotHashed;
    std::optional<Backup> backup;      // its content, when it loads
    std::vector<std::size_t> entries;  // the entries that name it, 1-based
};

struct HistoryReport {
    std::string serial;
    std::string generatedUtc;
    std::string program;  // the version that made the report
    HistoryRead history;
    ChainCheck check;
    std::vector<ReportedBackup> backups;  // in the order the entries name them
};

// Everything the report shows of the detector `serial` in `folder`.
[[nodiscard]] HistoryReport CollectHistoryReport(const std::string& folder, std::string_view serial,
                                                 std::string generatedUtc);

// The page, every text escaped.
[[nodiscard]] std::string HistoryReportHtml(const HistoryReport& report);

// `text` with &, <, >, " and ' as character references.
[[nodiscard]] std::string HtmlEscaped(std::string_view text);

}  // namespace kelm9d
