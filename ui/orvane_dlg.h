// The main window's logic: set-up, every command handler, showing a
// parameter set, the factory profile and writing. It runs on our own dialog
// library, so any host (the Qt window, the batch host, a test) drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/detector_port.h"
#include "platform/dialog/dialog.h"
#include "platform/serial/port_listing.h"
#include "session/command_outcome.h"
#include "session/detector_session.h"
#include "session/port_line.h"

namespace kelm9d {

class COrvaneDlg : public Dialog, private SessionOperator {
  public:
    // `detectorPort` is the application's one port slot: Start fills it,
    // Stop, Exit and a failed Start empty it.
    explicit COrvaneDlg(std::unique_ptr<CDetectorPort>& detectorPort);
    ~COrvaneDlg() override;

    bool OnInitDialog() override;
    // Every end of the window, Enter, Escape and the close box included,
    // releases the port first, so that no reader thread outlives it.
    void OnOK() override;
    void OnCancel() override;
    // A port came or went: the port list is listed again.
    void OnDeviceChange() override;

    void OnStart();
    void OnStop();
    void OnExit();
    void OnRead();
    void OnWrite();
    void OnWriteRom();
    void OnReset();
    void OnQueryTemperature();
    void OnQueryReadBoardVersion();
    void OnReadFile();

    // What the last command came to; hosts decide on this, never on texts.
    [[nodiscard]] const CommandOutcome& LastOutcome() const { return lastOutcome_; }

    // --- Writes as transactions ------------------------------------------------
    // Every write (Write, Write(ROM), a restore) is the session's
    // transaction (session/detector_session.h): a fresh read, a backup of
    // it, the check that the detector is still the one shown, a preview and
    // question before a ROM write, and a read-back compared with what was
    // written. The window maps its controls to the record and shows what
    // came of it; the questions are its Yes/No boxes.
    //
    // Writes the backup at `path` into working memory or ROM, keeping the
    // connected detector's serial number. Sets LastOutcome().
    void RestoreFromFile(const std::string& path, ParamWriteMode mode);
    // Saves the parameter set last shown on this connection, to `path` or,
    // when it is empty, into the backup folder. Sets LastOutcome().
    void BackupToFile(const std::string& path);
    // Compares the backup at `path` with the parameter set last shown on
    // this connection, without a further exchange; the differences land in
    // LastWriteReport(). Sets LastOutcome().
    void VerifyAgainstFile(const std::string& path);

    // What the last write (or verify) showed and found, for hosts that report it.
    [[nodiscard]] const WriteReport& LastWriteReport() const { return writeReport_; }

    // Where backups go; the user's state folder unless set.
    void SetBackupFolder(std::string folder) { session_.SetBackupFolder(std::move(folder)); }
    // Where the detectors' service logs are; the user's state folder unless set.
    void SetHistoryFolder(std::string folder) { session_.SetServiceLog(std::move(folder)); }
    // For tests: called between a backup's temporary file and its rename.
    void SetBackupInterruption(BeforeRename hook) {
        session_.SetBackupInterruption(std::move(hook));
    }
    // Writes run up to their first write frame and send nothing (--dry-run).
    void SetDryRun(bool dryRun) { session_.SetDryRun(dryRun); }
    // Answers the session's questions instead of the window's Yes/No boxes
    // (the batch host's policy of flags); empty: the boxes ask.
    using Answerer = std::function<Reply(const Question&)>;
    void SetAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
    // True once the program was asked to end: no new frame starts.
    void SetStopQuery(PortLine::StopQuery stopRequested) {
        stopRequested_ = std::move(stopRequested);
    }

    // Mode 0 shows the record and the status values; mode 1 loads the
    // parameter file instead. False when the parameter file was refused.
    bool ShowParameters(int mode);
    void LoadFactoryProfile();
    // Sets the outcome when the file found cannot be used; false then.
    bool LoadParameterFile();

    // Shows `record` with `port`'s status values, without a connection of
    // the window's own, and then the factory profile over it as Start does
    // when `withProfile`: for the command line, which shows a read set
    // through the window's own logic and collects the profile back as
    // Write does.
    void ShowSet(const DetectorParams& record, const CDetectorPort& port, bool withProfile);

