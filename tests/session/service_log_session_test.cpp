// Which of the session's commands reach the service log, and what the ROM
// preview tells of the last entry: a scripted line and operator, the log in
// a folder of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"
#include "history/service_log.h"
#include "params/parameter_fields.h"
#include "session/detector_session.h"
#include "tests/e2e/detector_block.h"
#include "tests/session/scripted_line.h"
#include "tests/support/temp_folder.h"

namespace kelm9d::testing {
namespace {

// The set the detector reports on every plain read here; the log entries below are read back under
// the serial KX23110500017 and must carry it.
const ParameterBlock kShown = kDetectorBlock;
// The detector after a write of Time Span 1800, as the read-back shows it.
ParameterBlock Written() {
    ParameterBlock block = kShown;
    // Bytes 38 and 39 hold the time span low byte first: 0x08 + 0x07 × 256 = 1800.
    block[38] = 0x08;
    block[39] = 0x07;
    // Zeroed as in the read-back; the cases expecting verified true use this block, so it must be
    // what a write of Edited() verifies against.
    for (const std::size_t unsent : {50U, 51U, 75U, 77U}) {
        block[unsent] = 0;
    }
    return block;
}

DetectorParams Edited() {
    // The decoded shown set with only the time span changed, so the write differs from the
    // detector in one field.
    DetectorParams record = DecodeBlock(kShown);
    record.timeSpan = 1800;
    return record;
}

// Members are built in declaration order, so asker and backups exist before session is constructed
// from them, and folder before logs names a path inside it; reordering would hand the session
// unbuilt objects.
struct LoggedRig {
    TempFolder folder;
    ScriptedLine line;
    ScriptedOperator asker;
    MemoryBackups backups;
    DetectorSession session{asker, backups.Settings()};
    std::string logs = folder / "history";

