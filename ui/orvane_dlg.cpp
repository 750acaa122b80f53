/*
 * Drives the detector window: it maps the window's controls to a detector parameter record, and
 * runs each command through a DetectorSession attached to a PortLine over the caller's port slot.
 * Start opens the port, attaches the session, reads and shows a record, then lays the factory
 * profile over the boxes. Stop, Exit, OK, Cancel and a lost connection release everything in one
 * order. windowRecord_ is the shared state: a successful read or ShowSet sets it, a parameter file
 * edits it, and WriteParameters collects the controls back onto it. Each button runs through
 * MapButton, so a dropped adapter is noticed after every command.
 */
#include "ui/orvane_dlg.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "backup/backup_store.h"
#include "files/parameter_file.h"
#include "files/parameter_file_search.h"
#include "history/service_log.h"
#include "params/conversions.h"
#include "params/number_text.h"
#include "params/parameter_fields.h"
#include "platform/module_path/module_path.h"
#include "platform/serial/port_listing.h"
#include "session/open_port.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"
#include "ui/port_list.h"
#include "ui/window_fields.h"
#include "ui/window_texts.h"

namespace kelm9d {
namespace {

using namespace idc;

// The buttons that exist only while connected, in the order Start enables them.
constexpr std::array<int, 8> kConnectedButtons = {
    kStop, kWriteRom, kWrite, kRead, kReadFile, kReset, kQueryTemperature, kQueryReadBoardVersion};

// The boxes Stop empties, in its order; the status line comes last. Inner
// refresh time and Tube Ready Time keep their text.
constexpr std::array<int, 21> kClearedByStop = {
    kTimeSpan,  kVt,         kPga,       kFrameDelay1,  kFrameDelay2, kRowDelay1,  kRowDelay2,
    kIntegrate, kProcessor1, kClearTime, kAcquireDelay, kSetDelay,    kInnerDelay, kTemperature,
    kHumidity,  kProcessor2, kExpWindow, kSerial,       kProductType, kDate,       kStatusLine};

// Pairs a control id with the text LoadFactoryProfile puts into it.
struct ProfileText {
    int id;
    const char* text;
};

// The factory profile: what every Start shows and every write sends for the
// boxes it covers.
constexpr std::array<ProfileText, 18> kFactoryProfile = {{
    {kTimeSpan, "1800"},
    {kVt, "1.68"},
    {kPga, "6"},
    {kFrameDelay1, "0"},
    {kFrameDelay2, "0"},
    {kRowDelay1, "5"},
    {kRowDelay2, "5"},
    {kSetDelay, "1000"},
    {kExpWindow, "28000"},
    {kIntegrate, "100"},
    {kAcquireDelay, "1500"},
    {kClearTime, "1500"},
    {kInnerRefreshTime, "2000"},
    {kProductType, kKelm9dProductName},
    {kInnerDelay, "500"},
    {kProcessor1, "4.1.4"},
    {kDate, "2014-4-04"},  // only a text: the date sent comes from the date fields
    {kTubeReadyTime, "800"},
}};
// Used as a selection index of the trigger list, so it counts from 0 in the order OnInitDialog
// adds text::kTriggerModes.
constexpr int kFactoryTrigger = 1;  // "Inner"

// WriteParameters accepts a PGA of 0 to 7 inclusive; 8 or -1 is refused.
constexpr int kPgaMax = 7;
// An exposure window of 4999 is refused; 5000 passes.
constexpr int kExpWindowMin = 5000;

// Keeps the low 16 bits of the two's-complement value, so -1 becomes 65535 and 70000 becomes 4464
// (70000 - 65536).
std::uint16_t Low16(int value) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(value) & 0xFFFFU);
}

// Only a check state of exactly 1 counts; any other state reads as unchecked.
bool Checked(const Dialog& dialog, int id) {
    return dialog.GetCheck(id) == 1;
}

}  // namespace

