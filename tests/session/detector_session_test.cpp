// The session's safety rules, against the session alone: a scripted line,
// a scripted operator and backups kept in memory. Each test runs the same
// cases through Write, Write(ROM) and Restore where the rule holds for all
// of them, since each front end reaches the session through any of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"
#include "params/parameter_fields.h"
#include "session/detector_session.h"
#include "tests/e2e/detector_block.h"
#include "tests/session/scripted_line.h"
#include "tests/support/temp_folder.h"

namespace kelm9d::testing {
namespace {

// --- The detector and what is written into it ------------------------------------

// What the detector on the line holds, and what Read() shows.
const ParameterBlock kShown = kDetectorBlock;

// Takes the block by value, so the constant passed in stays unchanged. The pairs apply in order,
// so a repeated offset keeps its last value.
ParameterBlock WithBytes(ParameterBlock block,
                         std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    for (const auto& [offset, value] : bytes) {
        block[offset] = value;
    }
    return block;
}

// The shown set with Time Span 1800 instead of 2500: what every write here
// asks for, and the backup every restore here reads.
DetectorParams EditedRecord() {
    // Decodes the shown block into fields and edits Time Span alone, so every write here expects
    // exactly one change.
    DetectorParams record = DecodeBlock(kShown);
    record.timeSpan = 1800;
    return record;
}
// Offsets 38 and 39 hold Time Span low byte first: 0x07 * 256 + 0x08 = 1800. Restoring this backup
// therefore asks for the same change as the edited write.
const ParameterBlock kRestoredBackup = WithBytes(kShown, {{38, 0x08}, {39, 0x07}});

// What either goes out as: Time Span 1800, and zeros where reserved6 and the
// two bytes without a slot are.
const ParameterBlock kWritten =
    WithBytes(kShown, {{38, 0x08}, {39, 0x07}, {50, 0x00}, {51, 0x00}, {75, 0x00}, {77, 0x00}});

// Each read the session makes sends these five bytes. That is how the frame lists below tell reads
// from write frames.
const Bytes kReadCommand = {0x55, 0x03, 0x00, 0x00, 0xAA};

// 0x55 0x02 0x80, the block, the exclusive OR of its bytes, 0xAA.
std::array<std::uint8_t, 133> MemoryFrame(const ParameterBlock& block) {
    // 133 bytes: 3 header bytes, the 128 block bytes at 3 through 130, the check at 131 and the
    // end byte at 132. The check is a running XOR; a block of zeros but for 0x12 and 0x34 gives
    // 0x26.
    std::array<std::uint8_t, 133> frame{0x55, 0x02, 0x80};
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        frame[3 + i] = block[i];
        check = static_cast<std::uint8_t>(check ^ block[i]);
    }
    frame[131] = check;
    frame[132] = 0xAA;
    return frame;
}

// The same block in the ROM form: 0xEC 0xA6 0x80, the block, 0xBD 0x98.
std::array<std::uint8_t, 133> RomFrame(const ParameterBlock& block) {
    // Keeps the third header byte and the block bytes of the working-memory frame. Byte 131 is
    // overwritten, so the ROM form carries no XOR check.
    std::array<std::uint8_t, 133> frame = MemoryFrame(block);
    frame[0] = 0xEC;
    frame[1] = 0xA6;
    frame[131] = 0xBD;
    frame[132] = 0x98;
    return frame;
}

// --- One session on a scripted line -----------------------------------------------

enum class Command { kWrite, kWriteRom, kRestore, kRestoreRom };
// The order sets only the order of traces; each command gets a Rig of its own.
constexpr std::array kAllCommands = {Command::kWrite, Command::kWriteRom, Command::kRestore,
                                     Command::kRestoreRom};
constexpr std::array kWriteCommands = {Command::kWrite, Command::kWriteRom};

bool IsRom(Command command) {
    return command == Command::kWriteRom || command == Command::kRestoreRom;
}

const char* NameOf(Command command) {
    switch (command) {
        case Command::kWrite:
            return "write";
        case Command::kWriteRom:
            return "write ROM";
        case Command::kRestore:
            return "restore";
        case Command::kRestoreRom:
            return "restore ROM";
    }
    return "?";
}

struct StatusTexts {
    const char* succeeded;
    const char* failed;
};
constexpr StatusTexts kMemoryStatus{"Write parameters is successful.", "Write parameters failed."};
constexpr StatusTexts kRomStatus{"Write ROM parameters is successful.",
                                 "Write ROM parameters failed."};
// Only the ROM or working-memory choice picks the texts, so a restore reports the same status as a
// write of that kind.
const StatusTexts& StatusOf(Command command) {
    return IsRom(command) ? kRomStatus : kMemoryStatus;
}

// Both forms are 133 bytes long, which WriteFrames() relies on.
Bytes WriteFrameOf(Command command, const ParameterBlock& block) {
    return ToBytes(IsRom(command) ? RomFrame(block) : MemoryFrame(block));
}

// Every frame of a whole write after the read that showed the set: the
// fresh read, for the ROM the read after the operator's answer, the write
// frame of `written` and the read-back.
std::vector<Bytes> WholeWriteFrames(Command command, const ParameterBlock& written) {
    // Starts with the read Show() sent, then the fresh read. That makes four frames for a
    // working-memory write: read, read, write frame, read-back. A ROM write makes five, because
    // its second read follows the operator's answer.
    std::vector<Bytes> frames = {kReadCommand, kReadCommand};
    if (IsRom(command)) {
        frames.push_back(kReadCommand);
    }
    frames.push_back(WriteFrameOf(command, written));
    frames.push_back(kReadCommand);
    return frames;
}

// Turns a null status into text, since a std::string cannot be built from a null pointer.
std::string Text(const char* status) {
    return status == nullptr ? "(null)" : status;
}

// Members are built in declaration order, so the operator and the backups exist before the session
// that is handed them. Moving session above them would pass it unbuilt objects.
struct Rig {
    ScriptedLine line;
    ScriptedOperator asker;
    MemoryBackups backups;
    kelm9d::testing::TempFolder folder;
    DetectorSession session;
    int backupFiles = 0;

