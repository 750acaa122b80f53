/*
 * Runs the detector commands for one session and turns each into an outcome with a status text and
 * a write report: reads, the temperature and board-version queries, reset, writes to working
 * memory or ROM, backup restores and verifies, and saving backups. Every exchange goes through the
 * attached DetectorLine. Every public command returns the not-connected outcome while no line is
 * attached. shown_ holds the last block read and accepted; writes, verifies and backups refuse
 * without it, and a write replaces it with the read-back. The SessionOperator is asked each
 * confirmation and told each refusal and failure notice. Logged appends results to the service log
 * once a command has run.
 */
#include "session/detector_session.h"

#include <ctime>

#include "backup/backup_store.h"
#include "history/service_log.h"
#include "history/user_and_host.h"
#include "params/parameter_fields.h"
#include "session/failure_text.h"
#include "session/service_record.h"
#include "session/session_texts.h"
#include "session/write_checks.h"
#include "version/program_version.h"

namespace kelm9d {
namespace {

// Puts each further line after a newline; with an empty list the result is `first` unchanged.
std::string JoinLines(const std::string& first, const std::vector<std::string>& lines) {
    std::string text = first;
    for (const std::string& line : lines) {
        text += "\n" + line;
    }
    return text;
}

OutcomeKind OutcomeOf(ExchangeResult result) {
    switch (result) {
        case ExchangeResult::kAnswered:
            return OutcomeKind::kSucceeded;
        case ExchangeResult::kNotSent:
            return OutcomeKind::kWriteFailed;
        case ExchangeResult::kConnectionLost:
            return OutcomeKind::kConnectionLost;
        case ExchangeResult::kNoAnswer:
            break;
    }
    // kNoAnswer breaks out of the switch, so this return also covers any value the switch does not
    // list.
    return OutcomeKind::kNoAnswer;
}

const CommandOutcome kInterrupted{OutcomeKind::kInterrupted, "interrupted"};
// Returned as is by every command while no line is attached: kNotRun with reason "disabled".
const CommandOutcome kNotConnected{OutcomeKind::kNotRun, "disabled"};

}  // namespace

DetectorSession::DetectorSession(SessionOperator& asker, BackupSettings backups)
    : asker_(asker), backups_(std::move(backups)) {}

void DetectorSession::Attach(DetectorLine& line, std::string port, std::string device) {
    line_ = &line;
    port_ = std::move(port);
    device_ = std::move(device);
    // Attaching forgets the shown set, so a set read on an earlier port never authorises a write
    // on this one.
    shown_.reset();
}

void DetectorSession::Detach() {
    line_ = nullptr;
    shown_.reset();
}

std::string DetectorSession::NowText() const {
    // backups_.utcNow, when set, replaces the system clock for backup and service-log times.
    return backups_.utcNow ? backups_.utcNow() : UtcTimeText(std::time(nullptr));
}

CommandOutcome DetectorSession::ExchangeFailed(ExchangeResult result, const char* failed,
                                               const char* asked,
                                               std::chrono::milliseconds waited) const {
    const OutcomeKind kind = OutcomeOf(result);
    // Only a missing answer gets the long text that names port, device, request and wait; a frame
    // not sent or a lost connection keeps the short `failed` text as its reason.
    if (kind != OutcomeKind::kNoAnswer) {
        return {kind, failed};
    }
    return {kind, NoAnswerText({port_, device_, asked, waited})};
}

// --- Reads and queries ---------------------------------------------------------------

SessionRead DetectorSession::ReadSet() {
    // ReadSet is the bare exchange: it neither checks the expected serial number nor touches
    // shown_. That is left to Read, so RunWrite and Verify can use it for their fresh reads and
    // read-backs.
    SessionRead read;
    if (line_->StopRequested()) {
        read.outcome = kInterrupted;
        read.status = text::kReadFailed;
        return read;
    }
    const CommandFrame frame = BuildCommandFrame(CommandCode::kRead);
    const LineAnswer answer =
        line_->Request(frame, Awaited::kParameterSet, SessionTimes::kParameterAnswerWait);
    if (answer.result != ExchangeResult::kAnswered) {
        read.outcome = ExchangeFailed(answer.result, text::kReadFailed, "the parameter read",
                                      SessionTimes::kParameterAnswerWait);
        read.status = text::kReadFailed;
        return read;
    }
    read.outcome = {OutcomeKind::kSucceeded, ""};
    read.status = text::kReadSucceeded;
    read.block = answer.block;
    // The raw block is what shown_, backups and FieldChanges work on; the decoded record serves
    // the window and the serial number.
    read.record = DecodeBlock(answer.block);
    return read;
}

SessionRead DetectorSession::Read() {
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}, {}};
    }
    SessionRead read = ReadSet();
    if (!read.outcome.Succeeded()) {
        return read;
    }
    const std::string serial = SerialNumberText(read.record);
    // When expectedSerial_ is set, the session accepts only that detector; any other serial number
    // gives kWrongDetector and clears shown_, so later writes refuse until the right detector is
    // read.
    if (expectedSerial_ && serial != *expectedSerial_) {
        // Nothing shown, not even an earlier set: whatever follows is refused.
        shown_.reset();
        const std::string refusal = text::kOtherDetectorOnPort + port_ + text::kWrongSerialHas +
                                    serial + ", not " + *expectedSerial_ + text::kWrongSerialEnd;
        asker_.Tell({NoticeId::kRefused, refusal});
        return {{OutcomeKind::kWrongDetector, refusal}, text::kReadFailed, {}, {}};
    }
    // Only a read that passed every check becomes shown_.
    shown_ = read.block;
    return read;
}