// The port slot is held by reference, so filling or resetting it here changes the caller's pointer
// too. The session starts with the default backup folder.
COrvaneDlg::COrvaneDlg(std::unique_ptr<CDetectorPort>& detectorPort)
    : Dialog(MainDialogTemplate()),
      windowIcon(kWindowIcon),
      detectorPort_(detectorPort),
      parameterFolders_(ParameterFileFolders(ModuleFolder())),
      listPorts_([] { return ListSerialPorts(); }),
      session_(*this, BackupSettings{DefaultBackupFolder(), {}, {}, {}}) {
    // The default history folder is set here; SetHistoryFolder can replace it later.
    session_.SetServiceLog(DefaultHistoryFolder());
    SetApplicationName(text::kApplicationName);
    // Going through MapButton puts EndIfConnectionLost after each of these handlers.
    MapButton(kRead, &COrvaneDlg::OnRead);
    MapButton(kWrite, &COrvaneDlg::OnWrite);
    MapButton(kWriteRom, &COrvaneDlg::OnWriteRom);
    MapButton(kReset, &COrvaneDlg::OnReset);
    MapButton(kExit, &COrvaneDlg::OnExit);
    MapButton(kQueryTemperature, &COrvaneDlg::OnQueryTemperature);
    MapButton(kQueryReadBoardVersion, &COrvaneDlg::OnQueryReadBoardVersion);
    MapButton(kStart, &COrvaneDlg::OnStart);
    MapButton(kStop, &COrvaneDlg::OnStop);
    MapButton(kReadFile, &COrvaneDlg::OnReadFile);
    // The list is listed again each time it drops down, so an adapter
    // plugged in meanwhile is there; the box's tooltip follows the name.
    MapCommand(kCbnDropDown, kComPort, [this] { RefreshPortList(); });
    // Typing a name and picking one from the list both recompute the tooltip from ports_.
    MapCommand(kCbnEditChange, kComPort, [this] { UpdatePortToolTip(); });
    MapCommand(kCbnSelChange, kComPort, [this] { UpdatePortToolTip(); });
    // Bound to nothing on purpose: changes there have no effect.
    MapChanged(kRowDelay2, [] {});
    // Clicks on High Valid are swallowed; its state is only read or set by other code.
    MapClicked(kHighValid, [] {});
}

// Closes and empties the port slot even when the window ended without OK, Cancel or Exit.
COrvaneDlg::~COrvaneDlg() {
    ReleasePort();
}

// --- Set-up -------------------------------------------------------------------------

bool COrvaneDlg::OnInitDialog() {
    // The base set-up runs first so the controls exist before they are filled.
    Dialog::OnInitDialog();

    // Listed from what the system says about its ports: opening a tty to
    // see whether it is there would pulse DTR and RTS on every serial device
    // of the machine, and some reset on DTR. Whether a port is free shows
    // at Start.
    RefreshPortList();
    // With no port listed, the box is left without a selection.
    if (!ports_.empty()) {
        SetSelection(kComPort, 0);
        UpdatePortToolTip();
    }

    productTypeText.clear();
    ResetItems(kTrigger);
    for (const char* mode : text::kTriggerModes) {
        AddItem(kTrigger, mode);
    }
    ResetItems(kPanelFormat);
    for (const char* format : text::kPanelFormats) {
        AddItem(kPanelFormat, format);
    }
    // The first panel format is preselected; LoadParameterFile searches for a file by this box's
    // text.
    SetSelection(kPanelFormat, 0);

    // The command buttons stay disabled until a Start succeeds.
    for (const int id : kConnectedButtons) {
        Enable(id, false);
    }
    // WriteParameters copies these fields into the record, so until a record or file sets them,
    // the date goes out as 0/0/0.
    dateYear = 0;
    dateMonth = 0;
    dateDay = 0;
    return true;
}

// The outcome is recorded as success before the port is released and the base class closes the
// window.
void COrvaneDlg::OnOK() {
    SetOutcome(OutcomeKind::kSucceeded);
    ReleasePort();
    Dialog::OnOK();
}

// Unlike OK and Exit, this leaves the last outcome as it stood.
void COrvaneDlg::OnCancel() {
    ReleasePort();
    Dialog::OnCancel();
}

void COrvaneDlg::OnDeviceChange() {
    RefreshPortList();
}

// ports_ is replaced wholesale, and the tooltip is recomputed because the port behind the typed
// name may have changed.
void COrvaneDlg::RefreshPortList() {
    ports_ = listPorts_();
    PortListEntries entries = MakePortListEntries(ports_);
    ReplaceItems(kComPort, std::move(entries.names), std::move(entries.tips));
    UpdatePortToolTip();
}

void COrvaneDlg::UpdatePortToolTip() {
    SetToolTip(kComPort, PortBoxToolTip(GetText(kComPort), ports_));
}