    // The operator says Yes to the ROM preview unless a case says otherwise.
    Rig() : session(asker, backups.Settings()) {
        // A later Answer for the same question replaces this default, which the ROM cases rely on.
        asker.Answer(QuestionId::kRomPreview, Reply{true, ""});
        // The port name comes back in the messages and in the backups the session saves.
        session.Attach(line, "com7");
    }

    // Reads `block` as the set shown on this connection.
    void Show(const ParameterBlock& block = kShown) {
        line.Then(Answered(block));
        // A failed read would leave nothing shown, so it is checked here once for every test.
        EXPECT_TRUE(session.Read().outcome.Succeeded());
    }

    std::string BackupFile(const ParameterBlock& block) {
        // Each call writes a new numbered file in the real backup format, so a restore reads it
        // from disk. Its port, com3, differs from the session's com7, and the restores here still
        // go through.
        const std::string path = folder.Path() + "/backup-" + std::to_string(++backupFiles);
        const FileWrite written = WriteNewFileAtomically(
            path, FormatBackup({block, "2024-05-01T12:00:00Z", "com3", "0.1.0"}));
        EXPECT_EQ(written.error, "");
        return path;
    }

    // Writes send EditedRecord() and restores read `backup` from a new file, so by default both
    // ask for Time Span 1800.
    SessionWrite Run(Command command, const ParameterBlock& backup = kRestoredBackup) {
        switch (command) {
            case Command::kWrite:
                return session.Write(ParamWriteMode::WorkingMemory, EditedRecord());
            case Command::kWriteRom:
                return session.Write(ParamWriteMode::Rom, EditedRecord());
            case Command::kRestore:
                return session.Restore(BackupFile(backup), ParamWriteMode::WorkingMemory);
            case Command::kRestoreRom:
                return session.Restore(BackupFile(backup), ParamWriteMode::Rom);
        }
        // Reached only for a value outside the enum.
        return {};
    }

    // The fresh read before a write; a ROM write reads again after the
    // operator's answer and must find the same set.
    void ThenFreshRead(Command command, LineStep fresh) {
        // `fresh` is a copy, so clearing stopDuring affects only the ROM's second read. A stop
        // scripted for the fresh read is raised once.
        line.Then(fresh);
        if (IsRom(command)) {
            fresh.stopDuring = false;
            line.Then(fresh);
        }
    }

    // The fresh read, the write frame and the read-back, all answered.
    void ScriptWholeWrite(Command command, const ParameterBlock& fresh = kShown,
                          const ParameterBlock& readBack = kWritten) {
        // Done() completes the write frame's exchange. The read-back defaults to kWritten, the
        // block a good write reads back.
        ThenFreshRead(command, Answered(fresh));
        line.Then(Done());
        line.Then(Answered(readBack));
    }

    [[nodiscard]] std::vector<Bytes> Frames() const {
        std::vector<Bytes> frames;
        for (const SentFrame& sent : line.Sent()) {
            frames.push_back(sent.bytes);
        }
        return frames;
    }
    // Write frames are the only 133-byte frames; read requests are five bytes.
    [[nodiscard]] std::size_t WriteFrames() const {
        return static_cast<std::size_t>(
            std::count_if(line.Sent().begin(), line.Sent().end(),
                          [](const SentFrame& sent) { return sent.bytes.size() == 133; }));
    }
    [[nodiscard]] std::vector<QuestionId> QuestionIds() const {
        std::vector<QuestionId> ids;
        for (const Question& question : asker.Questions()) {
            ids.push_back(question.id);
        }
        return ids;
    }
    [[nodiscard]] std::vector<NoticeId> NoticeIds() const {
        std::vector<NoticeId> ids;
        for (const Notice& notice : asker.Notices()) {
            ids.push_back(notice.id);
        }
        return ids;
    }
    // Pairs each id with its text, so a test can check the reason given as well as its kind.
    [[nodiscard]] std::vector<std::pair<NoticeId, std::string>> Notices() const {
        std::vector<std::pair<NoticeId, std::string>> notices;
        for (const Notice& notice : asker.Notices()) {
            notices.emplace_back(notice.id, notice.text);
        }
        return notices;
    }
};

const Reply kYes{true, ""};

// A rule stopped `result`: no write frame, the operator told why, asked
// only `asked` and no backup made.
void ExpectStopped(const Rig& rig, const SessionWrite& result, OutcomeKind kind,
                   const std::string& reason, NoticeId notice,
                   const std::vector<QuestionId>& asked = {}) {
    // Exactly one notice, carrying the very reason the outcome gives.
    EXPECT_EQ(result.outcome.kind, kind);
    EXPECT_EQ(result.outcome.reason, reason);
    EXPECT_EQ(rig.WriteFrames(), 0U);
    EXPECT_EQ(rig.Notices(), (std::vector<std::pair<NoticeId, std::string>>{{notice, reason}}));
    EXPECT_EQ(rig.QuestionIds(), asked);
    // A stopped write leaves no backup behind.
    EXPECT_TRUE(rig.backups.Saved().empty());
}

// --- Nothing without a shown set -----------------------------------------------------

TEST(SessionSafety, NothingIsWrittenWithoutASetShownOnThisConnection) {
    // The same refusal for all four commands and all three ways of having no shown set.
    const std::string kReadFirst = "Read parameters from the detector before writing.";
    struct Case {
        const char* name;
        std::function<void(Rig&)> before;
    };
    const Case cases[] = {
        {"never read", [](Rig&) {}},
        {"the read got no answer",
         [](Rig& rig) {
             // The failed read leaves nothing shown, although the session is attached.
             rig.line.Then(Ending(ExchangeResult::kNoAnswer));
             EXPECT_FALSE(rig.session.Read().outcome.Succeeded());
         }},
        {"read on an earlier connection",
         [](Rig& rig) {
             rig.Show();
             // Detaching and attaching again, even on the same port, drops the set shown before.
             rig.session.Detach();
             rig.session.Attach(rig.line, "com7");
         }},
    };
    for (const Case& c : cases) {
        for (const Command command : kAllCommands) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            c.before(rig);
            const std::size_t framesBefore = rig.line.Sent().size();
            // The line is fully scripted, so if nothing goes out, the session refused; the script
            // did not run dry.
            rig.ScriptWholeWrite(command);

            const SessionWrite result = rig.Run(command);

            ExpectStopped(rig, result, OutcomeKind::kRefused, kReadFirst, NoticeId::kRefused);
            EXPECT_EQ(Text(result.status), StatusOf(command).failed);
            // Not even the fresh read is sent: the rule is checked before the line is used.
            EXPECT_EQ(rig.line.Sent().size(), framesBefore);
        }
    }
}

