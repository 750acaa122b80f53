// The window's writes against a detector that puts on the line what a real
// one, or a real cable, can: another long answer ahead of each read's own, a
// second detector after the first was read, late answers and repeated ones.
// Each test shows that nothing but the read's own answer of the detector on
// the line is backed up, compared with or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"
#include "backup/backup_store.h"
#include "tests/e2e/window_on_sim.h"
#include "tests/link/poll_until.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using namespace idc;
using testing::Bytes;
using testing::Hex;
using testing::kDetectorBlock;
using testing::kReadFrame;
using testing::kWriteAfterStart;
using testing::MessageTexts;
using testing::RomFrameOf;
using testing::ToBytes;

// The read's answer carrying `block`: 55 03 80, the block, its exclusive OR, AA.
Bytes ReadAnswerOf(const ParameterBlock& block) {
    Bytes answer = {0x55, 0x03, 0x80};
    std::uint8_t check = 0;
    for (const std::uint8_t byte : block) {
        answer.push_back(byte);
        check = static_cast<std::uint8_t>(check ^ byte);
    }
    answer.push_back(check);
    answer.push_back(0xAA);
    return answer;
}

// Another detector: its own serial number (QX… for KX…) and Time Span 2000.
ParameterBlock OtherDetector() {
    ParameterBlock block = kDetectorBlock;
    block[114] = 'Q';
    block[38] = 0xD0;
    block[39] = 0x07;
    return block;
}

struct LogLine {
    std::string tag;
    std::string hex;
};

// The simulator's log in order: "<seconds> <tag> <hex bytes>".
std::vector<LogLine> LogLines(const std::string& path) {
    std::vector<LogLine> lines;
    std::ifstream log(path);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string time;
        LogLine entry;
        fields >> time >> entry.tag;
        std::getline(fields >> std::ws, entry.hex);
        lines.push_back(entry);
    }
    return lines;
}

class SessionFaults : public testing::WindowOnSimulator {
  protected:
    // The detector at the line rate (960 bytes a second), as a real one.
    void StartPaced(sim::SimOptions options) {
        options.initialBlock = kDetectorBlock;
        options.logFile = LogPath();
        ASSERT_NO_FATAL_FAILURE(StartDetectorWith(std::move(options)));
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        ASSERT_TRUE(Click(kStart));
        ASSERT_EQ(Status(), "Read parameters is successful.");
    }

    std::size_t BackupCount() const {
        std::error_code ignored;
        const std::filesystem::directory_iterator files(folder_ / "backups", ignored);
        return static_cast<std::size_t>(std::distance(begin(files), end(files)));
    }

    std::string SaveBackupFile(const std::string& name, const ParameterBlock& block) {
        const std::string path = folder_ / name;
        EXPECT_EQ(WriteNewFileAtomically(path, FormatBackup({block, "t", "p", "v"})).error, "");
        return path;
    }
};

// A long answer of another code ahead of each read's own, both at the line
// rate: Start shows the detector's set, and the backup, the ROM frame and
// the read-back all go by the read's own answer.
TEST_F(SessionFaults, AnotherLongAnswerAheadOfEveryReadIsNeverTakenForTheSet) {
    sim::SimOptions options;
    options.behaviour.preAnswerCode = 0xE5;
    options.behaviour.burnTime = 20ms;
    ASSERT_NO_FATAL_FAILURE(StartPaced(options));
    EXPECT_EQ(Text(kSerial), "KX23110500017");
    EXPECT_EQ(sim_->Counters().answersSent, 2U) << "the other answer went out first";

    ASSERT_TRUE(Click(kWriteRom));
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded) << dlg_->LastOutcome().reason;
    EXPECT_EQ(Status(), "Write ROM parameters is successful.");
    const WriteReport& report = dlg_->LastWriteReport();
    EXPECT_EQ(report.verified, std::optional<bool>(true));
    const BackupRead backup = LoadBackup(report.backupPath);
    ASSERT_TRUE(backup.backup) << backup.error;
    EXPECT_EQ(Hex(ToBytes(backup.backup->block)), Hex(ToBytes(kDetectorBlock)));
    // Start's read, the fresh read, the read after the preview's Yes, the
    // ROM frame with the detector's own serial number and date, the
    // read-back.
    const std::vector<Bytes> frames = Received(5);
    ASSERT_EQ(frames.size(), 5U);
    EXPECT_EQ(Hex(frames[3]), Hex(RomFrameOf(kWriteAfterStart)));
    EXPECT_EQ(Hex(frames[4]), Hex(kReadFrame));
}

