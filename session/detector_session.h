// The transactions every front end shares: read, the queries, reset,
// backup, write and write to ROM with preview, acknowledgement, read-back
// and verification, restore and verify. The window, the command line and
// the batch host all come here, so the safety rules hold the same way
// behind each of them:
//   - a parameter set counts only as the read's own answer (0x03, 128 bytes);
//   - every write first reads the detector afresh: that read is what the
//     backup saves, what the preview compares with and what must be the
//     detector whose set was shown (serial number and product code);
//   - nothing is written without a set shown on this connection;
//   - a ROM write needs the operator's Yes, and a backup or their Yes to
//     going without one; a restore keeps the connected detector's serial
//     number and date and takes another detector's backup only on a Yes;
//   - a write succeeds only when the read-back equals what was written;
//   - a script that names the detector's serial number gets nothing shown,
//     and so nothing written or saved, from a detector with another.
// Every result is a value; the operator is asked and told through
// SessionOperator, by id.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backup/atomic_file.h"
#include "backup/backup_store.h"
#include "link/frames.h"
#include "params/detector_params.h"
#include "params/field_changes.h"
#include "session/command_outcome.h"
#include "session/detector_line.h"
#include "session/operator_questions.h"

namespace kelm9d {

// How long the detector is given for each answer, and the pacing it needs.
struct SessionTimes {
    static constexpr std::chrono::milliseconds kParameterAnswerWait{500};
    static constexpr std::chrono::milliseconds kTemperatureWait{800};
    static constexpr std::chrono::milliseconds kReadBoardVersionWait{500};
    static constexpr std::chrono::milliseconds kWritePause{500};
    static constexpr std::chrono::milliseconds kResetPause{500};
    static constexpr std::chrono::milliseconds kWriteRomAckWait{5600};
};

// Where backups go and how they are stamped.
struct BackupSettings {
    std::string folder;                   // backups made before writes
    BeforeRename interruption;            // for tests: between temporary file and rename
    std::function<std::string()> utcNow;  // "2024-05-01T12:00:00Z"; the clock when unset
    // Saves the backup made before a write; SaveBackupInFolder(folder) when
    // unset. A model stands here when the disk must stay out of the way.
    std::function<SavedBackup(const Backup&)> saveBeforeWrite;
};

struct SessionRead {
    CommandOutcome outcome;
    const char* status = nullptr;  // the status line's text
    ParameterBlock block{};        // when it succeeded: every byte as received
    DetectorParams record;
};

struct SessionQuery {
    CommandOutcome outcome;
    const char* status = nullptr;  // only on failure: the status line's text
    LineAnswer answer;
};

// What a write, restore, backup or verify showed and found.
struct WriteReport {
    std::vector<FieldChange> changes;  // what the write changes in the detector
    std::string backupPath;            // the backup it made or compared with
    std::optional<bool> verified;      // nullopt: no read-back ran
    // The fields that differ: from the set written to the set read back, or
    // from the backup to the detector, as `compared` says.
    std::vector<FieldChange> differences;
    Compared compared = Compared::kWrittenAndReadBack;
    bool dryRun = false;  // stopped before the first write frame
    bool romAcknowledged = false;
    bool rom = false;        // a ROM write: its changes are against the working memory
    bool freshRead = false;  // the detector was read before the write: the rest is its story

    // "Time Span: written 1800 ms, read back 2500 ms", one per difference.
    [[nodiscard]] std::vector<std::string> DifferenceTexts() const {
        return DifferenceLines(differences, compared);
    }
};

struct SessionWrite {
    CommandOutcome outcome;
    const char* status = nullptr;  // the status line's text at the end; null: unchanged
    WriteReport report;
};

class DetectorSession {
  public:
    DetectorSession(SessionOperator& asker, BackupSettings backups);

    // A connection begins on `port`, the device `device` (for the words of a
    // failure): nothing read before counts any more. The line must stay
    // valid until Detach.
    void Attach(DetectorLine& line, std::string port, std::string device = {});
    void Detach();
    [[nodiscard]] bool Attached() const { return line_ != nullptr; }
    [[nodiscard]] const std::string& Port() const { return port_; }