// --- The order on the line -------------------------------------------------------------

TEST(SessionSafety, EveryWriteReadsAfreshThenWritesThenReadsBack) {
    for (const Command command : kAllCommands) {
        SCOPED_TRACE(NameOf(command));
        Rig rig;
        rig.Show();
        rig.ScriptWholeWrite(command);

        const SessionWrite result = rig.Run(command);

        EXPECT_EQ(rig.Frames(), WholeWriteFrames(command, kWritten));
        std::vector<Awaited> awaited;
        for (const SentFrame& sent : rig.line.Sent()) {
            awaited.push_back(sent.awaited);
        }
        // The working-memory write frame awaits no answer. The ROM frame awaits its
        // acknowledgement, and the ROM write has the extra read after the preview.
        const std::vector<Awaited> kMemoryAwaits = {Awaited::kParameterSet, Awaited::kParameterSet,
                                                    Awaited::kNothing, Awaited::kParameterSet};
        const std::vector<Awaited> kRomAwaits = {Awaited::kParameterSet, Awaited::kParameterSet,
                                                 Awaited::kParameterSet, Awaited::kRomAck,
                                                 Awaited::kParameterSet};
        EXPECT_EQ(awaited, IsRom(command) ? kRomAwaits : kMemoryAwaits);
        EXPECT_EQ(result.outcome.kind, OutcomeKind::kSucceeded) << result.outcome.reason;
        EXPECT_EQ(Text(result.status), StatusOf(command).succeeded);
        EXPECT_EQ(result.report.verified, std::optional<bool>(true));
        EXPECT_TRUE(rig.asker.Notices().empty());
    }
}

// --- Which detector ------------------------------------------------------------------

TEST(SessionSafety, AnotherDetectorOnThePortIsRefusedBeforeAnyWrite) {
    // One changed byte of the serial number (offsets 114 to 126) or of the product code (offset 1,
    // 0x0B = 11 against the 12 shown) is enough to refuse.
    struct Case {
        const char* name;
        ParameterBlock fresh;
        const char* message;
    };
    const Case cases[] = {
        {"first serial byte", WithBytes(kShown, {{114, 'Q'}}),
         "The detector on com7 is not the one whose parameters are shown (serial number "
         "KX23110500017, now QX23110500017). Read it first."},
        {"last serial byte", WithBytes(kShown, {{126, '8'}}),
         "The detector on com7 is not the one whose parameters are shown (serial number "
         "KX23110500017, now KX23110500018). Read it first."},
        {"product code", WithBytes(kShown, {{1, 0x0B}}),
         "The detector on com7 is not the one whose parameters are shown (serial number "
         "KX23110500017 (product code 12), now KX23110500017 (product code 11)). Read it "
         "first."},
    };
    for (const Case& c : cases) {
        for (const Command command : kAllCommands) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            // A Yes to the other-detector question is ready, so the refusal cannot come from a No
            // there.
            rig.asker.Answer(QuestionId::kOtherDetectorBackup, kYes);
            rig.Show();
            rig.ScriptWholeWrite(command, c.fresh);

            const SessionWrite result = rig.Run(command);

            ExpectStopped(rig, result, OutcomeKind::kRefused, c.message, NoticeId::kRefused);
            // Only Show's read and the fresh read go out. The check runs on the fresh read, before
            // any preview is asked, even for the ROM.
            EXPECT_EQ(rig.Frames(), (std::vector<Bytes>{kReadCommand, kReadCommand}));
        }
    }
}

