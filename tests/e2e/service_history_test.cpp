// The service log end to end: the window against the simulated detector
// writes, writes the ROM, restores, verifies, meets a read-back that
// differs and a write refused because another detector answers, and the
// log holds exactly those entries, chained. The check holds on it and finds
// each way of tampering with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "history/chain_check.h"
#include "history/log_text.h"
#include "history/service_log.h"
#include "tests/e2e/window_on_sim.h"
#include "tests/support/temp_folder.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using namespace idc;
using testing::kDetectorBlock;

// One row for each log entry, compared field by field with ServiceEntry in the loop below; backup
// and file only say whether the entry holds those optional values.
struct ExpectedEntry {
    const char* command;
    const char* outcome;
    int exitCode;
    std::optional<bool> verified;
    std::vector<std::string> changes;  // FieldChange::Line()
    std::vector<std::string> differences;
    bool backup;
    bool file;
};

class ServiceHistory : public testing::WindowOnSimulator {
  protected:
    // The log folder, which also receives the tampered copy further down.
    std::string Logs() const { return folder_ / "history"; }
    std::string LogPathOfDetector() const { return HistoryPath(Logs(), testing::kDetectorSerial); }
};

// The log's lines as LogLines splits them, copied into owned strings so that the tamperings can
// edit them.
std::vector<std::string> Lines(const std::string& path) {
    const std::string text = testing::FileText(path);
    std::vector<std::string> lines;
    for (const std::string_view line : LogLines(text)) {
        lines.emplace_back(line);
    }
    return lines;
}

