// Writes as transactions: back up what the detector holds, preview and
// confirm a ROM write, send, read back and compare. Restore and backup from
// and to files run through the same steps.
#include <ctime>

#include "backup/backup_store.h"
#include "params/parameter_fields.h"
#include "ui/exchange_outcome.h"
#include "ui/orvane_dlg.h"
#include "ui/window_texts.h"
#include "version/program_version.h"

namespace kelm9d {
namespace {

// Puts each line after `first` on a line of its own: "A" with {"b", "c"} gives "A\nb\nc", and an
// empty list gives `first` unchanged.
std::string JoinLines(const std::string& first, const std::vector<std::string>& lines) {
    std::string text = first;
    for (const std::string& line : lines) {
        text += "\n" + line;
    }
    return text;
}

// A backup that may be compared with or written into the connected
// detector, whose block is `connected`: intact, and of this detector unless
// `force`. Otherwise no backup, and the reason.
BackupRead LoadBackupOfConnectedDetector(const std::string& path, const ParameterBlock& connected,
                                         bool force) {
    // A load error from LoadBackup passes through as it is; the serial check below runs only on a
    // backup that loaded.
    BackupRead read = LoadBackup(path);
    // With `force`, any intact backup passes, even one whose serial names another detector.
    if (read.backup && !force) {
        const std::string theirs = BlockSerialText(read.backup->block);
        const std::string ours = BlockSerialText(connected);
        // The serial texts of both blocks are compared; on a mismatch the error names both, and
        // the backup is dropped so callers only need to test read.backup.
        if (theirs != ours) {
            read.error = text::kBackupOfOtherDetector + theirs +
                         ", not to the connected detector " + ours + ".";
            read.backup.reset();
        }
    }
    return read;
}

}  // namespace

void COrvaneDlg::OnWrite() {
    // Outcome and report are cleared first so a write that stops early never reports the previous
    // run's result.
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    SetStatus(text::kSendWrite);
    // Only a record WriteParameters returns is sent; otherwise nothing goes to the port.
    if (const std::optional<DetectorParams> record =
            WriteParameters(ParamWriteMode::WorkingMemory)) {
        RunWrite(ParamWriteMode::WorkingMemory, *record);
    }
}

void COrvaneDlg::OnWriteRom() {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    SetStatus(text::kSendWriteRom);
    if (const std::optional<DetectorParams> record = WriteParameters(ParamWriteMode::Rom)) {
        RunWrite(ParamWriteMode::Rom, *record);
    } else if (lastOutcome_.kind == OutcomeKind::kFailed) {
        SetStatus(text::kWriteRomFailed);  // a check stopped it: no frame, no acknowledgement
    }
}

// Returns true once it has shown and recorded the refusal, so callers simply return; false means a
// window record exists and the write may go on.
bool COrvaneDlg::RefuseWithoutParameterSet(ParamWriteMode mode) {
    if (windowRecord_) {
        return false;
    }
    // Every slot the window does not feed would go out as it stands, zeros
    // or an answer nobody was shown, and overwrite the detector's own.
    MessageBox(text::kReadBeforeWriting);
    SetStatus(mode == ParamWriteMode::Rom ? text::kWriteRomFailed : text::kWriteFailed);
    SetOutcome(OutcomeKind::kRefused, text::kReadBeforeWriting);
    return true;
}

// Saves lastReadBlock_, the current UTC time, the port and the program version into the backup
// folder. The result says whether the write may go on: a failed save only warns for working
// memory, but for ROM the operator's answer decides.
bool COrvaneDlg::MakeBackup(ParamWriteMode mode) {
    const Backup backup{lastReadBlock_, UtcTimeText(std::time(nullptr)), connectedPort_,
                        kProgramVersion};
    const SavedBackup saved = SaveBackupInFolder(backupFolder_, backup, backupInterruption_);
    if (saved.error.empty()) {
        writeReport_.backupPath = saved.path;
        return true;
    }
    const std::string reason = text::kBackupFailed + saved.error;
    if (mode == ParamWriteMode::Rom) {
        // The ROM keeps what it gets: without a copy of what it held, the
        // operator decides again.
        return AskYesNo(reason + "\n" + text::kWriteRomWithoutBackup);
    }
    MessageBox(reason);
    return true;
}

// The order is backup, then for ROM a preview and confirmation, then the send, then a read-back.
// The backup comes first so that it keeps what the detector held before anything was sent.
void COrvaneDlg::RunWrite(ParamWriteMode mode, const DetectorParams& record) {
    const bool rom = mode == ParamWriteMode::Rom;
    if (!MakeBackup(mode)) {
        SetStatus(text::kWriteRomCancelled);
        SetOutcome(OutcomeKind::kCancelled, text::kWriteRomCancelled);
        return;
    }
    CDetectorPort& port = *detectorPort_;
    if (rom) {
        // The preview compares the last block read with the record as encoded; an empty preview
        // means no slot changes, and the question then says so with kRomPreviewNoChange.
        writeReport_.preview = PreviewLines(lastReadBlock_, EncodeBlock(record));
        std::string question = JoinLines(text::kRomPreviewQuestion,
                                         writeReport_.preview.empty()
                                             ? std::vector<std::string>{text::kRomPreviewNoChange}
                                             : writeReport_.preview);
        question += std::string("\n") + text::kRomPreviewSerial + SerialNumberText(record);
        if (!writeReport_.backupPath.empty()) {
            question += std::string("\n") + text::kRomPreviewBackup + writeReport_.backupPath;
        }
        if (!AskYesNo(question)) {
            SetStatus(text::kWriteRomCancelled);
            SetOutcome(OutcomeKind::kCancelled, text::kWriteRomCancelled);
            return;
        }
        // Waits up to kWriteRomAckWait for the acknowledgement; any result other than kAnswered is
        // turned into an outcome by OutcomeOfExchange, and nothing is read back.
        const CDetectorPort::Exchange result =
            port.WriteRomAndAwaitAck(record, HostWaitFunction(), kWriteRomAckWait);
        if (result != CDetectorPort::Exchange::kAnswered) {
            SetStatus(text::kWriteRomFailed);
            SetOutcome(OutcomeOfExchange(result), text::kWriteRomFailed);
            return;
        }
        SetStatus(text::kWriteRomSucceeded);
    } else {
        // A working-memory write has no acknowledgement: success means only that the block was
        // sent, and the pause runs whether or not it was.
        const bool sent = port.SendParameterBlock(mode, record);
        SetStatus(sent ? text::kWriteSucceeded : text::kWriteFailed);
        Sleep(kWritePause);
        if (!sent) {
            // ReadFailed separates a lost connection from a send that failed for another reason.
            SetOutcome(port.ReadFailed() ? OutcomeKind::kConnectionLost : OutcomeKind::kWriteFailed,
                       text::kWriteFailed);
            return;
        }
    }
    // Reached only after a ROM acknowledgement or a successful send.
    VerifyWrite(record);
}

// Reads the parameters back and compares the written record, encoded, with the block read; the
// write counts as verified only when DifferenceLines finds nothing. With no answer, verified stays
// false and the outcome follows the exchange's result.
void COrvaneDlg::VerifyWrite(const DetectorParams& written) {
    const CDetectorPort::ParameterRead read =
        detectorPort_->ReadParameters(HostWaitFunction(), kParameterAnswerWait);
    if (read.result != CDetectorPort::Exchange::kAnswered) {
        writeReport_.verified = false;
        MessageBox(text::kReadBackMissing);
        SetOutcome(OutcomeOfExchange(read.result), text::kReadBackMissing);
        return;
    }
    // What the detector now holds is the set a next backup must keep. The
    // panel is not refilled: it keeps what was written.
    lastReadRecord_ = read.record;
    // Keeping the read block means a later ROM preview or backup starts from this answer.
    lastReadBlock_ = read.block;
    writeReport_.differences = DifferenceLines(EncodeBlock(written), read.block);
    writeReport_.verified = writeReport_.differences.empty();
    if (!*writeReport_.verified) {
        const std::string text = JoinLines(text::kReadBackDiffers, writeReport_.differences);
        MessageBox(text);
        SetOutcome(OutcomeKind::kVerifyDiffers, text);
        return;
    }
    SetOutcome(OutcomeKind::kSucceeded);
}

// Needs a port and a window record, just as a window write does, even though the record sent comes
// from the backup. The backup must carry the serial of lastReadBlock_ unless `force`.
void COrvaneDlg::RestoreFromFile(const std::string& path, ParamWriteMode mode, bool force) {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    if (!detectorPort_) {
        SetOutcome(OutcomeKind::kNotRun, "disabled");
        return;
    }
    const bool rom = mode == ParamWriteMode::Rom;
    SetStatus(rom ? text::kSendWriteRom : text::kSendWrite);
    if (RefuseWithoutParameterSet(mode)) {
        return;
    }
    const BackupRead read = LoadBackupOfConnectedDetector(path, lastReadBlock_, force);
    if (!read.backup) {
        MessageBox(read.error);
        SetStatus(rom ? text::kWriteRomFailed : text::kWriteFailed);
        SetOutcome(OutcomeKind::kRefused, read.error);
        return;
    }
    // The backup's own set, slot for slot: no factory profile, no window.
    RunWrite(mode, DecodeBlock(read.backup->block));
}

// Shared start of verify and backup: resets the outcome and report, and requires a port and a read
// record. False means the outcome is already set.
bool COrvaneDlg::StartWithReadSet() {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    if (!detectorPort_) {
        SetOutcome(OutcomeKind::kNotRun, "disabled");
        return false;
    }
    // This checks lastReadRecord_ rather than windowRecord_: both callers compare or save what the
    // detector answered, not what the window shows.
    if (!lastReadRecord_) {
        MessageBox(text::kReadBeforeWriting);
        SetOutcome(OutcomeKind::kRefused, text::kReadBeforeWriting);
        return false;
    }
    return true;
}

void COrvaneDlg::VerifyAgainstFile(const std::string& path, bool force) {
    if (!StartWithReadSet()) {
        return;
    }
    const BackupRead read = LoadBackupOfConnectedDetector(path, lastReadBlock_, force);
    if (!read.backup) {
        MessageBox(read.error);
        SetOutcome(OutcomeKind::kRefused, read.error);
        return;
    }
    writeReport_.backupPath = path;
    // Differences run from the backup to the detector's last read block; none means verified.
    writeReport_.differences = BackupDifferenceLines(read.backup->block, lastReadBlock_);
    writeReport_.verified = writeReport_.differences.empty();
    if (!*writeReport_.verified) {
        SetOutcome(OutcomeKind::kVerifyDiffers,
                   JoinLines(text::kDetectorDiffersFromBackup, writeReport_.differences));
        return;
    }
    SetOutcome(OutcomeKind::kSucceeded);
}

void COrvaneDlg::BackupToFile(const std::string& path) {
    if (!StartWithReadSet()) {
        return;
    }
    const Backup backup{lastReadBlock_, UtcTimeText(std::time(nullptr)), connectedPort_,
                        kProgramVersion};
    // An empty path saves into the backup folder under a name of its own; otherwise the backup
    // goes exactly at `path`, where a taken name sets saved.exists.
    const SavedBackup saved = path.empty()
                                  ? SaveBackupInFolder(backupFolder_, backup, backupInterruption_)
                                  : SaveBackupAs(path, backup, backupInterruption_);
    if (!saved.error.empty()) {
        const std::string reason = text::kBackupFailed + saved.error;
        MessageBox(reason);
        // A taken name is a rule that held, not a fault.
        SetOutcome(saved.exists ? OutcomeKind::kRefused : OutcomeKind::kFailed, reason);
        return;
    }
    // The report carries the path actually written, which for a folder save is only known now.
    writeReport_.backupPath = saved.path;
    SetOutcome(OutcomeKind::kSucceeded);
}

}  // namespace kelm9d