// --- Connect, disconnect, exit ---------------------------------------------------------

void COrvaneDlg::ReleasePort() {
    // Teardown runs in reverse of Start's build: the session lets go first, then the line built on
    // the port, then the port itself is closed and the slot emptied.
    session_.Detach();
    portLine_.reset();
    if (detectorPort_) {
        detectorPort_->Close();
        detectorPort_.reset();
    }
    // Dropping the shown record means a later connection cannot write a record that was shown for
    // a different detector.
    ForgetConnection();
}

void COrvaneDlg::ForgetConnection() {
    windowRecord_.reset();
}

void COrvaneDlg::SetOutcome(OutcomeKind kind, std::string reason) {
    lastOutcome_ = {kind, std::move(reason)};
}

// Captures this, so the returned wait is only usable while the dialog lives.
CDetectorPort::HostWait COrvaneDlg::HostWaitFunction() {
    return [this](const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        return WaitUntil(condition, timeout);
    };
}

// The pointer-to-member handler runs first; the lost-connection check follows it for every mapped
// button.
void COrvaneDlg::MapButton(int id, void (COrvaneDlg::*handler)()) {
    MapClicked(id, [this, handler] {
        (this->*handler)();
        EndIfConnectionLost();
    });
}

// Returns false when there is no port or the link is fine. Otherwise it releases the port,
// re-enables only Start, and replaces the handler's outcome with kConnectionLost.
bool COrvaneDlg::EndIfConnectionLost() {
    if (!detectorPort_ || !detectorPort_->ConnectionLost()) {
        return false;
    }
    ReleasePort();
    EnableConnectedButtons(false);
    SetStatus(text::kConnectionLost);
    SetOutcome(OutcomeKind::kConnectionLost, text::kConnectionLost);
    return true;
}

void COrvaneDlg::SetStatus(const char* statusText) {
    SetText(kStatusLine, statusText);
}

// Start is enabled exactly when the command buttons are not.
void COrvaneDlg::EnableConnectedButtons(bool connected) {
    Enable(kStart, !connected);
    for (const int id : kConnectedButtons) {
        Enable(id, connected);
    }
}

// The outcome starts as kNotRun. A failed open ends as kPortUnavailable; otherwise ReadAndShow's
// outcome stands.
void COrvaneDlg::OnStart() {
    SetOutcome(OutcomeKind::kNotRun);
    const std::string name = GetText(kComPort);
    // With an empty reason the box shows only kConnectionFailed; otherwise the reason follows on a
    // new line.
    const auto refuse = [this](const std::string& reason) {
        ReleasePort();
        MessageBox(reason.empty() ? std::string(text::kConnectionFailed)
                                  : std::string(text::kConnectionFailed) + "\n" + reason);
        SetOutcome(OutcomeKind::kPortUnavailable, reason);
    };
    // The hook and trace are installed on the port before it is handed back. wireTrace_ is read
    // only here, so SetWireTrace takes effect at the next Start.
    OpenedPort opened = OpenDetectorPort(name, listPorts_, [this](CDetectorPort& port) {
        port.SetChangeHook([this] { Wake(); });
        port.SetTrace(wireTrace_);
    });
    if (!opened.port) {
        refuse(opened.problem);
        return;
    }
    // Filling the slot makes the caller see the open port. The previous record is then forgotten,
    // so only an answer on this connection can set windowRecord_.
    detectorPort_ = std::move(opened.port);
    ForgetConnection();
    connectedPort_ = name;
    // The line is given the port, the dialog's wait and sleep, and the stop query as they stand at
    // Start.
    portLine_ = std::make_unique<PortLine>(
        *detectorPort_, HostWaitFunction(), [this](std::chrono::milliseconds d) { Sleep(d); },
        stopRequested_);
    session_.Attach(*portLine_, name);
    // The line gets kLineSettle (50 ms) after opening before the first frame goes out.
    Sleep(kLineSettle);
    SetStatus(text::kSendRead);
    ReadAndShow();  // its outcome is Start's
    // The profile is laid over the boxes, and the buttons are enabled, even when the read failed.
    LoadFactoryProfile();
    EnableConnectedButtons(true);
}