// The reverse of Lines: a newline after every line, the last included.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST_F(ServiceHistory, EachCommandLeavesItsEntryAndTheCheckFindsEveryTampering) {
    sim::SimOptions options;
    // Per the late-acknowledgement test, burnTime is how long the ROM write's acknowledgement
    // takes after its frame; 20 ms keeps this test quick.
    options.behaviour.burnTime = 20ms;
    // The eleventh read, the fresh read of the last write, finds another
    // detector on the port.
    ParameterBlock other = kDetectorBlock;
    other[114] = 'Q';
    // From the eleventh read on, the simulator answers with `other`, whose byte 114 turns the
    // serial number from KX… into QX…
    options.swapAfterReads = 10;
    options.swapBlock = other;
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    // This file is what the restore and verify entries name, and it is checked against entry.file
    // below.
    const std::string original = folder_ / "original.k9backup";
    dlg_->BackupToFile(original);  // not a change: not logged
    ASSERT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded);

    ASSERT_TRUE(Click(kWrite));
    // Cleared so that only the ROM write's preview box is counted.
    host_.ClearRecord();
    ASSERT_TRUE(Click(kWriteRom));
    // Its preview names the write before it, as the last line of the box.
    const std::vector<std::string> boxes = testing::MessageTexts(host_);
    ASSERT_EQ(boxes.size(), 1U);
    // If the box had no newline, rfind would give npos, and npos + 1 wraps to 0, so the whole text
    // would be taken.
    const std::string lastLine = boxes[0].substr(boxes[0].rfind('\n') + 1);
    // The Write just before was logged first, so the preview can already name it as the last
    // service.
    EXPECT_TRUE(lastLine.starts_with("Last service: 20") &&
                lastLine.ends_with(" UTC, write, verified."))
        << lastLine;
    dlg_->RestoreFromFile(original, ParamWriteMode::WorkingMemory);
    dlg_->VerifyAgainstFile(original);
    sim::SimBehaviour corrupting = sim_->Behaviour();
    // The read-back after the next Write then differs only in Time Span, which gives entry five
    // its one difference.
    corrupting.corruptWriteOffset = 38;  // Time Span's low byte
    sim_->SetBehaviour(corrupting);
    // This Write meets the corrupted read-back and is logged as verify-differs with exit code 5.
    ASSERT_TRUE(Click(kWrite));
    ASSERT_TRUE(Click(kWrite));  // the detector on the port is another one now
    ASSERT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kRefused);

    // The factory profile the window writes over what the detector held.
    const std::vector<std::string> profile = {
        "Product type: Unknown (12) \u2192 Kelm9d",
        "Processor 1: 3.2.9 \u2192 4.1.4",
        "timeExtra: 0x00E1 0x00E2 0x00E3 \u2192 0x0000 0x0000 0x0000",
        "Frame Delay1: 300 \u2192 0",
        "Frame Delay2: 40 \u2192 0",
        "Row Delay1: 7 \u2192 5",
        "Row Delay2: 9 \u2192 5",
        "Integrate: 250 \u2192 100 \u03bcs",
        "Auto Clear / RAD signal: Auto Clear off, High Valid (0x00F2) \u2192 Auto Clear on, High "
        "Valid (0x0003)",
        "Time Span: 2500 \u2192 1800 ms",
        "VT: 4.80 V (code 1000) \u2192 1.68 V (code 128)",
        "FGA: 3 \u2192 6",
        "Tube Ready Time: 900 \u2192 800 ms",
        "Inner refresh time: 4000 \u2192 2000 ms",
        "Trigger: PREP \u2192 Inner",
        "Acquire Delay: 1200 \u2192 1500 ms",
        "Set Delay: 750 \u2192 1000 ms",
        "Clear Time: 1600 \u2192 1500 ms",
        "EXP Window: 30000 \u2192 28000 ms",
    };
    // And back, restoring the backup of what it held.
    const std::vector<std::string> restored = {
        "Product type: Kelm9d \u2192 Unknown (12)",
        "Processor 1: 4.1.4 \u2192 3.2.9",
        "timeExtra: 0x0000 0x0000 0x0000 \u2192 0x00E1 0x00E2 0x00E3",
        "Frame Delay1: 0 \u2192 300",
        "Frame Delay2: 0 \u2192 40",
        "Row Delay1: 5 \u2192 7",
        "Row Delay2: 5 \u2192 9",
        "Integrate: 100 \u2192 250 \u03bcs",
        "Auto Clear / RAD signal: Auto Clear on, High Valid (0x0003) \u2192 Auto Clear off, High "
        "Valid (0x00F2)",
        "Time Span: 1800 \u2192 2500 ms",
        "VT: 1.68 V (code 128) \u2192 4.80 V (code 1000)",
        "FGA: 6 \u2192 3",
        "Tube Ready Time: 800 \u2192 900 ms",
        "Inner refresh time: 2000 \u2192 4000 ms",
        "Trigger: Inner \u2192 PREP",
        "Acquire Delay: 1500 \u2192 1200 ms",
        "Set Delay: 1000 \u2192 750 ms",
        "Clear Time: 1500 \u2192 1600 ms",
        "EXP Window: 28000 \u2192 30000 ms",
    };
    // Six entries, in the order of the commands. The backup to file leaves none. Verify makes no
    // backup. Restore and verify name the original file. The refused write sent nothing, so it has
    // no verdict, no changes and no backup, and its exit code is 6.
    const std::vector<ExpectedEntry> expected = {
        {"write", "succeeded", 0, true, profile, {}, true, false},
        {"write-rom", "succeeded", 0, true, {}, {}, true, false},
        {"restore", "succeeded", 0, true, restored, {}, true, true},
        {"verify", "succeeded", 0, true, {}, {}, false, true},
        {"write",
         "verify-differs",
         5,
         false,
         profile,
         {"Time Span: written 1800 ms, read back 2039 ms"},
         true,
         false},
        {"write", "refused", 6, std::nullopt, {}, {}, false, false},
    };
    // The entries are read back for this detector's serial number only.
    const HistoryRead read = ReadHistory(Logs(), testing::kDetectorSerial);
    ASSERT_EQ(read.error, "");
    EXPECT_TRUE(read.unreadLines.empty());
    ASSERT_EQ(read.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Entries are numbered from 1 in failure messages.
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        const ServiceEntry& entry = read.entries[i];
        const ExpectedEntry& e = expected[i];
        EXPECT_EQ(entry.command, e.command);
        EXPECT_EQ(entry.outcome, e.outcome);
        EXPECT_EQ(entry.exitCode, e.exitCode);
        EXPECT_EQ(entry.verified, e.verified);
        std::vector<std::string> changes;
        for (const FieldChange& change : entry.changes) {
            changes.push_back(change.Line());
        }
        EXPECT_EQ(changes, e.changes);
        EXPECT_EQ(entry.differences, e.differences);
        EXPECT_EQ(entry.serial, testing::kDetectorSerial);
        EXPECT_EQ(entry.port, sim_->SlavePath());
        ASSERT_EQ(entry.backup.has_value(), e.backup);
        // Every backup lies in the backups folder, and the hash logged for it must still match the
        // file, as 64 hex characters of SHA-256.
        if (entry.backup) {
            EXPECT_EQ(std::filesystem::path(entry.backup->path).parent_path(),
                      std::filesystem::path(folder_ / "backups"));
            EXPECT_EQ(entry.backup->sha256, HashedFile(entry.backup->path).sha256);
            EXPECT_EQ(entry.backup->sha256.size(), 64U);
        }
        ASSERT_EQ(entry.file.has_value(), e.file);
        if (entry.file) {
            EXPECT_EQ(entry.file->path, original);
        }
    }
    // The refused entry keeps the refusal's wording as its reason.
    EXPECT_NE(read.entries.back().reason.find("is not the one whose parameters are shown"),
              std::string::npos);

    const std::string log = LogPathOfDetector();
    // On the untouched log the chain holds and counts every entry.
    ChainCheck check = CheckHistoryFile(log);
    EXPECT_TRUE(check.Holds()) << (check.broken ? check.broken->why : check.error);
    EXPECT_EQ(check.entries, expected.size());

    // Each tampering on a copy beside the log, so that the backups stay where they are.
    const std::vector<std::string> lines = Lines(log);
    // brokenAt is the 1-based line at which the check must report the break.
    struct Tampering {
        const char* name;
        std::function<std::vector<std::string>(std::vector<std::string>)> change;
        std::size_t brokenAt;
    };
    const Tampering tamperings[] = {
        {"a value edited",
         [](std::vector<std::string> l) {
             const std::size_t at = l[1].find("\"exitCode\":0");
             // 12 is the length of "exitCode":0 with its quotes, so only the digit changes.
             l[1].replace(at, 12, "\"exitCode\":1");
             return l;
         },
         3},
        {"a line removed",
         [](std::vector<std::string> l) {
             // The third line is removed, so the line now third no longer follows from the second.
             l.erase(l.begin() + 2);
             return l;
         },
         3},
        {"two lines swapped",
         [](std::vector<std::string> l) {
             std::swap(l[1], l[2]);
             return l;
         },
         2},
        {"a line inserted",
         [](std::vector<std::string> l) {
             l.insert(l.begin() + 2, l[1]);
             return l;
         },
         3},
        {"the first line removed",
         [](std::vector<std::string> l) {
             // Removing the first line breaks the chain at its start.
             l.erase(l.begin());
             return l;
         },
         1},
    };
    const std::string copy = Logs() + "/tampered.jsonl";
    for (const Tampering& t : tamperings) {
        // Each tampering starts again from the untouched lines and overwrites the same copy.
        testing::WriteText(copy, Joined(t.change(lines)));
        check = CheckHistoryFile(copy);
        ASSERT_TRUE(check.broken) << t.name;
        EXPECT_EQ(check.broken->line, t.brokenAt) << t.name << ": " << check.broken->why;
    }

    // The backup made before the ROM write, changed afterwards.
    const std::string backup = read.entries[1].backup->path;
    // Owner write is added so that the append below can open the file, whatever mode the backup
    // was stored with.
    std::filesystem::permissions(backup, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(backup, std::ios::app) << "field: added later\n";
    check = CheckHistoryFile(log);
    ASSERT_TRUE(check.broken);
    EXPECT_EQ(check.broken->line, 2U);
    EXPECT_NE(check.broken->why.find("was changed since"), std::string::npos) << check.broken->why;
}

}  // namespace
}  // namespace kelm9d
