#include "cli/run.h"

#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <variant>

#include "backup/backup_store.h"
#include "batch/list_ports.h"
#include "batch/report_json.h"
#include "batch/wait_for_port.h"
#include "cli/diff_command.h"
#include "cli/doctor_probe.h"
#include "cli/history_command.h"
#include "cli/read_report.h"
#include "cli/report_command.h"
#include "cli/write_report.h"
#include "history/service_log.h"
#include "link/wire_trace_file.h"
#include "platform/interrupt/interrupt.h"
#include "session/confirmation_policy.h"
#include "session/detector_session.h"
#include "session/failure_text.h"
#include "session/file_arguments.h"
#include "session/open_port.h"
#include "session/port_line.h"
#include "ui/orvane_dlg.h"
#include "ui/outcome_codes.h"

namespace kelm9d {
namespace {

// The inner delay the detector sent unasked on this run, if it did: the
// port keeps 0 until one comes.
std::optional<std::uint16_t> InnerDelayOf(const CDetectorPort& port) {
    const std::uint16_t measured = port.innerDelayMeasured.load();
    return measured != 0 ? std::optional(measured) : std::nullopt;
}

// One command on the detector: the port opened as Start opens it, the read
// Start makes, the command's one session transaction, and the port released
// when this goes out of scope. The window's own logic, never shown, maps the
// read set to the fields and the factory profile back, as Write collects it.
class SessionCommand {
  public:
    SessionCommand(const CliApplication& application, const CliRequest& request, WireTrace* trace)
        : application_(application),
          request_(request),
          trace_(trace),
          operator_(request.confirm, TerminalPrompt()),
          mapper_(noPort_),
          session_(operator_, BackupSettings{DefaultBackupFolder(), {}, {}, {}}) {
        session_.SetDryRun(request.dryRun);
        session_.ExpectSerialNumber(request.expectSerial);
        // The window's own set-up fills its lists (the trigger modes among
        // them), so that the profile collects exactly as Write collects it.
        mapper_.SetPortLister(Lister());
        static_cast<void>(mapper_.OnInitDialog());
        session_.SetServiceLog(DefaultHistoryFolder());
    }

    SessionCommand(const SessionCommand&) = delete;
    SessionCommand& operator=(const SessionCommand&) = delete;

    ~SessionCommand() {
        session_.Detach();
        line_.reset();
        if (port_) {
            port_->Close();  // the port's settings restored, the device released
        }
    }