// Connection state is torn down first; then the trigger selection, the listed boxes and the check
// boxes are emptied. serialText and windowRecord_ are not touched by the clearing.
void COrvaneDlg::OnStop() {
    SetOutcome(OutcomeKind::kSucceeded);
    ReleasePort();
    Enable(kStart, true);
    Enable(kStop, false);
    SetSelection(kTrigger, -1);
    for (const int id : kClearedByStop) {
        SetText(id, "");
    }
    // Every id from kSensorI to kBinning inclusive is unchecked, so the ids in that range must all
    // be check boxes.
    for (int id = kSensorI; id <= kBinning; ++id) {
        SetCheck(id, 0);
    }
    for (const int id : kConnectedButtons) {
        if (id != kStop) {
            Enable(id, false);
        }
    }
}

// Calls the base OnCancel directly, so the override's release does not run twice and the outcome
// stays Succeeded.
void COrvaneDlg::OnExit() {
    SetOutcome(OutcomeKind::kSucceeded);
    ReleasePort();
    Dialog::OnCancel();
}

// --- Reading and showing ---------------------------------------------------------------

void COrvaneDlg::ReadAndShow() {
    // Only a successful read replaces windowRecord_.
    const SessionRead read = session_.Read();
    if (read.outcome.Succeeded()) {
        // What is shown is exactly what a write will carry: a later answer
        // cannot replace it behind the window's back.
        windowRecord_ = read.record;
        ShowRecord(read.record);
        SetOutcome(OutcomeKind::kSucceeded);
        return;
    }
    // Nothing new came: the panel shows the record as it stood, and an
    // answer arriving after this does not count until a Read shows it.
    ShowRecord(windowRecord_ ? *windowRecord_ : detectorPort_->CopyParams());
    // Set after ShowRecord because ShowRecordWith always ends with kReadSucceeded; in the other
    // order, a failed read would read as a success.
    SetStatus(text::kReadFailed);
    SetOutcome(read.outcome.kind, read.outcome.reason);
}

void COrvaneDlg::OnRead() {
    SetOutcome(OutcomeKind::kNotRun);
    SetStatus(text::kSendRead);
    ReadAndShow();
}

// Any mode other than 1 shows the port's copy and returns true.
bool COrvaneDlg::ShowParameters(int mode) {
    if (mode == 1) {
        return LoadParameterFile();
    }
    // This does not update windowRecord_, so a later write still starts from the last shown
    // answer.
    ShowRecord(detectorPort_->CopyParams());  // one whole copy: never half a record
    return true;
}

// The status values (inner delay, temperature, humidity, board version) come from the connected
// port, so a port must be open.
void COrvaneDlg::ShowRecord(const DetectorParams& p) {
    ShowRecordWith(p, *detectorPort_);
}

// Setting windowRecord_ here gives WriteParameters a base without a Start.
void COrvaneDlg::ShowSet(const DetectorParams& record, const CDetectorPort& port,
                         bool withProfile) {
    windowRecord_ = record;
    ShowRecordWith(record, port);
    if (withProfile) {
        LoadFactoryProfile();
    }
}