// A script names the detector it means: the one read of a script command
// (the shown set and the fresh read at once) must carry that serial number.
TEST(SessionSafety, AnExpectedSerialNumberGuardsTheScriptCommandsOneRead) {
    struct Case {
        const char* name;
        std::optional<std::string> expected;
        bool dryRun;
        const char* refusal;  // null: the command goes on
    };
    const Case cases[] = {
        {"none expected", std::nullopt, false, nullptr},
        {"the detector's own", "KX23110500017", false, nullptr},
        {"another", "KX23110500018", false,
         "The detector on com7 has the serial number KX23110500017, not KX23110500018. Nothing "
         "was written."},
        {"only its beginning", "KX2311050001", false,
         "The detector on com7 has the serial number KX23110500017, not KX2311050001. Nothing "
         "was written."},
        {"another, dry run", "KX23110500018", true,
         "The detector on com7 has the serial number KX23110500017, not KX23110500018. Nothing "
         "was written."},
    };
    for (const Case& c : cases) {
        for (const Command command : kAllCommands) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            // Both settings come before any read. There is no Show(), so the command's single read
            // is both the shown set and the fresh read.
            rig.session.ExpectSerialNumber(c.expected);
            rig.session.SetDryRun(c.dryRun);
            rig.ThenFreshRead(command, Answered(kShown));
            rig.line.Then(Done());
            rig.line.Then(Answered(kWritten));
            const ParamWriteMode mode =
                IsRom(command) ? ParamWriteMode::Rom : ParamWriteMode::WorkingMemory;
            const bool restore = command == Command::kRestore || command == Command::kRestoreRom;

            const SessionWrite result =
                restore ? rig.session.ReadAndRestore(rig.BackupFile(kRestoredBackup), mode)
                        : rig.session.ReadAndWrite(mode, [](const DetectorParams&) {
                              // The callback gets the set just read and returns the record to
                              // write.
                              return std::variant<DetectorParams, CommandOutcome>(EditedRecord());
                          });

            // KX2311050001 is a prefix of the real serial and is still refused, so the match is
            // exact. The dry-run row is refused too, so the check comes before the dry-run stop.
            if (c.refusal != nullptr) {
                ExpectStopped(rig, result, OutcomeKind::kWrongDetector, c.refusal,
                              NoticeId::kRefused);
                EXPECT_EQ(rig.Frames(), (std::vector<Bytes>{kReadCommand}));
                // The refused read leaves no shown set behind.
                EXPECT_EQ(rig.session.Shown(), std::nullopt);
            } else if (c.dryRun) {
                EXPECT_EQ(result.outcome.kind, OutcomeKind::kSucceeded) << result.outcome.reason;
                // A dry run reads and compares but sends no write frame.
                EXPECT_EQ(rig.WriteFrames(), 0U);
            } else {
                EXPECT_EQ(result.outcome.kind, OutcomeKind::kSucceeded) << result.outcome.reason;
                EXPECT_EQ(rig.WriteFrames(), 1U);
                // A real write saves one backup of the set it read.
                EXPECT_EQ(rig.backups.Saved().size(), 1U);
            }
        }
    }
}

// A backup or verify saves or compares only what Read showed: a refused read
// leaves nothing for either, not even a set shown before it.
TEST(SessionSafety, AnUnexpectedSerialNumberLeavesNothingToBackUpOrVerify) {
    // Show() runs before the expected serial is set, so a set is already shown when the guarded
    // read comes.
    for (const bool expectedIsTheDetectors : {true, false}) {
        SCOPED_TRACE(expectedIsTheDetectors ? "its own" : "another");
        Rig rig;
        rig.Show();
        rig.session.ExpectSerialNumber(expectedIsTheDetectors ? "KX23110500017" : "KX23110500018");
        rig.line.Then(Answered(kShown));
        const std::string backupPath = rig.folder.Path() + "/saved.k9backup";
        const std::string verifyPath = rig.BackupFile(kShown);

        // SaveBackup and Verify work on what this read leaves, not on what Show() shown earlier.
        const SessionRead read = rig.session.Read();
        const SessionWrite saved = rig.session.SaveBackup(backupPath);
        const SessionWrite verified = rig.session.Verify(verifyPath);

        // The read is refused as the wrong detector; what follows finds no
        // set shown at all.
        EXPECT_EQ(read.outcome.kind,
                  expectedIsTheDetectors ? OutcomeKind::kSucceeded : OutcomeKind::kWrongDetector);
        const OutcomeKind after =
            expectedIsTheDetectors ? OutcomeKind::kSucceeded : OutcomeKind::kRefused;
        EXPECT_EQ(saved.outcome.kind, after);
        EXPECT_EQ(verified.outcome.kind, after);
        // The backup file exists only when the save succeeded.
        EXPECT_EQ(std::ifstream(backupPath).good(), expectedIsTheDetectors);
        // Show's read and the guarded read; saving and verifying send nothing.
        EXPECT_EQ(rig.Frames(), (std::vector<Bytes>{kReadCommand, kReadCommand}));
    }
}

// The Rig's default Yes answers the preview. The read after it must find the same detector and the
// same values, or nothing is written.
TEST(SessionSafety, ARomWriteReadsAgainAfterTheAnswerAndWritesOnlyThePreviewedSet) {
    struct Case {
        const char* name;
        LineStep again;  // the read after the operator's Yes
        OutcomeKind kind;
        const char* reason;
    };
    // 0xB8 and 0x0B at offsets 38 and 39 read as 0x0BB8 = 3000, against the 2500 shown.
    const Case cases[] = {
        {"another detector plugged in meanwhile", Answered(WithBytes(kShown, {{126, '8'}})),
         OutcomeKind::kRefused,
         "The detector on com7 is not the one whose parameters are shown (serial number "
         "KX23110500017, now KX23110500018). Read it first."},
        {"Time Span changed meanwhile", Answered(WithBytes(kShown, {{38, 0xB8}, {39, 0x0B}})),
         OutcomeKind::kRefused,
         "The parameters of the detector on com7 changed while the preview was open. Nothing "
         "was written. Read it first."},
        {"no answer", Ending(ExchangeResult::kNoAnswer), OutcomeKind::kNoAnswer, ""},
    };
    for (const Case& c : cases) {
        for (const Command command : {Command::kWriteRom, Command::kRestoreRom}) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            rig.Show();
            // The fresh read before the preview finds the shown set unchanged, so only the read
            // after the answer differs.
            rig.line.Then(Answered(kShown));
            rig.line.Then(c.again);

            const SessionWrite result = rig.Run(command);

            EXPECT_EQ(result.outcome.kind, c.kind);
            if (c.kind == OutcomeKind::kRefused) {
                EXPECT_EQ(result.outcome.reason, c.reason);
            }
            EXPECT_EQ(rig.QuestionIds(), std::vector<QuestionId>{QuestionId::kRomPreview});
            // Show's read, the fresh read and the read after the answer; no write frame follows.
            EXPECT_EQ(rig.Frames(), (std::vector<Bytes>{kReadCommand, kReadCommand, kReadCommand}));
        }
    }
}