// The cable moved to another detector after Start: every write reads afresh,
// finds another serial number and sends nothing. A Read shows the new one,
// and then it may be written.
TEST_F(SessionFaults, ADetectorSwappedAfterStartIsRefusedEveryWrite) {
    sim::SimOptions options;
    options.swapAfterReads = 1;
    options.swapBlock = OtherDetector();
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    ASSERT_TRUE(sim_->Counters().swapped);
    const std::string backup = folder_ / "first.k9backup";
    dlg_->BackupToFile(backup);  // the first detector's set, as Start showed it
    ASSERT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded);
    host_.ClearRecord();

    const std::string refusal = "The detector on " + sim_->SlavePath() +
                                " is not the one whose parameters are shown (serial number "
                                "KX23110500017, now QX23110500017). Read it first.";
    const struct {
        const char* name;
        std::function<void()> write;
        const char* status;
    } cases[] = {
        {"write", [&] { Click(kWrite); }, "Write parameters failed."},
        {"write-rom", [&] { Click(kWriteRom); }, "Write ROM parameters failed."},
        {"restore-rom", [&] { dlg_->RestoreFromFile(backup, ParamWriteMode::Rom); },
         "Write ROM parameters failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kRefused);
        EXPECT_EQ(dlg_->LastOutcome().reason, refusal);
        ASSERT_FALSE(MessageTexts(host_).empty());
        EXPECT_EQ(MessageTexts(host_).back(), refusal);
        EXPECT_EQ(Status(), c.status);
    }
    // Start's read and one fresh read for each write: nothing else.
    EXPECT_EQ(Received(4), std::vector<Bytes>(4, kReadFrame));
    EXPECT_EQ(Hex(ToBytes(sim_->Rom())), Hex(ToBytes(OtherDetector())));
    EXPECT_EQ(Hex(ToBytes(sim_->WorkingMemory())), Hex(ToBytes(OtherDetector())));
    EXPECT_EQ(BackupCount(), 0U);

    ASSERT_TRUE(Click(kRead));
    EXPECT_EQ(Text(kSerial), "QX23110500017");
    ASSERT_TRUE(Click(kWrite));
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded) << dlg_->LastOutcome().reason;
}

// A backup edited by hand, its check made to fit again: its values meet the
// same checks as the window's own before anything goes out.
TEST_F(SessionFaults, ARestoredBackupMeetsTheWritesInputChecks) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ParameterBlock pga = kDetectorBlock;
    pga[48] = 200;  // FGA 200
    ParameterBlock expWindow = kDetectorBlock;
    expWindow[72] = 100;  // EXP Window 100
    expWindow[73] = 0;
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {SaveBackupFile("pga.k9backup", pga), "PGA Parameter is error!"},
        {SaveBackupFile("exp.k9backup", expWindow),
         "The input value of Exp Window should greater than 5000"},
    };
    const std::uint64_t frames = sim_->Counters().framesReceived;
    for (const auto& c : cases) {
        for (const ParamWriteMode mode : {ParamWriteMode::WorkingMemory, ParamWriteMode::Rom}) {
            SCOPED_TRACE(c.path + (mode == ParamWriteMode::Rom ? " into ROM" : ""));
            host_.ClearRecord();
            dlg_->RestoreFromFile(c.path, mode);
            EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kFailed);
            EXPECT_EQ(MessageTexts(host_), std::vector<std::string>{c.message});
        }
    }
    EXPECT_EQ(sim_->Counters().framesReceived, frames) << "a frame went out";
    EXPECT_EQ(Hex(ToBytes(sim_->Rom())), Hex(ToBytes(kDetectorBlock)));
}