namespace {

using FailedExchange = std::function<CommandOutcome(ExchangeResult)>;

SessionQuery Ask(DetectorLine& line, CommandCode code, Awaited awaited,
                 std::chrono::milliseconds wait, const char* failed,
                 const FailedExchange& outcomeOf) {
    // Shared by both queries. The caller supplies the status text for a failure and a callback
    // that builds the outcome, so each no-answer text names its own request and wait.
    SessionQuery query;
    if (line.StopRequested()) {
        query.outcome = kInterrupted;
        query.status = failed;
        return query;
    }
    const CommandFrame frame = BuildCommandFrame(code);
    // The answer is kept in the query even when the exchange failed.
    query.answer = line.Request(frame, awaited, wait);
    if (query.answer.result != ExchangeResult::kAnswered) {
        query.outcome = outcomeOf(query.answer.result);
        query.status = failed;
    } else {
        query.outcome = {OutcomeKind::kSucceeded, ""};
    }
    return query;
}

}  // namespace

SessionQuery DetectorSession::AskTemperature() {
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    return Ask(*line_, CommandCode::kTemperatureQuery, Awaited::kTemperature,
               SessionTimes::kTemperatureWait, text::kQueryTemperatureFailed,
               [this](ExchangeResult result) {
                   return ExchangeFailed(result, text::kQueryTemperatureFailed,
                                         "the temperature query", SessionTimes::kTemperatureWait);
               });
}

SessionQuery DetectorSession::AskReadBoardVersion() {
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    return Ask(*line_, CommandCode::kReadBoardVersionQuery, Awaited::kReadBoardVersion,
               SessionTimes::kReadBoardVersionWait, text::kQueryReadBoardVersionFailed,
               [this](ExchangeResult result) {
                   return ExchangeFailed(result, text::kQueryReadBoardVersionFailed,
                                         "the READ-board version query",
                                         SessionTimes::kReadBoardVersionWait);
               });
}

CommandOutcome DetectorSession::Reset() {
    if (line_ == nullptr) {
        return kNotConnected;
    }
    if (line_->StopRequested()) {
        return kInterrupted;
    }
    const CommandFrame frame = BuildCommandFrame(CommandCode::kReset);
    // Nothing is awaited, so the result only tells whether the frame went out whole.
    const LineAnswer sent =
        line_->Request(frame, Awaited::kNothing, std::chrono::milliseconds::zero());
    // The pause follows even when the frame did not go out, and shown_ is kept because the
    // detector is still the same.
    line_->Pause(SessionTimes::kResetPause);
    // The detector's working memory is its ROM again: what was shown may
    // no longer be what it holds, but it is still the same detector.
    return sent.result == ExchangeResult::kAnswered ? CommandOutcome{OutcomeKind::kSucceeded, ""}
                                                    : CommandOutcome{OutcomeOf(sent.result), ""};
}