// --- Backup and preview ----------------------------------------------------------------

TEST(SessionSafety, BackupAndPreviewStartFromTheFreshRead) {
    // Someone changed Time Span to 3000 since the set was shown.
    const ParameterBlock fresh = WithBytes(kShown, {{38, 0xB8}, {39, 0x0B}});
    // The backup and the change list both start from the fresh 3000, so the 2500 shown never
    // appears in them.
    for (const Command command : kAllCommands) {
        SCOPED_TRACE(NameOf(command));
        Rig rig;
        rig.Show();
        rig.ScriptWholeWrite(command, fresh);

        const SessionWrite result = rig.Run(command);

        ASSERT_EQ(rig.backups.Saved().size(), 1U);
        EXPECT_EQ(rig.backups.Saved()[0].block, fresh);
        EXPECT_EQ(rig.backups.Saved()[0].port, "com7");
        // The path comes from the in-memory backups, numbered from 1.
        EXPECT_EQ(result.report.backupPath, "memory/backup-1");
        ASSERT_EQ(result.report.changes.size(), 1U);
        const FieldChange& change = result.report.changes[0];
        EXPECT_EQ(change.field, "timeSpan");
        EXPECT_EQ(change.Line(), "Time Span: 3000 \u2192 1800 ms");
        EXPECT_EQ(change.fromRaw, (std::vector<std::uint16_t>{3000}));
        EXPECT_EQ(change.toRaw, (std::vector<std::uint16_t>{1800}));
        EXPECT_EQ(result.outcome.kind, OutcomeKind::kSucceeded) << result.outcome.reason;
        // Only a ROM write puts the preview to the operator.
        if (!IsRom(command)) {
            EXPECT_TRUE(rig.asker.Questions().empty());
            continue;
        }
        ASSERT_EQ(rig.asker.Questions().size(), 1U);
        const Question& preview = rig.asker.Questions()[0];
        EXPECT_EQ(preview.id, QuestionId::kRomPreview);
        // The preview lists the changes, names what they were compared with, and gives the serial
        // number the write keeps and the backup's path.
        EXPECT_EQ(preview.text,
                  "Write these parameters into the detector's ROM?\n"
                  "Time Span: 3000 \u2192 1800 ms\n"
                  "Compared with the detector's working memory: its ROM cannot be read without a "
                  "reset.\n"
                  "Serial number kept: KX23110500017\n"
                  "Backup: memory/backup-1");
        ASSERT_EQ(preview.changes.size(), 1U);
        EXPECT_EQ(preview.changes[0].Line(), "Time Span: 3000 \u2192 1800 ms");
        EXPECT_EQ(preview.backupPath, "memory/backup-1");
    }
}

// --- The ROM ---------------------------------------------------------------------------

TEST(SessionSafety, RomWriteGoesOutOnlyOnTheOperatorsYes) {
    struct Case {
        const char* name;
        Reply reply;
        OutcomeKind kind;
        const char* reason;
        const char* status;
        std::size_t frames;
    };
    // A No without refusal text is a cancel. A No carrying refusal text is a refusal with the
    // failed status. Two frames: Show's read and the fresh read, as the second read comes only
    // after a Yes.
    const Case cases[] = {
        {"yes", kYes, OutcomeKind::kSucceeded, "", "Write ROM parameters is successful.", 5},
        {"no",
         {false, ""},
         OutcomeKind::kCancelled,
         "Write ROM parameters cancelled.",
         "Write ROM parameters cancelled.",
         2},
        {"no terminal",
         {false, "Run it on a terminal, or add --yes."},
         OutcomeKind::kRefused,
         "Run it on a terminal, or add --yes.",
         "Write ROM parameters failed.",  // a rule refused it; nobody cancelled
         2},
    };
    for (const Case& c : cases) {
        for (const Command command : {Command::kWriteRom, Command::kRestoreRom}) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            rig.asker.Answer(QuestionId::kRomPreview, c.reply);
            rig.Show();
            rig.ScriptWholeWrite(command);

            const SessionWrite result = rig.Run(command);

            // The preview is asked exactly once, whatever the answer.
            EXPECT_EQ(rig.QuestionIds(), std::vector<QuestionId>{QuestionId::kRomPreview});
            EXPECT_EQ(result.outcome.kind, c.kind);
            EXPECT_EQ(result.outcome.reason, c.reason);
            EXPECT_EQ(Text(result.status), c.status);
            EXPECT_EQ(rig.line.Sent().size(), c.frames);
            // Five frames on a Yes: three reads, the ROM frame and the read-back.
            EXPECT_EQ(rig.WriteFrames(), c.reply.yes ? 1U : 0U);
        }
    }
}