// The acknowledgement comes 5.8 s after the ROM frame, past the 5.6 s the
// window waits: the set is read back all the same, and the outcome says what
// is known and what is not. The one test here that waits that long.
TEST_F(SessionFaults, ALateRomAcknowledgementIsReadBackAndLeavesTheRomUnknown) {
    sim::SimOptions options;
    options.behaviour.burnTime = 5800ms;
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    host_.ClearRecord();
    ASSERT_TRUE(Click(kWriteRom));
    constexpr const char* kUnknown =
        "The detector did not acknowledge the ROM write. Its working memory holds the "
        "parameters written; whether its ROM does is unknown.";
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kNoAnswer);
    EXPECT_EQ(dlg_->LastOutcome().reason, kUnknown);
    ASSERT_EQ(MessageTexts(host_).size(), 2U);  // the ROM preview, then this
    EXPECT_EQ(MessageTexts(host_)[1], kUnknown);
    EXPECT_EQ(Status(), "Write ROM parameters failed.");
    EXPECT_EQ(dlg_->LastWriteReport().verified, std::optional<bool>(true));
    // Start's read, the fresh read, the read after the preview's Yes, the
    // ROM frame and the read-back, all answered but the ROM frame: its
    // acknowledgement is still to come.
    const std::vector<Bytes> frames = Received(5);
    ASSERT_EQ(frames.size(), 5U);
    EXPECT_EQ(Hex(frames[4]), Hex(kReadFrame));
    EXPECT_EQ(sim_->Counters().answersSent, 4U);

    // When it comes, nobody takes it for anything.
    ASSERT_TRUE(
        sim_->WaitFor([](const sim::SimCounters& c) { return c.answersSent >= 5; }, kDeadline));
    ASSERT_TRUE(Click(kRead));
    EXPECT_EQ(Status(), "Read parameters is successful.");
    EXPECT_EQ(sim_->Counters().romWrites, 1U);
    EXPECT_EQ(Hex(ToBytes(sim_->Rom())), Hex(ToBytes(sim_->WorkingMemory())));
}

// The READ-board version answer comes 700 ms late, past its 500 ms, and
// the detector never acknowledges the ROM write. The late answer has the
// acknowledgement's code and shape and arrives while the acknowledgement is
// awaited: it is taken for the version answer it is, and the ROM write is
// not reported as acknowledged.
TEST_F(SessionFaults, ALateVersionAnswerIsNeverTheRomAcknowledgement) {
    sim::SimOptions options;
    options.behaviour.queryLatency = 700ms;
    options.behaviour.romAck = false;
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    ASSERT_TRUE(Click(kQueryReadBoardVersion));
    ASSERT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kNoAnswer);
    const std::uint64_t answered = sim_->Counters().answersSent;
    host_.ClearRecord();
    ASSERT_TRUE(Click(kWriteRom));
    ASSERT_GT(sim_->Counters().answersSent, answered + 1)
        << "the late version answer came during the write";
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kNoAnswer);
    EXPECT_EQ(dlg_->LastOutcome().reason,
              "The detector did not acknowledge the ROM write. Its working memory holds the "
              "parameters written; whether its ROM does is unknown.");
    EXPECT_EQ(Status(), "Write ROM parameters failed.");
    EXPECT_FALSE(dlg_->LastWriteReport().romAcknowledged);
}