// --- Writes ----------------------------------------------------------------------------

SessionWrite DetectorSession::Write(ParamWriteMode mode, const DetectorParams& record) {
    // The target is copied before RunWrite, because the write replaces shown_ with the read-back;
    // the log names the detector as it was shown before the write.
    const std::optional<ParameterBlock> target = shown_;
    return Logged(WriteCommandName(mode, false), "", target, RunWrite(mode, record, std::nullopt));
}

SessionWrite DetectorSession::ReadAndWrite(ParamWriteMode mode, const Collect& collect) {
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    // Read applies the expected-serial check and sets shown_ before `collect` sees the record, so
    // RunWrite finds a shown set.
    const SessionRead read = Read();
    if (!read.outcome.Succeeded()) {
        return {read.outcome,
                mode == ParamWriteMode::Rom ? text::kWriteRomFailed : text::kWriteFailed,
                {}};
    }
    std::variant<DetectorParams, CommandOutcome> collected = collect(read.record);
    // A stop from `collect` is returned as it stands, with no status text and no notice from here.
    if (const CommandOutcome* refused = std::get_if<CommandOutcome>(&collected)) {
        return {*refused, nullptr, {}};
    }
    // Handing the read over spares RunWrite a second exchange: it becomes RunWrite's fresh read.
    freshRead_ = read;
    return Logged(WriteCommandName(mode, false), "", read.block,
                  RunWrite(mode, std::get<DetectorParams>(collected), std::nullopt));
}

SessionWrite DetectorSession::ReadAndRestore(const std::string& path, ParamWriteMode mode) {
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    // The file first: a backup that is refused costs no exchange.
    const BackupRead backup = LoadBackup(path);
    if (!backup.backup) {
        asker_.Tell({NoticeId::kRefused, backup.error});
        return {{OutcomeKind::kRefused, backup.error},
                mode == ParamWriteMode::Rom ? text::kWriteRomFailed : text::kWriteFailed,
                {}};
    }
    const SessionRead read = Read();
    if (!read.outcome.Succeeded()) {
        return {read.outcome,
                mode == ParamWriteMode::Rom ? text::kWriteRomFailed : text::kWriteFailed,
                {}};
    }
    freshRead_ = read;
    // The backup path is passed to the log so the entry names the file that was restored.
    return Logged(WriteCommandName(mode, true), path, read.block,
                  RunWrite(mode, DecodeBlock(backup.backup->block), backup.backup->block));
}

SessionWrite DetectorSession::Restore(const std::string& path, ParamWriteMode mode) {
    const std::optional<ParameterBlock> target = shown_;
    return Logged(WriteCommandName(mode, true), path, target, RunRestore(path, mode));
}

SessionWrite DetectorSession::Verify(const std::string& path) {
    const std::optional<ParameterBlock> target = shown_;
    // A verify is logged like a write, with the backup path as its file.
    return Logged(kVerifyCommandName, path, target, RunVerify(path));
}

SessionWrite DetectorSession::Logged(const char* command, const std::string& file,
                                     const std::optional<ParameterBlock>& target,
                                     SessionWrite result) {
    // Without a set shown there is no detector to name; a dry run changes nothing.
    if (serviceLog_.empty() || !target || result.report.dryRun) {
        return result;
    }
    // ServiceEntryFor fills the entry from the command, port, target block, result and file; time,
    // user and host are added here.
    ServiceEntry entry = ServiceEntryFor(command, port_, *target, result, file);
    entry.time = NowText();
    entry.user = CurrentUserName();
    entry.host = CurrentHostName();
    const Appended appended = AppendEntry(serviceLog_, std::move(entry));
    // A log that cannot be written, or a torn line in it, only adds a notice: the command's own
    // outcome is returned unchanged.
    if (!appended.error.empty()) {
        asker_.Tell({NoticeId::kServiceLogFailed, text::kServiceLogFailed + appended.error});
    } else if (appended.tornLine) {
        asker_.Tell({NoticeId::kServiceLogTornLine,
                     text::kServiceLogTornLine + std::to_string(*appended.tornLine) + " of " +
                         appended.path + text::kServiceLogTornLineKept});
    }
    return result;
}

