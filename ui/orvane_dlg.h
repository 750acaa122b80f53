// The main window's logic: set-up, every command handler, showing a
// parameter set, the factory profile and writing. It runs on our own dialog
// library, so any host (the Qt window, the batch host, a test) drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/atomic_file.h"
#include "link/detector_port.h"
#include "platform/dialog/dialog.h"
#include "platform/serial/port_listing.h"
#include "ui/command_outcome.h"

namespace kelm9d {

class COrvaneDlg : public Dialog {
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
    // Every write (Write, Write(ROM), a restore) first saves the parameter set
    // last read on this connection as a backup, asks before a ROM write with
    // a preview of what changes, and reads the set back afterwards to compare.
    //
    // Writes the backup at `path` into working memory or ROM, under the
    // same rules as a write. A corrupted backup is always refused; one of
    // another detector only with `force`. Sets LastOutcome().
    void RestoreFromFile(const std::string& path, ParamWriteMode mode, bool force);
    // Saves the parameter set last read on this connection, to `path` or,
    // when it is empty, into the backup folder. Sets LastOutcome().
    void BackupToFile(const std::string& path);
    // Compares the backup at `path` with the parameter set last read on this
    // connection, without a further exchange; the differences land in
    // LastWriteReport(). Refused as a restore would be. Sets LastOutcome().
    void VerifyAgainstFile(const std::string& path, bool force);

    // What the last write (or verify) showed and found, for hosts that report it.
    struct WriteReport {
        std::vector<std::string> preview;  // the ROM preview's field lines
        std::string backupPath;            // the backup it made or found
        std::optional<bool> verified;      // nullopt: no read-back ran
        std::vector<std::string> differences;
    };
    [[nodiscard]] const WriteReport& LastWriteReport() const { return writeReport_; }

    // Where backups go; the user's state folder unless set.
    void SetBackupFolder(std::string folder) { backupFolder_ = std::move(folder); }
    // For tests: called between a backup's temporary file and its rename.
    void SetBackupInterruption(BeforeRename hook) { backupInterruption_ = std::move(hook); }

    // Mode 0 shows the record and the status values; mode 1 loads the
    // parameter file instead. Always true.
    bool ShowParameters(int mode);
    void LoadFactoryProfile();
    void LoadParameterFile();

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
    static constexpr std::chrono::milliseconds kParameterAnswerWait{500};
    static constexpr std::chrono::milliseconds kTemperatureWait{800};
    static constexpr std::chrono::milliseconds kReadBoardVersionWait{500};
    static constexpr std::chrono::milliseconds kWritePause{500};
    static constexpr std::chrono::milliseconds kResetPause{500};
    static constexpr std::chrono::milliseconds kWriteRomAckWait{5600};
    static constexpr std::size_t kPortNameLimit = 63;

  private:
    // Lists the ports again into the port box, keeping what its edit field
    // holds, and updates the tooltips.
    void RefreshPortList();
    void UpdatePortToolTip();
    // The device Start opens for the name in the port box; a usb: name is
    // looked up in a fresh listing. Empty, with `problem` set, when none.
    std::string DeviceToOpen(const std::string& name, std::string& problem);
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
    void SetStatus(const char* text);
    void EnableConnectedButtons(bool connected);
    void SetOutcome(OutcomeKind kind, std::string reason = {});
    void ForgetConnection();

    // The transaction around one write of `record`.
    void RunWrite(ParamWriteMode mode, const DetectorParams& record);
    [[nodiscard]] bool RefuseWithoutParameterSet(ParamWriteMode mode);
    // False when the operator would not go on without a backup.
    [[nodiscard]] bool MakeBackup(ParamWriteMode mode);
    void VerifyWrite(const DetectorParams& written);
    // Begins a command on the set last read (backup, verify): false, with
    // the outcome set, when there is no connection or no such set.
    [[nodiscard]] bool StartWithReadSet();

    std::unique_ptr<CDetectorPort>& detectorPort_;
    std::vector<std::string> parameterFolders_;  // searched in order
    PortLister listPorts_;
    std::vector<SerialPortInfo> ports_;  // as last listed
    std::string backupFolder_;
    BeforeRename backupInterruption_;
    std::string connectedPort_;
    CommandOutcome lastOutcome_;
    WriteReport writeReport_;
    WireTrace* wireTrace_ = nullptr;

    // What the window took from a parameter answer of this connection: the
    // record as shown (later changed by a parameter file), and the last
    // answer's record and block as received. Empty until an answer has been
    // shown; a write needs them, because every slot the window does not
    // feed goes out as it stands there.
    std::optional<DetectorParams> windowRecord_;
    std::optional<DetectorParams> lastReadRecord_;
    ParameterBlock lastReadBlock_{};
};

}  // namespace kelm9d