    // A script's guard against a detector swapped on the port: from now on
    // Read refuses a set whose serial number (as SerialNumberText shows it)
    // is not `serial`, and shows nothing, so no write, restore, backup or
    // verify can follow. nullopt: any detector.
    void ExpectSerialNumber(std::optional<std::string> serial) {
        expectedSerial_ = std::move(serial);
    }
    // Runs everything up to the first write frame and writes nothing.
    void SetDryRun(bool dryRun) { dryRun_ = dryRun; }
    void SetBackupFolder(std::string folder) { backups_.folder = std::move(folder); }
    void SetBackupInterruption(BeforeRename hook) { backups_.interruption = std::move(hook); }
    // Where each write, restore and verify on a detector whose set was shown
    // is logged (history/service_log.h): the folder of the detectors' service
    // logs, DefaultHistoryFolder() in the program. Empty: nothing is logged.
    void SetServiceLog(std::string folder) { serviceLog_ = std::move(folder); }

    // The read command; on success its set is the one shown, which later
    // writes must find on the line again.
    [[nodiscard]] SessionRead Read();
    [[nodiscard]] SessionQuery AskTemperature();
    [[nodiscard]] SessionQuery AskReadBoardVersion();
    [[nodiscard]] CommandOutcome Reset();

    // Writes `record` (collected onto the shown set) into working memory or
    // ROM, as one transaction.
    [[nodiscard]] SessionWrite Write(ParamWriteMode mode, const DetectorParams& record);
    // Writes the backup at `path`, with the connected detector's serial
    // number, under the same rules.
    [[nodiscard]] SessionWrite Restore(const std::string& path, ParamWriteMode mode);
    // For a front end that shows nothing between reading the detector and
    // writing it (a script command): one read is both the set shown and the
    // write's fresh read. `collect` makes the record to write from the set
    // read, or says why it cannot.
    using Collect =
        std::function<std::variant<DetectorParams, CommandOutcome>(const DetectorParams& shown)>;
    [[nodiscard]] SessionWrite ReadAndWrite(ParamWriteMode mode, const Collect& collect);
    [[nodiscard]] SessionWrite ReadAndRestore(const std::string& path, ParamWriteMode mode);
    // Compares the backup at `path` with the shown set.
    [[nodiscard]] SessionWrite Verify(const std::string& path);
    // Saves the shown set as `path`, or into the backup folder when empty.
    // An existing path is never replaced.
    [[nodiscard]] SessionWrite SaveBackup(const std::string& path);

    // The set last shown on this connection, or read back after a write.
    [[nodiscard]] const std::optional<ParameterBlock>& Shown() const { return shown_; }

  private:
    [[nodiscard]] SessionWrite RunWrite(ParamWriteMode mode, const DetectorParams& record,
                                        const std::optional<ParameterBlock>& restoring);
    [[nodiscard]] SessionWrite RunRestore(const std::string& path, ParamWriteMode mode);
    [[nodiscard]] SessionWrite RunVerify(const std::string& path);
    // Appends the entry for `result` to the service log of `target`, the
    // set shown when the command began; a command without one is not logged.
    [[nodiscard]] SessionWrite Logged(const char* command, const std::string& file,
                                      const std::optional<ParameterBlock>& target,
                                      SessionWrite result);
    // "Last service: ..." for the detector whose set is `block`, if its log has an entry.
    [[nodiscard]] std::optional<std::string> LastServiceLine(const ParameterBlock& block) const;
    [[nodiscard]] SessionRead ReadSet();
    // Saves `block` in the folder; an outcome when the write must not go on.
    [[nodiscard]] std::optional<CommandOutcome> BackUpBefore(ParamWriteMode mode,
                                                             const ParameterBlock& block,
                                                             WriteReport& report);
    [[nodiscard]] std::optional<CommandOutcome> ConfirmRom(const ParameterBlock& toWrite,
                                                           WriteReport& report);
    void Verify(const ParameterBlock& written, bool rom, SessionWrite& result);
    [[nodiscard]] bool UseBackupOfOtherDetector(const ParameterBlock& backup,
                                                const ParameterBlock& detector,
                                                std::string& refusal);
    [[nodiscard]] std::string NowText() const;
    // The outcome of an exchange that did not succeed; `failed` is the
    // reason for any result but no answer, which says what to check.
    [[nodiscard]] CommandOutcome ExchangeFailed(ExchangeResult result, const char* failed,
                                                const char* asked,
                                                std::chrono::milliseconds waited) const;

    SessionOperator& asker_;
    BackupSettings backups_;
    DetectorLine* line_ = nullptr;
    std::string port_;
    std::string device_;
    bool dryRun_ = false;
    std::optional<std::string> expectedSerial_;
    std::optional<ParameterBlock> shown_;
    // A read that has just been made and shown, to serve as the next
    // write's fresh read (ReadAndWrite, ReadAndRestore); used once.
    std::optional<SessionRead> freshRead_;
    std::string serviceLog_;
};

}  // namespace kelm9d