    CliResult Run() {
        const std::optional<std::string> name = PortName();
        if (!name) {
            return {{OutcomeKind::kPortUnavailable, "no serial port is present"}, {}, ""};
        }
        OpenedPort opened = OpenDetectorPort(
            *name, Lister(), [this](CDetectorPort& port) { port.SetTrace(trace_); });
        if (!opened.port) {
            return {{OutcomeKind::kPortUnavailable, opened.problem}, {}, ""};
        }
        port_ = std::move(opened.port);
        const std::string device = std::move(opened.device);
        CDetectorPort& port = *port_;
        line_ = std::make_unique<PortLine>(
            port,
            [&port](const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
                return port.WaitFor(condition, timeout);
            },
            [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
            application_.stopRequested);
        session_.Attach(*line_, *name, device);
        line_->Pause(COrvaneDlg::kLineSettle);

        if (WritesOnOneRead(request_.command->id)) {
            RunWrite();  // its one read is Start's and the fresh read at once
            return result_;
        }
        // A detector that does not answer Start's read is what failed, for
        // every command: nothing further is sent or saved.
        const SessionRead start = session_.Read();
        if (!start.outcome.Succeeded()) {
            result_.outcome = start.outcome;
            return result_;
        }
        mapper_.ShowSet(start.record, port, false);  // the detector's own values
        RunCommand(start);
        return result_;
    }

  private:
    // --port, else the first port the window would offer.
    std::optional<std::string> PortName() const {
        if (request_.port) {
            return request_.port;
        }
        const std::vector<SerialPortInfo> ports = Lister()();
        if (ports.empty()) {
            return std::nullopt;
        }
        return ports.front().name;
    }

    PortLister Lister() const {
        if (application_.listPorts) {
            return application_.listPorts;
        }
        return [] { return ListSerialPorts(); };
    }

    // The writes: nothing is shown between reading the detector and
    // writing it, so one read is both the set shown and the fresh read.
    static bool WritesOnOneRead(CliCommandId id) {
        return id == CliCommandId::kWrite || id == CliCommandId::kWriteRom ||
               id == CliCommandId::kRestore || id == CliCommandId::kRestoreRom;
    }

    void RunWrite() {
        const CDetectorPort& port = *port_;
        switch (request_.command->id) {
            case CliCommandId::kWrite:
            case CliCommandId::kWriteRom: {
                const ParamWriteMode mode = request_.command->id == CliCommandId::kWriteRom
                                                ? ParamWriteMode::Rom
                                                : ParamWriteMode::WorkingMemory;
                // The factory profile, collected onto the set read as Write
                // collects it.
                ShowWrite(session_.ReadAndWrite(
                    mode,
                    [&](const DetectorParams& shown)
                        -> std::variant<DetectorParams, CommandOutcome> {
                        mapper_.ShowSet(shown, port, true);
                        if (std::optional<DetectorParams> record = mapper_.WriteParameters(mode)) {
                            return *record;
                        }
                        return mapper_.LastOutcome();
                    }));
                break;
            }
            case CliCommandId::kRestore:
                ShowWrite(session_.ReadAndRestore(*request_.file, ParamWriteMode::WorkingMemory));
                break;
            case CliCommandId::kRestoreRom:
                ShowWrite(session_.ReadAndRestore(*request_.file, ParamWriteMode::Rom));
                break;
            default:
                break;
        }
    }

    void RunCommand(const SessionRead& start) {
        const CDetectorPort& port = *port_;
        switch (request_.command->id) {
            case CliCommandId::kRead:
                RunRead(start);
                break;
            case CliCommandId::kTemperature: {
                const SessionQuery asked = session_.AskTemperature();
                result_.outcome = asked.outcome;
                mapper_.ShowSet(start.record, port, false);
                Show(TemperatureValue(asked.answer.temperature, mapper_));
                break;
            }
            case CliCommandId::kVersion: {
                const SessionQuery asked = session_.AskReadBoardVersion();
                result_.outcome = asked.outcome;
                mapper_.ShowSet(start.record, port, false);
                Show(ReadBoardVersionValue(asked.answer.version, mapper_));
                break;
            }
            case CliCommandId::kReset:
                result_.outcome = session_.Reset();
                result_.data = Json::object();
                break;
            case CliCommandId::kWrite:
            case CliCommandId::kWriteRom:
            case CliCommandId::kRestore:
            case CliCommandId::kRestoreRom:
                break;  // RunWrite's
            case CliCommandId::kBackup: {
                const SessionWrite saved = session_.SaveBackup(request_.file.value_or(""));
                result_.outcome = saved.outcome;
                if (saved.outcome.Succeeded()) {
                    result_.data = BackupReportJson(saved.report);
                    result_.dataText = BackupReportText(saved.report);
                }
                break;
            }
            case CliCommandId::kVerify: {
                const SessionWrite verified = session_.Verify(*request_.file);
                result_.outcome = verified.outcome;
                if (verified.report.verified) {
                    result_.data = VerifyReportJson(verified.report);
                    result_.dataText = VerifyReportText(verified.report);
                }
                break;
            }
            case CliCommandId::kDiff:
                // With the detector as it is now: its set as Start read it.
                result_ = DiffResult(DiffBackupAndBlock(*request_.file, start.block),
                                     {*request_.file, std::nullopt, request_.port});
                break;
            case CliCommandId::kPorts:
            case CliCommandId::kDoctor:
            case CliCommandId::kHelp:
            case CliCommandId::kHistory:
            case CliCommandId::kReport:
            case CliCommandId::kCompletion:
                break;  // they open no session
        }
    }

    // The set Start read; with --status the temperature and the READ-board
    // version asked for, the first that goes unanswered failing the run with
    // what was read still shown.
    void RunRead(const SessionRead& start) {
        result_.outcome = start.outcome;
        PortStatusValues status;
        status.asked = request_.status;
        if (request_.status) {
            const SessionQuery temperature = session_.AskTemperature();
            if (temperature.outcome.Succeeded()) {
                status.temperatureHundredths = temperature.answer.temperature;
                const SessionQuery version = session_.AskReadBoardVersion();
                if (version.outcome.Succeeded()) {
                    status.readBoardVersion = version.answer.version;
                } else {
                    result_.outcome = version.outcome;
                }
            } else {
                result_.outcome = temperature.outcome;
            }
            mapper_.ShowSet(start.record, *port_, false);  // the boxes show the answers
        }
        status.innerDelayMeasured = InnerDelayOf(*port_);
        const ReadReport report = CollectReadReport(start.record, status, mapper_);
        result_.data = ReadReportJson(report);
        result_.dataText = ReadReportText(report);
    }

    // What a write did, once it got past the rules that refuse it.
    void ShowWrite(const SessionWrite& write) {
        result_.outcome = write.outcome;
        // Data only for a write that got as far as reading the detector.
        if (!write.report.freshRead) {
            return;
        }
        result_.data = WriteReportJson(write.report, operator_.Notices());
        result_.dataText = WriteReportText(write.report, operator_.Notices());
    }

    // A fetched value is shown only when it was fetched.
    void Show(const ReportedValue& value) {
        if (result_.outcome.Succeeded()) {
            result_.data = {{value.name, ReportedValueJson(value)}};
            result_.dataText = ReportedValueText(value);
        }
    }

    const CliApplication& application_;
    const CliRequest& request_;
    WireTrace* trace_;
    PolicyOperator operator_;
    std::unique_ptr<CDetectorPort> noPort_;  // the mapper's slot: it never connects
    COrvaneDlg mapper_;
    DetectorSession session_;
    std::unique_ptr<CDetectorPort> port_;
    std::unique_ptr<PortLine> line_;
    CliResult result_;
};

// The listing --wait-port and doctor look at: the application's, else this
// machine's.
PortLister WaitLister(const CliApplication& application) {
    if (application.listPorts) {
        return application.listPorts;
    }
    return [] { return ListSerialPorts(); };
}

// Opens the trace the request names, if any; a result when it cannot.
std::optional<CliResult> OpenTrace(const CliRequest& request, std::optional<WireTraceFile>& trace) {
    if (request.trace) {
        trace.emplace(*request.trace);
        if (!trace->IsOpen()) {
            return CliResult{
                {OutcomeKind::kFailed, "cannot write the trace: " + trace->Error()}, {}, ""};
        }
    }
    return std::nullopt;
}

// The command's FILE, checked before any port is opened.
std::optional<CliResult> CheckFile(const CliRequest& request) {
    if (!request.file) {
        return std::nullopt;
    }
    std::optional<std::string> problem;
    switch (request.command->id) {
        case CliCommandId::kRestore:
        case CliCommandId::kRestoreRom:
        case CliCommandId::kVerify:
            problem = CheckBackupToRead(*request.file);
            break;
        case CliCommandId::kBackup:
            problem = CheckBackupToWrite(*request.file);
            break;
        default:
            break;
    }
    if (!problem) {
        return std::nullopt;
    }
    return CliResult{{OutcomeKind::kFailed, *problem}, {}, ""};
}

CliResult RunSessionCommand(const CliApplication& application, const CliRequest& request,
                            std::optional<WireTraceFile>& trace) {
    if (std::optional<CliResult> refused = CheckFile(request)) {
        return *refused;
    }
    if (request.waitPort && request.port &&
        !WaitForPort(*request.port, *request.waitPort, WaitLister(application))) {
        return {
            {OutcomeKind::kPortUnavailable, *request.port + ": did not appear within " +
                                                std::to_string(request.waitPort->count()) + " s"},
            {},
            ""};
    }
    if (std::optional<CliResult> failed = OpenTrace(request, trace)) {
        return *failed;
    }
    SessionCommand command(application, request, trace ? &*trace : nullptr);
    return command.Run();
}

// Ready only when the detector answered on the port; otherwise the port or
// the detector is what failed, and the first problem says why.
CliResult RunDoctorCommand(const CliApplication& application, const CliRequest& request,
                           std::optional<WireTraceFile>& trace) {
    const PortLister lister = WaitLister(application);
    if (request.waitPort && request.port) {
        // A port that does not appear is what the checks then report.
        static_cast<void>(WaitForPort(*request.port, *request.waitPort, lister));
    }
    if (std::optional<CliResult> failed = OpenTrace(request, trace)) {
        return *failed;
    }
    const std::unique_ptr<DoctorProbe> probe =
        MakeSystemDoctorProbe(lister, trace ? &*trace : nullptr);
    const DoctorReport report = RunDoctor(*probe, request.port);
    return {DoctorOutcome(report), DoctorReportJson(report), DoctorReportText(report)};
}

CliResult RunPorts(const CliApplication& application) {
    if (!application.listPorts) {
        return {{OutcomeKind::kFailed, "this build cannot list the serial ports"}, {}, ""};
    }
    const std::vector<SerialPortInfo> ports = application.listPorts();
    return {
        {OutcomeKind::kSucceeded, ""}, {{"ports", PortListingJson(ports)}}, PortListingText(ports)};
}

}  // namespace

int RunCliCommand(const CliApplication& application, const CliRequest& request, std::ostream& out,
                  std::ostream& err) {
    const std::string command(request.command->name);
    CliResult result;
    std::optional<WireTraceFile> trace;
    if (request.command->id == CliCommandId::kPorts) {
        result = RunPorts(application);
    } else if (request.command->id == CliCommandId::kDoctor) {
        result = RunDoctorCommand(application, request, trace);
    } else if (request.command->id == CliCommandId::kHistory) {
        result = RunHistory(DefaultHistoryFolder(), request.serial, request.check);
    } else if (request.command->id == CliCommandId::kReport) {
        result = RunReport(DefaultHistoryFolder(), *request.serial, request.html,
                           UtcTimeText(std::time(nullptr)));
    } else if (request.command->id == CliCommandId::kDiff && !request.port) {
        result = DiffResult(DiffBackups(*request.file, *request.second),
                            {*request.file, request.second, std::nullopt});
    } else {
        // A signal lets the exchange on the line finish and starts no new
        // frame; the port is given back before the report says so.
        const InterruptGuard interrupts;
        CliApplication interruptible = application;
        if (!interruptible.stopRequested) {
            interruptible.stopRequested = [] { return InterruptSignal() != 0; };
        }
        result = RunSessionCommand(interruptible, request, trace);
    }
    int exitCode = ExitCodeFor(result.outcome.kind);
    if (const int signal = InterruptSignal(); signal != 0) {
        result.outcome = {OutcomeKind::kInterrupted, InterruptedText(signal)};
        exitCode = kExitInterruptedBase + signal;
    }
    // A trace that was asked for and is not whole fails a run that went
    // well; a worse outcome keeps its own code.
    const std::string traceFailure = trace ? trace->WriteFailure() : std::string();
    bool traceFailureReported = traceFailure.empty();
    if (!traceFailure.empty() && exitCode == kExitSuccess) {
        exitCode = kExitFailed;
        result.outcome = {OutcomeKind::kFailed, traceFailure};
        traceFailureReported = !request.json;  // the failure line below says it
    }
    if (!traceFailureReported) {
        err << "kelm9dmaster: " << traceFailure << '\n';
    }

    if (request.json) {
        Json report = ReportHead(command, result.outcome);
        report["data"] = result.data;
        out << JsonLine(report);
    } else {
        out << result.dataText;
        if (!result.outcome.Succeeded()) {
            err << "kelm9dmaster: " << command << ": " << FailureText(result.outcome);
        }
    }
    out.flush();
    return exitCode;
}

}  // namespace kelm9d