std::optional<std::string> DetectorSession::LastServiceLine(const ParameterBlock& block) const {
    if (serviceLog_.empty()) {
        return std::nullopt;
    }
    // The lookup is by the block's serial text, so the summary is that detector's latest entry.
    const std::optional<ServiceEntry> last = LastEntry(serviceLog_, BlockSerialText(block));
    if (!last) {
        return std::nullopt;
    }
    return text::kLastService + ServiceSummary(*last) + ".";
}

SessionWrite DetectorSession::RunRestore(const std::string& path, ParamWriteMode mode) {
    const bool rom = mode == ParamWriteMode::Rom;
    const char* failed = rom ? text::kWriteRomFailed : text::kWriteFailed;
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    // Unlike ReadAndRestore, no read is handed over here: RunWrite makes its own fresh read
    // against shown_.
    const BackupRead read = LoadBackup(path);
    if (!read.backup) {
        asker_.Tell({NoticeId::kRefused, read.error});
        return {{OutcomeKind::kRefused, read.error}, failed, {}};
    }
    // The backup's own set, slot for slot: no factory profile, no window.
    // Its serial number and date are replaced by the connected detector's
    // once the fresh read has said which that is.
    return RunWrite(mode, DecodeBlock(read.backup->block), read.backup->block);
}