TEST(SessionSafety, AFailedBackupStopsOnlyTheRomWithoutAYes) {
    const std::string kFailed = "The parameter set could not be backed up: disk full";
    struct Case {
        Command command;
        std::optional<Reply> withoutBackup;  // the answer to kRomWithoutBackup
        OutcomeKind kind;
        std::string reason;
        std::vector<QuestionId> questions;
        std::vector<std::pair<NoticeId, std::string>> notices;
        bool written;
    };
    // A working-memory write goes on after a failed backup and leaves a notice. A ROM write first
    // asks kRomWithoutBackup, and only a Yes there leads on to the preview.
    const Case cases[] = {
        {Command::kWrite,
         std::nullopt,
         OutcomeKind::kSucceeded,
         "",
         {},
         {{NoticeId::kBackupFailed, kFailed}},
         true},
        {Command::kWriteRom,
         kYes,
         OutcomeKind::kSucceeded,
         "",
         {QuestionId::kRomWithoutBackup, QuestionId::kRomPreview},
         {},
         true},
        {Command::kWriteRom,
         Reply{false, ""},
         OutcomeKind::kCancelled,
         "Write ROM parameters cancelled.",
         {QuestionId::kRomWithoutBackup},
         {},
         false},
        {Command::kWriteRom,
         Reply{false, "add --no-backup"},
         OutcomeKind::kRefused,
         kFailed + "\nadd --no-backup",
         {QuestionId::kRomWithoutBackup},
         {{NoticeId::kRefused, kFailed + "\nadd --no-backup"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.command)) + ", " + c.reason);
        Rig rig;
        // Every save fails with this text, which appears after the colon in kFailed.
        rig.backups.failWith = "disk full";
        if (c.withoutBackup) {
            rig.asker.Answer(QuestionId::kRomWithoutBackup, *c.withoutBackup);
        }
        rig.Show();
        rig.ScriptWholeWrite(c.command);

        const SessionWrite result = rig.Run(c.command);

        EXPECT_EQ(result.outcome.kind, c.kind);
        // For a refusal, the reason joins the failure and the refusal text with a newline, and the
        // same text goes out as the one notice.
        EXPECT_EQ(result.outcome.reason, c.reason);
        EXPECT_EQ(rig.QuestionIds(), c.questions);
        EXPECT_EQ(rig.Notices(), c.notices);
        // No backup path is reported when the backup failed, whatever the answer.
        EXPECT_EQ(result.report.backupPath, "");
        const std::vector<Bytes> notWritten = {kReadCommand, kReadCommand};
        // Without a write, only Show's read and the fresh read went out.
        EXPECT_EQ(rig.Frames(), c.written ? WholeWriteFrames(c.command, kWritten) : notWritten);
        if (IsRom(c.command)) {
            ASSERT_FALSE(rig.asker.Questions().empty());
            // The first question opens with the failure text before asking to go on.
            EXPECT_EQ(rig.asker.Questions()[0].text,
                      kFailed + "\nWrite into the detector's ROM without a backup?");
        }
    }
}

TEST(SessionSafety, AMissingRomAcknowledgementStillReadsBack) {
    const char* kNotAcknowledged =
        "The detector did not acknowledge the ROM write. Its working memory holds the "
        "parameters written; whether its ROM does is unknown.";
    struct Case {
        ExchangeResult ack;
        ParameterBlock readBack;
        OutcomeKind kind;
        const char* reason;
        const char* status;
        std::size_t frames;
        std::optional<bool> verified;
        std::vector<NoticeId> notices;
    };
    // A missing acknowledgement still leads to the read-back, and the outcome depends on what it
    // finds. The written set gives kNoAnswer with verified true; the old set gives kVerifyDiffers.
    // kNotSent and kConnectionLost get no read-back: four frames and verified nullopt.
    const Case cases[] = {
        {ExchangeResult::kAnswered,
         kWritten,
         OutcomeKind::kSucceeded,
         "",
         "Write ROM parameters is successful.",
         5,
         true,
         {}},
        {ExchangeResult::kNoAnswer,
         kWritten,
         OutcomeKind::kNoAnswer,
         kNotAcknowledged,
         "Write ROM parameters failed.",
         5,
         true,
         {NoticeId::kRomNotAcknowledged}},
        {ExchangeResult::kNoAnswer,
         kShown,
         OutcomeKind::kVerifyDiffers,
         "The parameter set read back differs from the one written:\n"
         "Time Span: written 1800 ms, read back 2500 ms",
         "Write ROM parameters failed.",
         5,
         false,
         {NoticeId::kReadBackDiffers}},
        {ExchangeResult::kNotSent,
         kWritten,
         OutcomeKind::kWriteFailed,
         "Write ROM parameters failed.",
         "Write ROM parameters failed.",
         4,
         std::nullopt,
         {}},
        {ExchangeResult::kConnectionLost,
         kWritten,
         OutcomeKind::kConnectionLost,
         "The connection to the detector was lost.",
         "Write ROM parameters failed.",
         4,
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.ack)) + ": " + c.reason);
        Rig rig;
        rig.Show();
        rig.ThenFreshRead(Command::kWriteRom, Answered(kShown));
        // The ROM frame's own exchange ends with c.ack.
        rig.line.Then(Ending(c.ack));
        rig.line.Then(Answered(c.readBack));

        const SessionWrite result = rig.Run(Command::kWriteRom);

        EXPECT_EQ(result.outcome.kind, c.kind);
        EXPECT_EQ(result.outcome.reason, c.reason);
        EXPECT_EQ(Text(result.status), c.status);
        EXPECT_EQ(rig.line.Sent().size(), c.frames);
        EXPECT_EQ(result.report.verified, c.verified);
        // romAcknowledged holds only when the ROM frame was answered.
        EXPECT_EQ(result.report.romAcknowledged, c.ack == ExchangeResult::kAnswered);
        EXPECT_EQ(rig.NoticeIds(), c.notices);
    }
}

// --- Verification ----------------------------------------------------------------------