// Each WindowField's form decides how its slot is shown; WriteParameters reads the same forms
// back.
void COrvaneDlg::ShowRecordWith(const DetectorParams& p, const CDetectorPort& port) {
    for (const WindowField& field : WindowFields()) {
        const int id = field.control;
        switch (field.form) {
            case ControlForm::kNumber:
                // The slot is shown in decimal.
                SetText(id, std::to_string(p.*field.member));
                break;
            case ControlForm::kVolts:
                SetText(id, VtCodeToText(p.*field.member));
                break;
            case ControlForm::kVersion:
                SetText(id, FormatVersion(p.processor1Version[0], p.processor1Version[1],
                                          p.processor1Version[2]));
                break;
            case ControlForm::kBitBox:
                // For mask 0x4 and value 0x5, a kBitBox is checked and a kBitClearBox on the same
                // bit is unchecked.
                SetCheck(id, (p.*field.member & field.mask) != 0 ? 1 : 0);
                break;
            case ControlForm::kBitClearBox:
                SetCheck(id, (p.*field.member & field.mask) == 0 ? 1 : 0);
                break;
            case ControlForm::kNonZeroBox:
                SetCheck(id, p.*field.member != 0 ? 1 : 0);
                break;
            case ControlForm::kExactlyOneBox:
                // Only a value of 1 checks the box; 2 leaves it unchecked.
                SetCheck(id, p.*field.member == 1 ? 1 : 0);
                break;
            case ControlForm::kTriggerList:
                SetSelection(id, TriggerSelectionForSlot(p.*field.member));
                break;
            case ControlForm::kDate:
                SetText(id, FormatDate(p.timeYear, p.timeMonth, p.timeDay));
                // The record's date is kept in the date fields, because a write sends these rather
                // than the date text.
                dateYear = p.timeYear;
                dateMonth = p.timeMonth;
                dateDay = p.timeDay;
                break;
            case ControlForm::kSerial:
                // Only the text: a write sends the record's 13 bytes as read.
                serialText = SerialTextFromSlots(p.serialNumber);
                SetText(id, serialText);
                break;
            case ControlForm::kProduct:
                productTypeText = ProductTypeText(p.*field.member);
                SetText(id, productTypeText);
                break;
            // These slots are not shown; a write zeroes them.
            case ControlForm::kZeroedByWrite:
                break;
            case ControlForm::kInnerDelay: {
                // A measured value of 0 counts as none, so the set delay is shown instead:
                // measured 0 with setDelayTime 1000 shows "1000".
                const std::uint16_t measured = port.innerDelayMeasured.load();
                SetText(id, std::to_string(measured != 0 ? measured : p.setDelayTime));
                break;
            }
            case ControlForm::kTemperature:
                // Temperature and humidity are the port's last values, not fields of the record.
                SetText(id, FormatTemperature(port.temperature.load()));
                break;
            case ControlForm::kHumidity:
                SetText(id, FormatHumidity(port.humidity.load()));
                break;
            case ControlForm::kReadBoardVersion: {
                const ReadBoardVersion version = port.readBoardVersionValue();
                SetText(id, FormatVersion(version.major, version.minor, version.patch));
                break;
            }
        }
    }
    // Callers that failed overwrite this status afterwards.
    SetStatus(text::kReadSucceeded);
}

// --- Factory profile ------------------------------------------------------------------

void COrvaneDlg::LoadFactoryProfile() {
    // Refills the SN box from serialText, which Stop's clearing leaves intact.
    SetText(kSerial, serialText);
    SetSelection(kTrigger, kFactoryTrigger);
    for (const ProfileText& entry : kFactoryProfile) {
        SetText(entry.id, entry.text);
    }
    SetCheck(kLowValid, 1);  // "High Valid" keeps what showing or the file gave it
    // Auto Clear is forced on with Low Valid.
    SetCheck(kAutoClear, 1);
}

// --- Collecting a write ----------------------------------------------------------------

std::optional<DetectorParams> COrvaneDlg::WriteParameters(ParamWriteMode mode) {
    // Runs before anything else, so a refused write changes no box.
    if (RefuseWithoutParameterSet(mode)) {
        return std::nullopt;
    }
    // The checks below read the PGA and exposure boxes after the profile has filled them.
    LoadFactoryProfile();
    const int pga = GetInt(kPga).value;
    if (pga < 0 || pga > kPgaMax) {
        MessageBox(text::kPgaError);
        SetOutcome(OutcomeKind::kFailed, text::kPgaError);
        return std::nullopt;
    }
    if (GetInt(kExpWindow).value < kExpWindowMin) {
        MessageBox(text::kExpWindowError);
        SetOutcome(OutcomeKind::kFailed, text::kExpWindowError);
        return std::nullopt;
    }

    // Onto the record the window showed, never onto whatever the port holds
    // now: an answer decoded meanwhile must not slip into the write.
    DetectorParams p = *windowRecord_;
    // First pass: each member behind a bit box is zeroed, so several boxes sharing one member each
    // OR in only their own mask. With masks 0x1 and 0x2 and only the second checked, the member
    // becomes 0x2 whatever was read.
    for (const WindowField& field : WindowFields()) {
        if (field.form == ControlForm::kBitBox) {
            p.*field.member = 0;  // bit fields are rebuilt from their boxes alone
        }
    }
    for (const WindowField& field : WindowFields()) {
        const int id = field.control;
        switch (field.form) {
            case ControlForm::kNumber:
                // The box text is cut to 16 bits, so "-1" goes out as 65535.
                p.*field.member = Low16(GetInt(id).value);
                break;
            case ControlForm::kVolts:
                p.*field.member = VtVoltsToCode(GetText(id));
                break;
            case ControlForm::kVersion:
                p.processor1Version = SplitVersion(GetText(id));
                break;
            case ControlForm::kBitBox:
                if (Checked(*this, id)) {
                    p.*field.member = static_cast<std::uint16_t>(p.*field.member | field.mask);
                }
                break;
            case ControlForm::kNonZeroBox:
            case ControlForm::kExactlyOneBox:
                // Both forms write 1 when checked and 0 otherwise, so a read value of 5 comes back
                // as 1.
                p.*field.member = Checked(*this, id) ? 1 : 0;
                break;
            case ControlForm::kTriggerList:
                p.*field.member = TriggerSlotForSelection(GetSelection(id));
                break;
            case ControlForm::kDate:
                // The date comes from the date fields set by a show or a file; an edit to the date
                // box is not read.
                p.timeYear = dateYear;
                p.timeDay = dateDay;
                p.timeMonth = dateMonth;
                break;
            case ControlForm::kZeroedByWrite:
                // These slots are always sent as zero.
                p.timeExtra = {0, 0, 0};
                break;
            case ControlForm::kProduct:
                // The product slot is always the fixed product code, whatever the box says.
                p.*field.member = kKelm9dProductCode;
                break;
            case ControlForm::kSerial:
                // The serial number goes back exactly as it was read, all 13
                // bytes: the text in the SN box stops at a zero byte and would
                // lose what follows.
            case ControlForm::kBitClearBox:
            // These forms are not collected: each keeps the value the shown record had.
            case ControlForm::kInnerDelay:
            case ControlForm::kTemperature:
            case ControlForm::kHumidity:
            case ControlForm::kReadBoardVersion:
                break;
        }
    }
    // Members of no WindowField go out as they stood in windowRecord_.
    return p;
}