// The steps run in a fixed order: input and ownership checks before any exchange, then the fresh
// read, preview data, dry-run exit, backup, ROM confirmation, a second read for ROM, the write and
// the read-back. Each step's failure returns with `failed` as status unless it says otherwise.
SessionWrite DetectorSession::RunWrite(ParamWriteMode mode, const DetectorParams& collected,
                                       const std::optional<ParameterBlock>& restoring) {
    const bool rom = mode == ParamWriteMode::Rom;
    const char* failed = rom ? text::kWriteRomFailed : text::kWriteFailed;
    SessionWrite result;
    result.status = failed;
    // Each refusal is told to the operator, and the copy returned keeps `failed` as its status.
    const auto refuse = [&](OutcomeKind kind, const std::string& reason, NoticeId notice) {
        asker_.Tell({notice, reason});
        result.outcome = {kind, reason};
        return result;
    };

    // A fresh read handed over is for this write alone, whatever becomes of it.
    std::optional<SessionRead> handedOver;
    // The swap empties freshRead_ before any early return, so a handed-over read never serves a
    // later write.
    handedOver.swap(freshRead_);
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    // Every slot the window does not feed would go out as it stands, zeros
    // or an answer nobody was shown, and overwrite the detector's own.
    if (!shown_) {
        return refuse(OutcomeKind::kRefused, text::kReadBeforeWriting, NoticeId::kRefused);
    }
    if (const std::optional<std::string> problem = CheckWriteValues(collected)) {
        // A value that fails the input check is kFailed with an input-check notice, not a refusal.
        return refuse(OutcomeKind::kFailed, *problem, NoticeId::kInputCheck);
    }
    // Whose backup it is can be told before anything is sent: the fresh
    // read must be the shown detector anyway. The backup made before a
    // write that changed the product code is still this detector's.
    if (restoring && !SameSerialNumber(*restoring, *shown_)) {
        std::string refusal;
        if (!UseBackupOfOtherDetector(*restoring, *shown_, refusal)) {
            return refuse(OutcomeKind::kRefused, refusal, NoticeId::kRefused);
        }
    }

    // What the detector holds now: the "before" of the preview, what the
    // backup keeps, and who it is.
    const SessionRead fresh = handedOver ? *handedOver : ReadSet();
    if (!fresh.outcome.Succeeded()) {
        result.outcome = fresh.outcome;
        return result;
    }
    // The fresh read must still be the detector that was shown; the refusal text names both.
    if (!SameDetector(*shown_, fresh.block)) {
        return refuse(OutcomeKind::kRefused, OtherDetectorText(port_, *shown_, fresh.block),
                      NoticeId::kRefused);
    }

    ParameterBlock toWrite = EncodeBlock(collected);
    if (restoring) {
        // Whatever the backup says, the detector keeps its own serial number
        // and date.
        toWrite = EncodeBlock(DecodeBlock(WithIdentityOf(*restoring, fresh.block)));
    }
    result.report.freshRead = true;
    // The changes are those from the fresh read to the block about to be sent; they become the
    // preview lines and the dry-run report.
    result.report.changes = FieldChanges(fresh.block, toWrite);
    result.report.rom = rom;

    if (line_->StopRequested()) {
        result.outcome = kInterrupted;
        return result;
    }
    // A dry run stops after the preview data but before the backup and any question, with a null
    // status.
    if (dryRun_) {
        result.report.dryRun = true;
        result.outcome = {OutcomeKind::kSucceeded, ""};
        result.status = nullptr;
        return result;
    }
    // The operator's own No cancels; a rule that no option lifted refuses.
    const auto stopped = [&](const CommandOutcome& stop) {
        result.outcome = stop;
        // Only the operator's own No gets the cancelled status text; a refusal keeps the failure
        // text.
        result.status = stop.kind == OutcomeKind::kCancelled ? text::kWriteRomCancelled : failed;
        return result;
    };
    // The backup comes before the ROM confirmation so that the preview can name the backup file
    // through report.backupPath.
    if (std::optional<CommandOutcome> stop = BackUpBefore(mode, fresh.block, result.report)) {
        return stopped(*stop);
    }
    if (rom) {
        if (std::optional<CommandOutcome> stop = ConfirmRom(toWrite, result.report)) {
            return stopped(*stop);
        }
    }
    if (line_->StopRequested()) {  // the operator may have been asked meanwhile
        result.outcome = kInterrupted;
        return result;
    }
    if (rom) {
        // The operator may have taken minutes over the preview, long enough
        // to move the cable to another detector or for another program to
        // change this one: the ROM only gets the set that was previewed and
        // backed up.
        const SessionRead again = ReadSet();
        if (!again.outcome.Succeeded()) {
            result.outcome = again.outcome;
            return result;
        }
        if (!SameDetector(fresh.block, again.block)) {
            return refuse(OutcomeKind::kRefused, OtherDetectorText(port_, fresh.block, again.block),
                          NoticeId::kRefused);
        }
        // Any field that changed between the two reads refuses the write, even one that the write
        // would have overwritten.
        if (!FieldChanges(fresh.block, again.block).empty()) {
            return refuse(
                OutcomeKind::kRefused,
                std::string(text::kChangedWhileAsked) + port_ + text::kChangedWhileAskedEnd,
                NoticeId::kRefused);
        }
    }

    const WriteFrame frame = BuildWriteFrame(mode, toWrite);
    if (rom) {
        const LineAnswer ack =
            line_->Request(frame, Awaited::kRomAck, SessionTimes::kWriteRomAckWait);
        // Only a frame that never went out whole or a lost connection ends here; a missing
        // acknowledgement goes on to the read-back with romAcknowledged false.
        if (ack.result == ExchangeResult::kNotSent ||
            ack.result == ExchangeResult::kConnectionLost) {
            result.outcome = {OutcomeOf(ack.result), ack.result == ExchangeResult::kConnectionLost
                                                         ? text::kConnectionLost
                                                         : failed};
            return result;
        }
        // Without an acknowledgement the ROM may still have been written:
        // the read-back says at least what the working memory holds.
        result.report.romAcknowledged = ack.result == ExchangeResult::kAnswered;
    } else {
        const LineAnswer sent =
            line_->Request(frame, Awaited::kNothing, std::chrono::milliseconds::zero());
        // A working-memory write awaits no answer; the pause gives the detector time before the
        // read-back.
        line_->Pause(SessionTimes::kWritePause);
        if (sent.result != ExchangeResult::kAnswered) {
            // A stop requested during the exchange counts as interrupted rather than as the
            // exchange's own failure.
            result.outcome = {
                line_->StopRequested() ? OutcomeKind::kInterrupted : OutcomeOf(sent.result),
                failed};
            return result;
        }
    }
    Verify(toWrite, rom, result);
    return result;
}