TEST(SessionSafety, SuccessOnlyWhenTheReadBackEqualsWhatWasWritten) {
    struct Case {
        const char* name;
        LineStep readBack;
        OutcomeKind kind;
        const char* reason;
        std::optional<bool> verified;
        std::vector<std::string> differences;
        std::vector<NoticeId> notices;
    };
    // Bytes 50, 51, 75 and 77 are the ones the frame zeros, so their read-back values are not
    // compared. Time Span read back as 0x09C4 = 2500 is. A missing read-back gives verified false,
    // not nullopt.
    const Case cases[] = {
        // The detector keeps its own bytes where the frame carries zeros.
        {"equal but for bytes 50, 51, 75, 77",
         Answered(WithBytes(kWritten, {{50, 0xBE}, {51, 0xEF}, {75, 0xB2}, {77, 0xB4}})),
         OutcomeKind::kSucceeded,
         "",
         true,
         {},
         {}},
        {"Time Span differs",
         Answered(WithBytes(kWritten, {{38, 0xC4}, {39, 0x09}})),
         OutcomeKind::kVerifyDiffers,
         "The parameter set read back differs from the one written:\n"
         "Time Span: written 1800 ms, read back 2500 ms",
         false,
         {"Time Span: written 1800 ms, read back 2500 ms"},
         {NoticeId::kReadBackDiffers}},
        {"no read-back",
         Ending(ExchangeResult::kNoAnswer),
         OutcomeKind::kNoAnswer,
         "The parameter set could not be read back to verify the write.",
         false,
         {},
         {NoticeId::kReadBackMissing}},
        {"connection lost in the read-back",
         Ending(ExchangeResult::kConnectionLost),
         OutcomeKind::kConnectionLost,
         "The connection to the detector was lost.",
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        for (const Command command : kWriteCommands) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            rig.Show();
            rig.ThenFreshRead(command, Answered(kShown));
            rig.line.Then(Done());
            rig.line.Then(c.readBack);

            const SessionWrite result = rig.Run(command);

            EXPECT_EQ(result.outcome.kind, c.kind);
            EXPECT_EQ(result.outcome.reason, c.reason);
            EXPECT_EQ(result.report.verified, c.verified);
            EXPECT_EQ(result.report.DifferenceTexts(), c.differences);
            // Every outcome but success reports the failed status of its kind.
            EXPECT_EQ(Text(result.status), c.kind == OutcomeKind::kSucceeded
                                               ? StatusOf(command).succeeded
                                               : StatusOf(command).failed);
            EXPECT_EQ(rig.NoticeIds(), c.notices);
        }
    }
}

// --- Restore ---------------------------------------------------------------------------

TEST(SessionSafety, RestoreKeepsTheConnectedSerialNumberAndTakesAnotherDetectorsBackupOnlyOnYes) {
    const std::string kWhose =
        "The backup belongs to the detector KX23110500099, not to the connected detector "
        "KX23110500017.";
    // Offsets 125 and 126 are the last two serial bytes, so this backup names KX23110500099.
    const ParameterBlock otherDetector = WithBytes(kRestoredBackup, {{125, '9'}, {126, '9'}});
    struct Case {
        const char* name;
        ParameterBlock backup;
        std::optional<Reply> reply;  // to kOtherDetectorBackup
        bool written;
        std::string refusal;
        std::vector<QuestionId> questions;
        // What should go out. By default this is kWritten, which holds the connected detector's
        // serial.
        ParameterBlock sent = kWritten;
    };
    // In the product-code row, the backup's product code 11 (0x0B) goes out as it is, while the
    // serial bytes come from the connected detector.
    const Case cases[] = {
        {"this detector's", kRestoredBackup, std::nullopt, true, "", {}},
        // Saved before a write from the factory profile, which sends product
        // code 11: the serial number alone says whose backup it is.
        {"this detector's, another product code",
         WithBytes(kRestoredBackup, {{1, 0x0B}}),
         std::nullopt,
         true,
         "",
         {},
         WithBytes(kWritten, {{1, 0x0B}})},
        {"another detector's, Yes",
         otherDetector,
         kYes,
         true,
         "",
         {QuestionId::kOtherDetectorBackup}},
        {"another detector's, No",
         otherDetector,
         Reply{false, ""},
         false,
         kWhose,
         {QuestionId::kOtherDetectorBackup}},
        {"another detector's, no terminal",
         otherDetector,
         Reply{false, "Add --other-detector."},
         false,
         kWhose + "\nAdd --other-detector.",
         {QuestionId::kOtherDetectorBackup}},
    };
    for (const Case& c : cases) {
        for (const Command command : {Command::kRestore, Command::kRestoreRom}) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            if (c.reply) {
                rig.asker.Answer(QuestionId::kOtherDetectorBackup, *c.reply);
            }
            rig.Show();
            rig.ScriptWholeWrite(command, kShown, c.sent);

            const SessionWrite result = rig.Run(command, c.backup);

            if (c.reply) {
                // The question opens with whose backup it is.
                EXPECT_EQ(rig.asker.Questions()[0].text,
                          kWhose + "\nWrite another detector's backup into this one?");
            }
            if (c.written) {
                // kWritten carries the connected detector's serial number.
                EXPECT_EQ(rig.Frames(), WholeWriteFrames(command, c.sent));
                EXPECT_EQ(result.outcome.kind, OutcomeKind::kSucceeded) << result.outcome.reason;
                std::vector<QuestionId> questions = c.questions;
                // For the ROM, the preview follows the other-detector question.
                if (IsRom(command)) {
                    questions.push_back(QuestionId::kRomPreview);
                }
                EXPECT_EQ(rig.QuestionIds(), questions);
                continue;
            }
            // A No with refusal text adds that text on a new line after kWhose.
            ExpectStopped(rig, result, OutcomeKind::kRefused, c.refusal, NoticeId::kRefused,
                          c.questions);
        }
    }
}

