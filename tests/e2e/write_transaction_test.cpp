// Writes as transactions, end to end against the simulated detector: what
// may be written at all, the backup before, the ROM preview and its Cancel,
// the read-back after, and restoring a backup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "backup/backup_file.h"
#include "backup/backup_store.h"
#include "link/frames.h"
#include "tests/e2e/window_on_sim.h"
#include "tests/link/poll_until.h"
#include "ui/window_texts.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using namespace idc;
using testing::BlockOf;
using testing::Bytes;
using testing::Hex;
using testing::kDetectorBlock;
using testing::kReadFrame;
using testing::kWriteAfterStart;
using testing::MessageTexts;
using testing::ToBytes;

// What a block looks like once it has been through a write frame: the four
// bytes the frame never carries are zero.
Bytes AsWritten(const ParameterBlock& block) {
    Bytes bytes = ToBytes(block);
    for (const std::size_t unsent : {50U, 51U, 75U, 77U}) {
        bytes[unsent] = 0;
    }
    return bytes;
}

class WriteTransaction : public testing::WindowOnSimulator {
  protected:
    std::vector<std::string> BackupFiles() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder_ / "backups", ignored)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// The detector answers Start's read after the read has given up. The late
// answer must not let either write go out with the empty record that
// Start showed.
TEST_F(WriteTransaction, AnAnswerAfterTheReadsDeadlineDoesNotLetAWriteOut) {
    sim::SimOptions options;
    options.initialBlock = kDetectorBlock;
    options.logFile = LogPath();
    options.behaviour.latency = 700ms;  // paced, at the line rate
    ASSERT_NO_FATAL_FAILURE(StartDetectorWith(options));
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(Click(kStart));
    EXPECT_EQ(Status(), text::kReadFailed);
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kNoAnswer);
    ASSERT_TRUE(Click(kQueryTemperature));  // the late answer lands meanwhile
    ASSERT_TRUE(sim_->WaitFor([](const sim::SimCounters& c) { return c.answersSent >= 2; }, 5s));

    for (const int write : {kWrite, kWriteRom}) {
        ASSERT_TRUE(Click(write));
        EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kRefused) << "button " << write;
    }
    EXPECT_EQ(Status(), text::kWriteRomFailed);
    EXPECT_EQ(Received(2).size(), 2U) << "only the read and the temperature query went out";
    EXPECT_EQ(Hex(ToBytes(sim_->Rom())), Hex(ToBytes(kDetectorBlock)));

    // Once a Read has shown an answer in time, a write may go out.
    sim::SimBehaviour prompt = sim_->Behaviour();
    prompt.latency = 2ms;
    sim_->SetBehaviour(prompt);
    ASSERT_TRUE(Click(kRead));
    ASSERT_EQ(Status(), text::kReadSucceeded);
    ASSERT_TRUE(Click(kWrite));
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded);
    // Start's read, the query, the Read, the write's fresh read, the write.
    EXPECT_EQ(Hex(Received(5)[4]), Hex(ToBytes(kWriteAfterStart)));
}

// A parameter answer decoded after the window has shown its record (here a
// read the window did not make, answered with other values) must not slip
// into the next write: the frame carries what the window showed.
TEST_F(WriteTransaction, AnAnswerDecodedAfterShowingDoesNotReplaceWhatAWriteSends) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ParameterBlock other = kDetectorBlock;
    other[0] = 0x5A;  // cfgType: no control feeds it, a write sends it as it stands
    std::uint32_t written = 0;
    const WriteFrame otherWrite = BuildWriteFrame(ParamWriteMode::WorkingMemory, other);
    ASSERT_TRUE(port_->WriteBytes(otherWrite, written));
    const auto poll = [](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return testing::PollUntil(done, timeout);
    };
    const CDetectorPort::ParameterRead stray = port_->ReadParameters(poll, kDeadline);
    ASSERT_EQ(stray.result, CDetectorPort::Exchange::kAnswered);
    ASSERT_EQ(Hex(ToBytes(stray.block)), Hex(ToBytes(other)));
    ASSERT_EQ(Text(kSerial), testing::kDetectorSerial) << "the window still shows its own";

    ASSERT_TRUE(Click(kWrite));
    // Start's read, the other write, its read, the write's fresh read, the
    // window's write, its read-back.
    const std::vector<Bytes> frames = Received(6);
    ASSERT_EQ(frames.size(), 6U);
    EXPECT_EQ(Hex(frames[4]), Hex(ToBytes(kWriteAfterStart)));
    // The slot the other write changed shows as a change the write makes.
    const std::vector<FieldChange>& changes = dlg_->LastWriteReport().changes;
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().Line(), "cfgType: 90 \u2192 7");
}