// --- Queries and reset ---------------------------------------------------------------------

bool COrvaneDlg::SendCommand(CommandCode code) {
    // Returns true only when the write call succeeds and the whole frame went out; a short write
    // is false.
    const CommandFrame frame = BuildCommandFrame(code);
    std::uint32_t written = 0;
    return detectorPort_->WriteBytes(frame, written) && written == frame.size();
}

// These send a bare frame straight to the port without waiting for an answer, unlike the session's
// exchanges.
bool COrvaneDlg::SendReadCommand() {
    return SendCommand(CommandCode::kRead);
}
bool COrvaneDlg::SendResetCommand() {
    return SendCommand(CommandCode::kReset);
}
bool COrvaneDlg::SendTemperatureQuery() {
    return SendCommand(CommandCode::kTemperatureQuery);
}
bool COrvaneDlg::SendReadBoardVersionQuery() {
    return SendCommand(CommandCode::kReadBoardVersionQuery);
}

// The outcome is whatever the session's reset reports.
void COrvaneDlg::OnReset() {
    SetOutcome(OutcomeKind::kNotRun);
    SetStatus(text::kSendReset);
    const CommandOutcome outcome = session_.Reset();
    SetOutcome(outcome.kind, outcome.reason);
}

// The box is refreshed from the port whether or not an answer came, so on failure it keeps the
// last value received.
void COrvaneDlg::OnQueryTemperature() {
    SetOutcome(OutcomeKind::kNotRun);
    SetStatus(text::kQueryTemperature);
    const SessionQuery query = session_.AskTemperature();
    SetText(kTemperature, FormatTemperature(detectorPort_->temperature.load()));
    // With no status from the query, the line keeps "query temperature".
    if (query.status != nullptr) {
        SetStatus(query.status);
    }
    SetOutcome(query.outcome.kind, query.outcome.reason);
}

// The version lands in the second processor box, taken from the port whatever the query's result.
void COrvaneDlg::OnQueryReadBoardVersion() {
    SetOutcome(OutcomeKind::kNotRun);
    SetStatus(text::kQueryReadBoardVersion);
    const SessionQuery query = session_.AskReadBoardVersion();
    const ReadBoardVersion version = detectorPort_->readBoardVersionValue();
    SetText(kProcessor2, FormatVersion(version.major, version.minor, version.patch));
    if (query.status != nullptr) {
        SetStatus(query.status);
    }
    SetOutcome(query.outcome.kind, query.outcome.reason);
}

// --- Parameter file ---------------------------------------------------------------------------