std::optional<CommandOutcome> DetectorSession::BackUpBefore(ParamWriteMode mode,
                                                            const ParameterBlock& block,
                                                            WriteReport& report) {
    // The backup holds the fresh block, the time, the port and the program version.
    const Backup backup{block, NowText(), port_, kProgramVersion};
    // When set, backups_.saveBeforeWrite replaces the save into the backup folder.
    const SavedBackup saved = backups_.saveBeforeWrite ? backups_.saveBeforeWrite(backup)
                                                       : SaveBackupInFolder(backups_.folder, backup,
                                                                            backups_.interruption);
    if (saved.error.empty()) {
        report.backupPath = saved.path;
        return std::nullopt;
    }
    const std::string reason = text::kBackupFailed + saved.error;
    // For a working-memory write, a failed backup is only a notice and the write goes on.
    if (mode != ParamWriteMode::Rom) {
        asker_.Tell({NoticeId::kBackupFailed, reason});
        return std::nullopt;
    }
    // The ROM keeps what it gets: without a copy of what it held, the
    // operator decides again.
    const Reply reply = asker_.Ask(
        {QuestionId::kRomWithoutBackup, reason + "\n" + text::kWriteRomWithoutBackup, {}, {}});
    if (reply.yes) {
        return std::nullopt;
    }
    // A non-empty refusal means a rule said No that only --no-backup lifts; an empty one is the
    // operator's own No.
    if (!reply.refusal.empty()) {
        const std::string refusal = reason + "\n" + reply.refusal;
        asker_.Tell({NoticeId::kRefused, refusal});
        return CommandOutcome{OutcomeKind::kRefused, refusal};
    }
    return CommandOutcome{OutcomeKind::kCancelled, text::kWriteRomCancelled};
}

std::optional<CommandOutcome> DetectorSession::ConfirmRom(const ParameterBlock& toWrite,
                                                          WriteReport& report) {
    const std::vector<std::string> lines = ChangeLines(report.changes);
    std::string question =
        JoinLines(text::kRomPreviewQuestion,
                  lines.empty() ? std::vector<std::string>{text::kRomPreviewNoChange} : lines);
    question += std::string("\n") + text::kRomPreviewComparedWith;
    question +=
        std::string("\n") + text::kRomPreviewSerial + SerialNumberText(DecodeBlock(toWrite));
    if (!report.backupPath.empty()) {
        question += std::string("\n") + text::kRomPreviewBackup + report.backupPath;
    }
    if (const std::optional<std::string> last = LastServiceLine(toWrite)) {
        question += "\n" + *last;
    }
    const Reply reply =
        asker_.Ask({QuestionId::kRomPreview, question, report.changes, report.backupPath});
    if (reply.yes) {
        return std::nullopt;
    }
    if (!reply.refusal.empty()) {
        asker_.Tell({NoticeId::kRefused, reply.refusal});
        return CommandOutcome{OutcomeKind::kRefused, reply.refusal};
    }
    return CommandOutcome{OutcomeKind::kCancelled, text::kWriteRomCancelled};
}

void DetectorSession::Verify(const ParameterBlock& written, bool rom, SessionWrite& result) {
    WriteReport& report = result.report;
    if (line_->StopRequested()) {
        result.outcome = kInterrupted;
        return;
    }
    const SessionRead back = ReadSet();
    if (!back.outcome.Succeeded()) {
        report.verified = false;
        // A lost connection gets no notice and keeps the connection-lost reason; any other failed
        // read-back is told as missing.
        const bool lost = back.outcome.kind == OutcomeKind::kConnectionLost;
        if (!lost) {
            asker_.Tell({NoticeId::kReadBackMissing, text::kReadBackMissing});
        }
        result.outcome = {back.outcome.kind, lost ? text::kConnectionLost : text::kReadBackMissing};
        return;
    }
    // What the detector now holds is the set a next write must find again
    // and a next backup keeps: a write may change its product code itself.
    shown_ = back.block;
    // Compares what was sent with what came back; any differing field makes the verify fail and is
    // listed in the notice.
    report.differences = FieldChanges(written, back.block);
    report.verified = report.differences.empty();
    if (!*report.verified) {
        const std::string differs = JoinLines(text::kReadBackDiffers, report.DifferenceTexts());
        asker_.Tell({NoticeId::kReadBackDiffers, differs});
        result.outcome = {OutcomeKind::kVerifyDiffers, differs};
        return;
    }
    // Even with every field matching, a ROM write without an acknowledgement ends as kNoAnswer
    // with its own notice.
    if (rom && !report.romAcknowledged) {
        asker_.Tell({NoticeId::kRomNotAcknowledged, text::kRomNotAcknowledged});
        result.outcome = {OutcomeKind::kNoAnswer, text::kRomNotAcknowledged};
        return;
    }
    result.outcome = {OutcomeKind::kSucceeded, ""};
    result.status = rom ? text::kWriteRomSucceeded : text::kWriteSucceeded;
}