TEST_F(WriteTransaction, EveryWriteIsBackedUpOnceForEachDistinctSet) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(Click(kWrite));
    const std::string first = dlg_->LastWriteReport().backupPath;
    ASSERT_FALSE(first.empty());
    const BackupRead read = LoadBackup(first);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(Hex(ToBytes(read.backup->block)), Hex(ToBytes(kDetectorBlock)));
    EXPECT_EQ(read.backup->port, sim_->SlavePath());

    // The detector now holds the profile: a second set, a second file. The
    // same set again makes none.
    ASSERT_TRUE(Click(kWrite));
    const std::string second = dlg_->LastWriteReport().backupPath;
    EXPECT_NE(second, first);
    ASSERT_TRUE(Click(kWrite));
    EXPECT_EQ(dlg_->LastWriteReport().backupPath, second);
    EXPECT_EQ(BackupFiles().size(), 2U);
}

TEST_F(WriteTransaction, NoToTheRomPreviewSendsAndChangesNothing) {
    sim::SimOptions options;
    options.behaviour.burnTime = 20ms;
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    host_.ClearRecord();
    const testing::ControlSnapshot before = testing::ControlSnapshot::Of(*dlg_);
    host_.SetYesNoAnswer(kIdNo);
    ASSERT_TRUE(Click(kWriteRom));

    ASSERT_EQ(host_.MessageBoxes().size(), 1U);
    const MessageBoxRequest& box = host_.MessageBoxes()[0];
    EXPECT_EQ(box.caption, "Kelm9dMaster");
    EXPECT_EQ(box.buttons, MessageBoxButtons::kYesNo);
    const std::string backup = dlg_->LastWriteReport().backupPath;
    EXPECT_EQ(box.text.substr(0, box.text.find('\n')),
              "Write these parameters into the detector's ROM?");
    EXPECT_NE(box.text.find("\nTime Span: 2500 \u2192 1800 ms\n"), std::string::npos);
    EXPECT_NE(box.text.find("\nSerial number kept: KX23110500017\nBackup: " + backup),
              std::string::npos)
        << box.text;
    EXPECT_EQ(Status(), "Write ROM parameters cancelled.");
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kCancelled);
    testing::ExpectSameControls(before, testing::ControlSnapshot::Of(*dlg_), {kStatusLine});
    ASSERT_TRUE(Click(kReset));  // the line keeps its order: a write would come first
    // Start's read and the write's fresh read; no write frame before the reset.
    EXPECT_EQ(Received(3), (std::vector<Bytes>{kReadFrame, kReadFrame, testing::kResetFrame}));
    EXPECT_EQ(sim_->Counters().romWrites, 0U);
}

TEST_F(WriteTransaction, TheReadBackFindsAByteTheDetectorStoredWrongly) {
    sim::SimOptions options;
    options.behaviour.burnTime = 20ms;
    options.behaviour.corruptWriteOffset = 38;  // timeSpan's low byte
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    for (const int write : {kWrite, kWriteRom}) {
        host_.ClearRecord();
        ASSERT_TRUE(Click(write));
        // 1800 is 0x0708; stored as 0x07F7, 2039.
        const std::vector<std::string> boxes = MessageTexts(host_);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(),
                  "The parameter set read back differs from the one written:\n"
                  "Time Span: written 1800 ms, read back 2039 ms");
        EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kVerifyDiffers);
        EXPECT_EQ(dlg_->LastWriteReport().verified, std::optional<bool>(false));
        // A write whose read-back differs did not succeed; the panel keeps
        // the profile.
        EXPECT_EQ(Status(), write == kWrite ? text::kWriteFailed : text::kWriteRomFailed);
        EXPECT_EQ(Text(kTimeSpan), "1800");
    }
}

