// Writes a service log of every kind of entry into FOLDER/history, with
// texts that need escaping, a backup changed after it was logged and a
// torn last line, then the report of it as FILE, for
// report_html_check.py to validate.
//   history_report_sample FOLDER FILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"
#include "history/history_report.h"
#include "history/service_log.h"
#include "tests/e2e/detector_block.h"

namespace {

using namespace kelm9d;

// Writes a backup of the test detector block to folder/name. Returns its path, or an empty string
// if the write reported an error.
std::string SavedBackup(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    const std::string text =
        FormatBackup({testing::kDetectorBlock, "2026-12-13T09:00:00Z", "/dev/ttyUSB0", "0.1.0"});
    return WriteNewFileAtomically(path, text).error.empty() ? path : "";
}

ServiceEntry Entry(const std::string& command, const std::string& outcome, int exitCode) {
    ServiceEntry entry;
    entry.time = "2026-12-13T09:12:00Z";
    // The ampersand and the quotes must come out escaped in the HTML report.
    entry.user = "anna & \"bob\"";
    entry.host = "ws-12";
    entry.program = "0.1.0";
    entry.port = "/dev/ttyUSB0";
    entry.serial = testing::kDetectorSerial;
    entry.command = command;
    entry.outcome = outcome;
    entry.exitCode = exitCode;
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 means wrong usage, and 1 means a failed append.
    if (argc != 3) {
        std::fprintf(stderr, "usage: history_report_sample FOLDER FILE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string logs = folder + "/history";
    const std::string kept = SavedBackup(folder, "kept.k9backup");
    const std::string changed = SavedBackup(folder, "changed.k9backup");

    ServiceEntry write = Entry("write", "succeeded", 0);
    write.backup = HashedFile(kept);
    // "<100>" is a value that only stays text in the report if it is escaped.
    write.changes = {{"timeSpan", "Time Span", "2500", "1800", "ms", {}, {}},
                     {"integrate", "Integrate", "250", "<100>", "\u03bcs", {}, {}}};
    write.verified = true;
    ServiceEntry rom = Entry("write-rom", "verify-differs", 5);
    rom.backup = HashedFile(changed);
    // The reason carries a line break and a script tag that the report must not run.
    rom.reason = "The parameter set read back differs from the one written:\n<script>x</script>";
    rom.changes = write.changes;
    rom.verified = false;
    rom.differences = {"Time Span: written 1800 ms, read back 2039 ms"};
    ServiceEntry restore = Entry("restore", "refused", 6);
    restore.file = HashedFile(kept);
    restore.reason = "The backup belongs to the detector QX23110500017 & not 'this' one.";
    ServiceEntry verify = Entry("verify", "succeeded", 0);
    verify.file = HashedFile(kept);
    verify.verified = true;
    // Appended in this order, so the log's chain runs write, write-rom, restore, verify. The first
    // error stops the program.
    for (const ServiceEntry& entry : {write, rom, restore, verify}) {
        if (const Appended appended = AppendEntry(logs, entry); !appended.error.empty()) {
            std::fprintf(stderr, "%s\n", appended.error.c_str());
            return 1;
        }
    }
    // Appending after the entries were logged makes changed.k9backup differ from what rom.backup
    // recorded for it.
    std::ofstream(changed, std::ios::app) << "field: added later\n";
    // The text has no closing quote, brace or newline, so the log's last line stays incomplete.
    std::ofstream(HistoryPath(logs, testing::kDetectorSerial), std::ios::app)
        << "{\"prev\":\"0123";  // a crash in the middle of an append

    const HistoryReport report =
        CollectHistoryReport(logs, testing::kDetectorSerial, "2026-12-14T10:00:00Z");
    // Binary mode writes the HTML bytes unchanged.
    std::ofstream(argv[2], std::ios::binary) << HistoryReportHtml(report);
    return 0;
}