// After Write the working memory holds the profile, the ROM still the old
// set: the preview shows no change and says what it compared with.
TEST_F(SessionFaults, TheRomPreviewSaysItComparesWithWorkingMemory) {
    sim::SimOptions options;
    options.behaviour.burnTime = 20ms;
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    ASSERT_TRUE(Click(kWrite));
    ASSERT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded);
    ASSERT_NE(Hex(ToBytes(sim_->Rom())), Hex(ToBytes(sim_->WorkingMemory())));
    host_.ClearRecord();
    host_.SetYesNoAnswer(kIdNo);
    ASSERT_TRUE(Click(kWriteRom));
    ASSERT_EQ(MessageTexts(host_).size(), 1U);
    const std::string box = MessageTexts(host_)[0];
    const std::string expected =
        "Write these parameters into the detector's ROM?\n"
        "(no field changes)\n"
        "Compared with the detector's working memory: its ROM cannot be read without a "
        "reset.\n"
        "Serial number kept: KX23110500017\n"
        "Backup: " +
        dlg_->LastWriteReport().backupPath + "\n";
    EXPECT_EQ(box.substr(0, expected.size()), expected);
    // Then the last entry of this detector's service history: the Write.
    const std::string last = box.substr(std::min(expected.size(), box.size()));
    EXPECT_EQ(last.rfind("Last service: ", 0), 0U) << last;
    EXPECT_NE(last.find(" UTC, write, verified."), std::string::npos) << last;
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kCancelled);
}

// Every answer comes twice, the copy 450 ms after the first left. At the
// line rate (960 bytes a second, 2 ms before the first byte) the fresh
// read's answer has left at about 140 ms; the write frame follows at once,
// the 500 ms pause after it puts the read-back's command at about 640 ms
// plus whatever the program took (the backup among it). The copy of the
// fresh read's answer leaves from about 590 to 729 ms: it begins at least
// 50 ms before the command and ends after it unless the program took more
// than 88 ms, so it straddles the command either way. It is the set before
// the write: taken as the read-back, it would differ from what was written.
TEST_F(SessionFaults, ACopyOfAnEarlierAnswerEndingAfterTheReadBacksCommandIsNotTheReadBack) {
    sim::SimOptions options;
    options.behaviour.duplicateAfter = 450ms;
    ASSERT_NO_FATAL_FAILURE(StartPaced(options));
    // Start's answer and its copy are both taken in before the write begins.
    ASSERT_TRUE(port_->WaitForParameterAnswerAfter(1, kDeadline));
    ASSERT_TRUE(Click(kWrite));
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded) << dlg_->LastOutcome().reason;
    EXPECT_EQ(dlg_->LastWriteReport().verified, std::optional<bool>(true));
    EXPECT_EQ(Status(), "Write parameters is successful.");

    // What the test rests on: after the read-back's command, the copy of
    // the fresh read's answer ends first, then the read-back's own. The
    // simulator logs an answer once it has left, which may be a moment after
    // the program took it in.
    const std::string readCommand = Hex(kReadFrame);
    const std::string before = Hex(ReadAnswerOf(kDetectorBlock));
    std::vector<std::string> afterReadBack;
    int reads = 0;
    static_cast<void>(testing::PollUntil(
        [&] {
            afterReadBack.clear();
            reads = 0;
            for (const LogLine& line : LogLines(LogPath())) {
                if (line.tag == "rx" && line.hex == readCommand) {
                    ++reads;
                } else if (reads == 3 && line.tag == "tx" && line.hex.size() == before.size()) {
                    afterReadBack.push_back(line.hex);
                }
            }
            return afterReadBack.size() >= 2;
        },
        kDeadline));
    ASSERT_EQ(reads, 3) << "Start's read, the fresh read, the read-back";
    ASSERT_GE(afterReadBack.size(), 2U);
    EXPECT_EQ(afterReadBack[0], before) << "the copy did not straddle the read-back's command";
    EXPECT_EQ(afterReadBack[1], Hex(ReadAnswerOf(sim_->WorkingMemory())));
}

}  // namespace
}  // namespace kelm9d