TEST_F(WriteTransaction, AReadBackWithoutAnswerIsReported) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    host_.ClearRecord();
    // The detector falls silent once the write frame has arrived: its fresh
    // read was answered, its read-back is not.
    const std::uint64_t before = sim_->Counters().framesReceived;
    std::thread silencer([&] {
        ASSERT_TRUE(sim_->WaitFor(
            [&](const sim::SimCounters& c) { return c.framesReceived >= before + 2; }, kDeadline));
        sim::SimBehaviour silent = sim_->Behaviour();
        silent.silent = true;
        sim_->SetBehaviour(silent);
    });
    ASSERT_TRUE(Click(kWrite));
    silencer.join();
    EXPECT_EQ(MessageTexts(host_),
              std::vector<std::string>{"The parameter set could not be read back to verify the "
                                       "write."});
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kNoAnswer);
    EXPECT_EQ(Status(), text::kWriteFailed);
    EXPECT_EQ(Hex(Received(4)[3]), Hex(kReadFrame));
}

TEST_F(WriteTransaction, ABackupRestoresIntoWorkingMemoryAndRom) {
    sim::SimOptions options;
    options.behaviour.burnTime = 20ms;
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    const std::string path = folder_ / "detector.k9backup";
    dlg_->BackupToFile(path);
    ASSERT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded);
    dlg_->BackupToFile(path);  // a backup never replaces one: refused, status 6
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kRefused);
    EXPECT_NE(dlg_->LastOutcome().reason.find(path + " already exists"), std::string::npos);

    for (const ParamWriteMode mode : {ParamWriteMode::WorkingMemory, ParamWriteMode::Rom}) {
        ASSERT_TRUE(Click(kWriteRom));  // the profile everywhere
        ASSERT_NE(Hex(ToBytes(sim_->Rom())), Hex(AsWritten(kDetectorBlock)));
        dlg_->RestoreFromFile(path, mode);
        EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded) << dlg_->LastOutcome().reason;
        EXPECT_EQ(dlg_->LastWriteReport().verified, std::optional<bool>(true));
        EXPECT_EQ(Hex(ToBytes(sim_->WorkingMemory())), Hex(AsWritten(kDetectorBlock)));
        if (mode == ParamWriteMode::Rom) {
            EXPECT_EQ(Hex(ToBytes(sim_->Rom())), Hex(AsWritten(kDetectorBlock)));
        }
    }
}

TEST_F(WriteTransaction, ACorruptedBackupIsRefusedAndAForeignOneOnlyOnYesKeepingTheSerialNumber) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ParameterBlock other = kDetectorBlock;
    other[114] = 'Q';  // another detector's serial number
    const std::string foreign = folder_ / "foreign.k9backup";
    ASSERT_EQ(WriteNewFileAtomically(foreign, FormatBackup({other, "t", "p", "v"})).error, "");
    std::string text = FormatBackup({kDetectorBlock, "t", "p", "v"});
    text[text.find("block: 07") + 8] = '8';  // one bit of the first byte
    const std::string corrupted = folder_ / "corrupted.k9backup";
    ASSERT_EQ(WriteNewFileAtomically(corrupted, text).error, "");
    host_.ClearRecord();
    const std::uint64_t framesBefore = sim_->Counters().framesReceived;

    for (const int answer : {kIdNo, kIdYes}) {
        host_.SetYesNoAnswer(answer);
        dlg_->RestoreFromFile(corrupted, ParamWriteMode::Rom);
        EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kRefused);
        EXPECT_NE(dlg_->LastOutcome().reason.find("integrity check fails"), std::string::npos);
    }
    host_.SetYesNoAnswer(kIdNo);
    dlg_->RestoreFromFile(foreign, ParamWriteMode::WorkingMemory);
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kRefused);
    EXPECT_EQ(MessageTexts(host_).back(),
              "The backup belongs to the detector QX23110500017, not to the connected detector "
              "KX23110500017.");
    EXPECT_EQ(sim_->Counters().framesReceived, framesBefore) << "a refused restore sent something";

    // Yes to using another detector's backup: its set, with this detector's
    // own serial number.
    host_.SetYesNoAnswer(kIdYes);
    dlg_->RestoreFromFile(foreign, ParamWriteMode::WorkingMemory);
    EXPECT_EQ(dlg_->LastOutcome().kind, OutcomeKind::kSucceeded);
    EXPECT_EQ(Hex(ToBytes(sim_->WorkingMemory())), Hex(AsWritten(kDetectorBlock)));
}

}  // namespace
}  // namespace kelm9d