TEST(SessionSafety, RestoreRefusesValuesTheDetectorMustNotGet) {
    const char* kPga = "PGA Parameter is error!";
    const char* kExpWindow = "The input value of Exp Window should greater than 5000";
    struct Case {
        const char* name;
        ParameterBlock backup;
        const char* refusal;  // null: written
    };
    // PGA sits at offsets 48 and 49, low byte first: 200, 8 and 256 (0x00, 0x01) are refused, 7
    // passes. The exposure window sits at 72 and 73: 0x1387 = 4999 is refused, 0x1388 = 5000
    // passes.
    const Case cases[] = {
        {"PGA 200", WithBytes(kRestoredBackup, {{48, 200}, {49, 0}}), kPga},
        {"PGA 8", WithBytes(kRestoredBackup, {{48, 8}, {49, 0}}), kPga},
        {"PGA 256", WithBytes(kRestoredBackup, {{48, 0}, {49, 1}}), kPga},
        {"PGA 7", WithBytes(kRestoredBackup, {{48, 7}, {49, 0}}), nullptr},
        {"exposure window 100", WithBytes(kRestoredBackup, {{72, 100}, {73, 0}}), kExpWindow},
        {"exposure window 4999", WithBytes(kRestoredBackup, {{72, 0x87}, {73, 0x13}}), kExpWindow},
        {"exposure window 5000", WithBytes(kRestoredBackup, {{72, 0x88}, {73, 0x13}}), nullptr},
    };
    for (const Case& c : cases) {
        for (const Command command : {Command::kRestore, Command::kRestoreRom}) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            rig.Show();
            rig.ScriptWholeWrite(command);

            const SessionWrite result = rig.Run(command, c.backup);

            if (c.refusal == nullptr) {
                EXPECT_EQ(rig.WriteFrames(), 1U);
                // A passing value raises no input-check notice at all.
                for (const Notice& notice : rig.asker.Notices()) {
                    EXPECT_NE(notice.id, NoticeId::kInputCheck) << notice.text;
                }
                continue;
            }
            // A refused value ends as kFailed, with the check's message as both reason and notice.
            ExpectStopped(rig, result, OutcomeKind::kFailed, c.refusal, NoticeId::kInputCheck);
        }
    }
}

// --- Dry run ---------------------------------------------------------------------------

TEST(SessionSafety, DryRunStopsBeforeTheFirstWriteFrame) {
    for (const Command command : kAllCommands) {
        SCOPED_TRACE(NameOf(command));
        Rig rig;
        rig.Show();
        rig.session.SetDryRun(true);
        rig.ScriptWholeWrite(command);

        const SessionWrite result = rig.Run(command);

        EXPECT_EQ(result.outcome.kind, OutcomeKind::kSucceeded) << result.outcome.reason;
        EXPECT_TRUE(result.report.dryRun);
        EXPECT_EQ(result.status, nullptr);
        ASSERT_EQ(result.report.changes.size(), 1U);
        // Shown and fresh read agree here, so the change runs from 2500 to 1800.
        EXPECT_EQ(result.report.changes[0].Line(), "Time Span: 2500 \u2192 1800 ms");
        // Dry run stops after the fresh read: no ROM re-read, no backup, no preview and a null
        // status.
        EXPECT_EQ(rig.Frames(), (std::vector<Bytes>{kReadCommand, kReadCommand}));
        EXPECT_TRUE(rig.backups.Saved().empty());
        EXPECT_TRUE(rig.asker.Questions().empty());
        EXPECT_EQ(result.report.verified, std::nullopt);
    }
}

// --- Stop requests ---------------------------------------------------------------------

TEST(SessionSafety, AStopRequestStartsNoNewFrameButLetsOneBegunFinish) {
    struct Case {
        const char* name;
        std::function<void(Rig&, Command)> script;  // after the set was shown
        std::vector<Bytes> frames;                  // besides the read that showed it
    };
    // A fresh read answered with the shown set, with or without a stop raised while it runs.
    const auto fresh = [](bool stopDuring) {
        LineStep step = Answered(kShown);
        step.stopDuring = stopDuring;
        return step;
    };
    // A stop before the write lets nothing out beyond Show's read. A stop during the fresh read
    // lets that read finish. A stop during the write frame lets the frame finish, but no read-back
    // follows.
    const Case cases[] = {
        {"before the write",
         [&](Rig& rig, Command command) {
             rig.line.RequestStop();
             rig.ScriptWholeWrite(command);
         },
         {}},
        {"during the fresh read",
         [&](Rig& rig, Command command) {
             rig.ThenFreshRead(command, fresh(true));
             rig.line.Then(Done());
             rig.line.Then(Answered(kWritten));
         },
         {kReadCommand}},
        {"during the write frame",
         [&](Rig& rig, Command command) {
             rig.ThenFreshRead(command, fresh(false));
             LineStep write = Done();
             write.stopDuring = true;
             rig.line.Then(write);
             rig.line.Then(Answered(kWritten));
         },
         {kReadCommand, Bytes{}}},  // the empty frame stands for the write frame
    };
    for (const Case& c : cases) {
        for (const Command command : kWriteCommands) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(command));
            Rig rig;
            rig.Show();
            c.script(rig, command);

            const SessionWrite result = rig.Run(command);

            std::vector<Bytes> frames = {kReadCommand};
            for (const Bytes& frame : c.frames) {
                // For the ROM, the read after the preview comes before the write frame.
                if (frame.empty() && IsRom(command)) {
                    frames.push_back(kReadCommand);  // the ROM's read after the answer
                }
                frames.push_back(frame.empty() ? WriteFrameOf(command, kWritten) : frame);
            }
            EXPECT_EQ(rig.Frames(), frames);
            EXPECT_EQ(result.outcome.kind, OutcomeKind::kInterrupted);
            // No read-back took place, so nothing was verified either way.
            EXPECT_EQ(result.report.verified, std::nullopt);
        }
    }

    // A read, too, starts nothing once the stop is requested.
    Rig rig;
    // The stop is requested before the read is even scripted.
    rig.line.RequestStop();
    rig.line.Then(Answered(kShown));
    EXPECT_EQ(rig.session.Read().outcome.kind, OutcomeKind::kInterrupted);
    EXPECT_TRUE(rig.line.Sent().empty());
    // A read that never started leaves nothing shown.
    EXPECT_EQ(rig.session.Shown(), std::nullopt);
}

}  // namespace
}  // namespace kelm9d::testing