    // The record a write of the window sends: the factory profile, the two
    // input checks, then the window collected onto the record it showed.
    // nullopt when refused or stopped by a check (LastOutcome() says which).
    std::optional<DetectorParams> WriteParameters(ParamWriteMode mode);

    bool SendReadCommand();
    bool SendResetCommand();
    bool SendTemperatureQuery();
    bool SendReadBoardVersionQuery();

    // Where the port traces its wire, from the next Start on (nullptr: nowhere).
    void SetWireTrace(WireTrace* trace) { wireTrace_ = trace; }

    // Look for the parameter files in `folder` only, as a program there
    // would with no user or system file; for tests.
    void SetProgramFolder(std::string folder) { parameterFolders_ = {std::move(folder)}; }
    // Where the port list and usb: names come from; the system's own
    // listing unless a test says otherwise.
    void SetPortLister(PortLister lister) { listPorts_ = std::move(lister); }

    // The window's own state.
    std::string productTypeText;
    std::uint16_t dateYear = 0;  // counted from 2000
    std::uint16_t dateMonth = 0;
    std::uint16_t dateDay = 0;
    std::string serialText;  // at most 13 characters
    const int windowIcon;    // icon resource of the window

    // How long the detector is given for each answer, and the pacing the
    // detector needs after the line settings, a write and a reset.
    static constexpr std::chrono::milliseconds kLineSettle{50};
    static constexpr std::chrono::milliseconds kParameterAnswerWait =
        SessionTimes::kParameterAnswerWait;
    static constexpr std::chrono::milliseconds kTemperatureWait = SessionTimes::kTemperatureWait;
    static constexpr std::chrono::milliseconds kReadBoardVersionWait =
        SessionTimes::kReadBoardVersionWait;
    static constexpr std::chrono::milliseconds kWritePause = SessionTimes::kWritePause;
    static constexpr std::chrono::milliseconds kResetPause = SessionTimes::kResetPause;
    static constexpr std::chrono::milliseconds kWriteRomAckWait = SessionTimes::kWriteRomAckWait;

  private:
    // Lists the ports again into the port box, keeping what its edit field
    // holds, and updates the tooltips.
    void RefreshPortList();
    void UpdatePortToolTip();
    void ReleasePort();
    // Maps a button to its handler, followed by the check for a lost
    // connection, which every command makes once it has finished.
    void MapButton(int id, void (COrvaneDlg::*handler)());
    // When the adapter has gone: releases the port, so that a replugged
    // adapter comes back under the same device, and returns the window to
    // the not-connected state; the panel keeps what it showed.
    bool EndIfConnectionLost();
    bool SendCommand(CommandCode code);
    CDetectorPort::HostWait HostWaitFunction();
    // Sends the read command and waits for a parameter answer; shows the
    // record either way and says in the status line whether one came.
    void ReadAndShow();
    void ShowRecord(const DetectorParams& p);
    void ShowRecordWith(const DetectorParams& p, const CDetectorPort& port);
    void SetStatus(const char* text);
    void EnableConnectedButtons(bool connected);
    void SetOutcome(OutcomeKind kind, std::string reason = {});
    void ForgetConnection();

    // The session's questions and notices, as the window's boxes.
    [[nodiscard]] Reply Ask(const Question& question) override;
    void Tell(const Notice& notice) override;
    [[nodiscard]] bool RefuseWithoutParameterSet(ParamWriteMode mode);
    // Shows what a session transaction came to.
    void ShowWriteResult(const SessionWrite& result);

    std::unique_ptr<CDetectorPort>& detectorPort_;
    std::vector<std::string> parameterFolders_;  // searched in order
    PortLister listPorts_;
    std::vector<SerialPortInfo> ports_;  // as last listed
    std::string connectedPort_;
    CommandOutcome lastOutcome_;
    WriteReport writeReport_;
    WireTrace* wireTrace_ = nullptr;

    // The transactions, and the line to the open port they run on.
    DetectorSession session_;
    std::unique_ptr<PortLine> portLine_;
    PortLine::StopQuery stopRequested_;
    Answerer answerer_;

    // The record as shown from a parameter answer of this connection (later
    // changed by a parameter file). Empty until an answer has been shown; a
    // write needs it, because every slot the window does not feed goes out
    // as it stands there.
    std::optional<DetectorParams> windowRecord_;
};

}  // namespace kelm9d