    // The log is set before any command, and the ROM preview is answered Yes unless a case
    // replaces the reply.
    LoggedRig() {
        session.SetServiceLog(logs);
        session.Attach(line, "com7");
        asker.Answer(QuestionId::kRomPreview, Reply{true, ""});
    }
    // One answered read gives the session a shown set; the first case shows that a write without
    // one leaves the log empty.
    void Show() {
        line.Then(Answered(kShown));
        ASSERT_TRUE(session.Read().outcome.Succeeded());
    }
    // A ROM write reads once more after the operator's answer.
    void ScriptWholeWrite(ParamWriteMode mode, const ParameterBlock& readBack) {
        line.Then(Answered(kShown));
        if (mode == ParamWriteMode::Rom) {
            line.Then(Answered(kShown));
        }
        // Done acknowledges the write frame; the block after it is the read-back that decides
        // verified.
        line.Then(Done());
        line.Then(Answered(readBack));
    }
    std::string Backup(const ParameterBlock& block) {
        // ++files numbers the files backup-1, backup-2, …, so two backups made by one rig never
        // share a name.
        const std::string path = folder / ("backup-" + std::to_string(++files) + ".k9backup");
        EXPECT_EQ(WriteNewFileAtomically(path, FormatBackup({block, "t", "com3", "0.1.0"})).error,
                  "");
        return path;
    }
    [[nodiscard]] std::vector<ServiceEntry> Entries() const {
        return ReadHistory(logs, "KX23110500017").entries;
    }
    int files = 0;
};

// What a case must leave in the log: nothing, or one entry like this.
struct Expected {
    const char* command;
    const char* outcome;
    int exitCode;
    std::optional<bool> verified;
    bool backup;  // a backup written before it
    bool file;    // a file it read, hashed
};

TEST(SessionServiceLog, EveryCommandOnAShownDetectorIsLoggedAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void(LoggedRig&)> run;
        std::optional<Expected> expected;
    };
    const Case cases[] = {
        {"a write without a set shown",
         [](LoggedRig& rig) { (void)rig.session.Write(ParamWriteMode::WorkingMemory, Edited()); },
         std::nullopt},
        {"a dry run",
         [](LoggedRig& rig) {
             rig.Show();
             rig.session.SetDryRun(true);
             rig.line.Then(Answered(kShown));
             (void)rig.session.Write(ParamWriteMode::Rom, Edited());
         },
         std::nullopt},
        {"a write verified",
         [](LoggedRig& rig) {
             rig.Show();
             rig.ScriptWholeWrite(ParamWriteMode::WorkingMemory, Written());
             (void)rig.session.Write(ParamWriteMode::WorkingMemory, Edited());
         },
         Expected{"write", "succeeded", 0, true, true, false}},
        {"a fresh read without answer",
         [](LoggedRig& rig) {
             rig.Show();
             // The ROM write's fresh read gets no answer: logged as no-answer with exit code 4,
             // and no backup is made.
             rig.line.Then(Ending(ExchangeResult::kNoAnswer));
             (void)rig.session.Write(ParamWriteMode::Rom, Edited());
         },
         Expected{"write-rom", "no-answer", 4, std::nullopt, false, false}},
        {"the ROM preview answered No",
         [](LoggedRig& rig) {
             rig.Show();
             // Reply{} is No; the expected entry still has a backup, so the backup is saved before
             // the preview is asked.
             rig.asker.Answer(QuestionId::kRomPreview, Reply{});
             rig.line.Then(Answered(kShown));
             (void)rig.session.Write(ParamWriteMode::Rom, Edited());
         },
         Expected{"write-rom", "cancelled", 1, std::nullopt, true, false}},
        {"another detector's backup refused before anything is sent",
         [](LoggedRig& rig) {
             rig.Show();
             ParameterBlock other = kShown;
             // One changed byte at 114 makes this, by the case's name, another detector's backup.
             // It is refused with exit code 6 and its file hashed, and no line step is scripted
             // because nothing may be sent.
             other[114] = 'Q';
             (void)rig.session.Restore(rig.Backup(other), ParamWriteMode::WorkingMemory);
         },
         Expected{"restore", "refused", 6, std::nullopt, false, true}},
        {"a restore into ROM verified",
         [](LoggedRig& rig) {
             rig.Show();
             rig.ScriptWholeWrite(ParamWriteMode::Rom, Written());
             (void)rig.session.Restore(rig.Backup(Written()), ParamWriteMode::Rom);
         },
         Expected{"restore-rom", "succeeded", 0, true, true, true}},
        {"a verify that finds a difference",
         [](LoggedRig& rig) {
             // No line step is scripted, and Written() differs from the shown set in the time
             // span; the result is verify-differs with exit code 5 and verified false.
             rig.Show();
             (void)rig.session.Verify(rig.Backup(Written()));
         },
         Expected{"verify", "verify-differs", 5, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case, so each log starts empty and any entry in it belongs to this case.
        LoggedRig rig;
        c.run(rig);
        const std::vector<ServiceEntry> entries = rig.Entries();
        if (!c.expected) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1U);
        const ServiceEntry& entry = entries[0];
        const Expected& e = *c.expected;
        EXPECT_EQ(entry.command, e.command);
        EXPECT_EQ(entry.outcome, e.outcome);
        EXPECT_EQ(entry.exitCode, e.exitCode);
        EXPECT_EQ(entry.verified, e.verified);
        EXPECT_EQ(entry.backup.has_value(), e.backup);
        EXPECT_EQ(entry.file.has_value(), e.file);
        if (entry.file) {
            // A SHA-256 digest written as hex is 64 characters.
            EXPECT_EQ(entry.file->sha256.size(), 64U);
        }
        EXPECT_EQ(entry.serial, "KX23110500017");
        EXPECT_EQ(entry.port, "com7");
        // The time comes from the utcNow stub in MemoryBackups, the same for every entry.
        EXPECT_EQ(entry.time, "2024-05-01T12:00:00Z");
        EXPECT_FALSE(entry.user.empty());
        EXPECT_FALSE(entry.host.empty());
        // prev is empty for the only entry in a fresh log.
        EXPECT_EQ(entry.prev, "");
    }
}

TEST(SessionServiceLog, TheRomPreviewNamesTheLastServiceWhenThereIsOne) {
    LoggedRig rig;
    rig.Show();
    // Only the fresh read is scripted: after the No nothing more is sent, yet this first write is
    // still logged as cancelled.
    rig.line.Then(Answered(kShown));
    rig.asker.Answer(QuestionId::kRomPreview, Reply{});  // No: nothing written
    (void)rig.session.Write(ParamWriteMode::Rom, Edited());
    rig.ScriptWholeWrite(ParamWriteMode::Rom, Written());
    rig.asker.Answer(QuestionId::kRomPreview, Reply{true, ""});
    (void)rig.session.Write(ParamWriteMode::Rom, Edited());

    const std::vector<Question>& asked = rig.asker.Questions();
    ASSERT_EQ(asked.size(), 2U);
    // The first preview comes before any entry exists, so it names no last service.
    EXPECT_EQ(asked[0].text.find("Last service"), std::string::npos) << asked[0].text;
    const std::string& second = asked[1].text;
    // The second preview's last line names the cancelled write, its stub time 2024-05-01T12:00:00Z
    // shown as 2024-05-01 12:00 UTC.
    EXPECT_EQ(second.substr(second.rfind('\n') + 1),
              "Last service: 2024-05-01 12:00 UTC, write-rom, cancelled.");
}

TEST(SessionServiceLog, ALogThatCannotBeWrittenIsToldAndTheWriteStands) {
    LoggedRig rig;
    const std::string file = rig.folder / "a-file";
    // A regular file stands where the log's folder should be, so the history path under it cannot
    // be created.
    WriteText(file, "not a folder");
    rig.session.SetServiceLog(file + "/history");
    rig.Show();
    rig.ScriptWholeWrite(ParamWriteMode::WorkingMemory, Written());
    const SessionWrite result = rig.session.Write(ParamWriteMode::WorkingMemory, Edited());
    // The failed log write does not undo the command: the write still succeeds, and the operator
    // gets exactly one notice.
    EXPECT_TRUE(result.outcome.Succeeded());
    ASSERT_EQ(rig.asker.Notices().size(), 1U);
    EXPECT_EQ(rig.asker.Notices()[0].id, NoticeId::kServiceLogFailed);
    EXPECT_TRUE(rig.asker.Notices()[0].text.starts_with("The service log could not be written: "))
        << rig.asker.Notices()[0].text;
}

}  // namespace
}  // namespace kelm9d::testing