bool DetectorSession::UseBackupOfOtherDetector(const ParameterBlock& backup,
                                               const ParameterBlock& detector,
                                               std::string& refusal) {
    // The text names both serial numbers and is the refusal's first line, whatever the answer was.
    const std::string whose = text::kBackupOfOtherDetector + BlockSerialText(backup) +
                              ", not to the connected detector " + BlockSerialText(detector) + ".";
    const Reply reply = asker_.Ask(
        {QuestionId::kOtherDetectorBackup, whose + "\n" + text::kUseOtherDetectorBackup, {}, {}});
    if (reply.yes) {
        return true;
    }
    // An operator's No refuses with `whose` alone; a rule's refusal is added as a second line.
    refusal = reply.refusal.empty() ? whose : whose + "\n" + reply.refusal;
    return false;
}

// --- Files ------------------------------------------------------------------------------

SessionWrite DetectorSession::RunVerify(const std::string& path) {
    SessionWrite result;
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    if (!shown_) {
        asker_.Tell({NoticeId::kRefused, text::kReadBeforeWriting});
        result.outcome = {OutcomeKind::kRefused, text::kReadBeforeWriting};
        return result;
    }
    const BackupRead read = LoadBackup(path);
    std::string refusal = read.error;
    // The other-detector question is asked only when the file loaded and its serial number
    // differs; on a load failure the refusal is the load error.
    if (!read.backup || (!SameSerialNumber(read.backup->block, *shown_) &&
                         !UseBackupOfOtherDetector(read.backup->block, *shown_, refusal))) {
        asker_.Tell({NoticeId::kRefused, refusal});
        result.outcome = {OutcomeKind::kRefused, refusal};
        return result;
    }
    result.report.backupPath = path;
    // No exchange: the file is compared with shown_, the last set read or read back, not with a
    // new read.
    result.report.differences = FieldChanges(read.backup->block, *shown_);
    result.report.compared = Compared::kBackupAndDetector;
    result.report.verified = result.report.differences.empty();
    if (!*result.report.verified) {
        result.outcome = {OutcomeKind::kVerifyDiffers, JoinLines(text::kDetectorDiffersFromBackup,
                                                                 result.report.DifferenceTexts())};
        return result;
    }
    result.outcome = {OutcomeKind::kSucceeded, ""};
    return result;
}

SessionWrite DetectorSession::SaveBackup(const std::string& path) {
    SessionWrite result;
    if (line_ == nullptr) {
        return {kNotConnected, nullptr, {}};
    }
    if (!shown_) {
        asker_.Tell({NoticeId::kRefused, text::kReadBeforeWriting});
        result.outcome = {OutcomeKind::kRefused, text::kReadBeforeWriting};
        return result;
    }
    const Backup backup{*shown_, NowText(), port_, kProgramVersion};
    // With an empty path the backup goes into backups_.folder; otherwise it goes to that path.
    const SavedBackup saved =
        path.empty() ? SaveBackupInFolder(backups_.folder, backup, backups_.interruption)
                     : SaveBackupAs(path, backup, backups_.interruption);
    if (!saved.error.empty()) {
        const std::string reason = text::kBackupFailed + saved.error;
        asker_.Tell({NoticeId::kBackupFailed, reason});
        // An existing file is a rule, not a failure: a backup never replaces one.
        result.outcome = {saved.exists ? OutcomeKind::kRefused : OutcomeKind::kFailed, reason};
        return result;
    }
    result.report.backupPath = saved.path;
    result.outcome = {OutcomeKind::kSucceeded, ""};
    return result;
}

}  // namespace kelm9d
