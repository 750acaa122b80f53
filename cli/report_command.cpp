/*
 * Makes the printable service report of one detector's log: it collects the history together with
 * its chain check and renders the HTML page. Without --html the page is returned as the printed
 * text; with it, the file is replaced whole through a temporary file and a rename, and a short
 * summary becomes the printed text and the data. A log that is missing or unreadable fails before
 * any page is made, while a log whose chain breaks still gets its page.
 */
#include "cli/report_command.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "backup/atomic_file.h"
#include "backup/temporary_files.h"
#include "backup/utf8_path.h"
#include "history/history_report.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

// A report is made again and again under one name: unlike a backup, FILE is
// replaced, by a rename, so that a reader never meets half a page.
std::string ReplaceFile(const std::string& path, std::string_view content) {
    // Two 32-bit draws are combined into 64 bits for the temporary's name, making a clash with
    // another writer in the same folder unlikely.
    std::random_device device;
    const std::uint64_t random = (std::uint64_t{device()} << 32) | device();
    const fs::path target = PathOf(path);
    // The temporary sits in the target's own folder, or the current one for a bare file name, so
    // the rename stays within one file system.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path temporary = folder / TemporaryName(random);
    if (const FileWrite write = WriteNewFileAtomically(TextOf(temporary), content);
        !write.error.empty()) {
        return write.error;
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        // The temporary is removed on failure, and that removal's own error is ignored, so the
        // message reports the rename's failure.
        fs::remove(temporary, ignored);
        return "cannot write " + path + ": " + error.message();
    }
    return {};
}

}  // namespace

CliResult RunReport(const std::string& folder, const std::string& serial,
                    const std::optional<std::string>& html, std::string generatedUtc) {
    const HistoryReport report = CollectHistoryReport(folder, serial, std::move(generatedUtc));
    // Checked before the general error, so an absent log gets its own message naming the expected
    // path.
    if (report.history.missing) {
        return {{OutcomeKind::kFailed, "there is no service log " + HistoryPath(folder, serial)},
                {},
                ""};
    }
    if (!report.history.error.empty()) {
        return {{OutcomeKind::kFailed, report.history.error}, {}, ""};
    }
    const std::string page = HistoryReportHtml(report);
    if (!html) {
        // Without --html the page itself is the printed text and no summary data is returned.
        return {{OutcomeKind::kSucceeded, ""}, {}, page};
    }
    if (std::string error = ReplaceFile(*html, page); !error.empty()) {
        return {{OutcomeKind::kFailed, std::move(error)}, {}, ""};
    }
    const ChainCheck& check = report.check;
    std::string text =
        "report: " + *html + "\nentries: " + std::to_string(report.history.entries.size()) + "\n";
    // The chain line takes one of three forms: broken, with its line; not checked, with the
    // reason; or holding, with the head hash.
    if (check.broken) {
        text += "chain: broken at line " + std::to_string(check.broken->line) + "\n";
    } else if (!check.error.empty()) {
        text += "chain: not checked: " + check.error + "\n";
    } else {
        text += "chain: holds, the last line's SHA-256 " + check.head + "\n";
    }
    return {{OutcomeKind::kSucceeded, ""},
            {{"html", *html},
             {"serial", serial},
             {"entries", report.history.entries.size()},
             {"holds", check.Holds()},
             {"head", check.head}},
            text};
}

}  // namespace kelm9d