void COrvaneDlg::OnReadFile() {
    // On failure LoadParameterFile has already set the outcome, so it is only set here on success.
    SetOutcome(OutcomeKind::kNotRun);
    SetStatus(text::kSendReadFile);
    if (ShowParameters(1)) {
        SetOutcome(OutcomeKind::kSucceeded);
    }
}

// The file is found by the panel format's text. With none found, the built-in default values are
// used; an unreadable file changes nothing and returns false.
bool COrvaneDlg::LoadParameterFile() {
    const std::string format = GetText(kPanelFormat);
    const std::optional<std::string> file = FindParameterFile(parameterFolders_, format);
    ParameterFileValues v = DefaultParameterFileValues();
    if (file) {
        const ParameterFileRead read = ReadParameterFile(*file);
        if (!read.contents) {
            // Nothing of it reaches the record: half a file is worse than none.
            Trace("parameter file: " + read.problem);
            SetStatus(text::kReadFileFailed);
            SetOutcome(OutcomeKind::kFailed, read.problem);
            return false;
        }
        Trace("parameter file: " + *file +
              (read.contents->hasSection ? std::string()
                                         : " has no [" + std::string(kParameterFileSection) +
                                               "] section; the built-in defaults stand"));
        v = read.contents->values;
    } else {
        // Builds the list of every path searched, joined by ", ", for the trace.
        std::string looked;
        for (const std::string& folder : parameterFolders_) {
            looked += (looked.empty() ? "" : ", ") + ParameterFilePath(folder, format);
        }
        Trace("parameter file: none found (looked for " + looked +
              "); the built-in defaults stand");
    }
    // integer takes the leading number of a value's text; slot cuts it to 16 bits as Low16 does.
    const auto integer = [&](ParameterFileKey key) { return ParseLeadingInt(v[key]); };
    const auto slot = [&](ParameterFileKey key) { return Low16(integer(key)); };

    // The file changes the record the window holds; it does not make one.
    // Without a parameter answer shown on this connection a write stays
    // refused, file or not: the file is not the detector's identity.
    CDetectorPort& port = *detectorPort_;
    // The base is the shown record, or the port's copy when nothing has been shown.
    DetectorParams p = windowRecord_ ? *windowRecord_ : port.CopyParams();
    for (const ParameterField& field : ParameterFields()) {
        switch (field.onFileRead) {
            case FileRead::kFromFile: {
                const ParameterFileKey key = ParameterFileKeyNamed(field.fileKey);
                // An unknown key name yields kParameterFileKeyCount, and that field is left as it
                // was.
                if (key != kParameterFileKeyCount) {
                    field.fill(p, slot(key));
                }
                break;
            }
            case FileRead::kCleared:
                field.fill(p, 0);
                break;
            case FileRead::kKept:
                break;
        }
    }
    // The port's stored record is always updated, but windowRecord_ only when it already holds
    // one, so a file alone never makes a write possible.
    port.StoreParams(p);
    if (windowRecord_) {
        windowRecord_ = p;
    }

    // Second pass: the boxes are filled from the file's values, not from the record built above.
    for (const WindowField& field : WindowFields()) {
        const int id = field.control;
        switch (field.fileForm) {
            case FileForm::kNone:
                break;
            case FileForm::kText:
                // The raw file text is shown, not the 16-bit value stored.
                SetText(id, v[field.fileKey]);
                break;
            case FileForm::kNonZero:
                SetCheck(id, integer(field.fileKey) != 0 ? 1 : 0);
                break;
            case FileForm::kExactlyOne:
                SetCheck(id, integer(field.fileKey) == 1 ? 1 : 0);
                break;
            case FileForm::kZero:
                // Checked only when the file's value is 0.
                SetCheck(id, integer(field.fileKey) == 0 ? 1 : 0);
                break;
            case FileForm::kTriggerIndex: {
                const int trigger = integer(field.fileKey);
                // Values 0 to 3 select an entry; anything else, such as 4 or -1, clears the
                // selection.
                SetSelection(id, trigger >= 0 && trigger <= 3 ? trigger : -1);
                break;
            }
            case FileForm::kDate:
                // The date fields take the file's date, so a later write sends it.
                dateYear = slot(kTimeYearKey);
                dateMonth = slot(kTimeMonthKey);
                dateDay = slot(kTimeDayKey);
                SetText(id, FormatDate(dateYear, dateMonth, dateDay));
                break;
        }
    }

    SetStatus(text::kReadFileSucceeded);
    return true;
}

}  // namespace kelm9d
