#include "cli/run.h"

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
#include "cli/doctor_probe.h"
#include "cli/read_report.h"
#include "cli/write_report.h"
#include "history/service_log.h"
#include "link/wire_trace_file.h"
#include "platform/interrupt/interrupt.h"
#include "session/confirmation_policy.h"
#include "session/detector_session.h"
#include "session/open_port.h"
#include "session/port_line.h"
#include "ui/orvane_dlg.h"
#include "ui/outcome_codes.h"

namespace kelm9d {
namespace {

// What a run came to, and what it has to show.
struct CliResult {
    CommandOutcome outcome;
    Json data;  // null: nothing to show
    std::string dataText;
};

PortStatusValues StatusValuesOf(const CDetectorPort& port) {
    PortStatusValues values;
    values.temperatureHundredths = port.temperature.load();
    const ReadBoardVersion version = port.readBoardVersionValue();
    values.readBoardVersion[0] = version.major;
    values.readBoardVersion[1] = version.minor;
    values.readBoardVersion[2] = version.patch;
    values.innerDelayMeasured = port.innerDelayMeasured.load();
    return values;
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
        CDetectorPort& port = *port_;
        line_ = std::make_unique<PortLine>(
            port,
            [&port](const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
                return port.WaitFor(condition, timeout);
            },
            [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
            application_.stopRequested);
        session_.Attach(*line_, *name);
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
            case CliCommandId::kRead: {
                const ReadReport report =
                    CollectReadReport(start.record, StatusValuesOf(port), mapper_);
                result_.outcome = start.outcome;
                result_.data = ReadReportJson(report);
                result_.dataText = ReadReportText(report);
                break;
            }
            case CliCommandId::kTemperature:
                result_.outcome = session_.AskTemperature().outcome;
                mapper_.ShowSet(start.record, port, false);
                Show(TemperatureValue(StatusValuesOf(port), mapper_));
                break;
            case CliCommandId::kVersion:
                result_.outcome = session_.AskReadBoardVersion().outcome;
                mapper_.ShowSet(start.record, port, false);
                Show(ReadBoardVersionValue(StatusValuesOf(port), mapper_));
                break;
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
            case CliCommandId::kPorts:
            case CliCommandId::kDoctor:
            case CliCommandId::kHelp:
            case CliCommandId::kCompletion:
                break;  // they open no session
        }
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

// The listing --wait-port looks at: the application's, else this machine's.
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

CliResult RunSessionCommand(const CliApplication& application, const CliRequest& request,
                            std::optional<WireTraceFile>& trace) {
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

// Usable only when the port opened; otherwise the port is what failed, and
// the first problem says why.
CliResult RunDoctorCommand(const CliRequest& request, std::optional<WireTraceFile>& trace) {
    if (request.waitPort && request.port) {
        // A port that does not appear is what the checks then report.
        static_cast<void>(
            WaitForPort(*request.port, *request.waitPort, [] { return ListSerialPorts(); }));
    }
    if (std::optional<CliResult> failed = OpenTrace(request, trace)) {
        return *failed;
    }
    const std::unique_ptr<DoctorProbe> probe = MakeSystemDoctorProbe(trace ? &*trace : nullptr);
    const DoctorReport report = RunDoctor(*probe, request.port);
    const CommandOutcome outcome =
        report.usable ? CommandOutcome{OutcomeKind::kSucceeded, ""}
                      : CommandOutcome{OutcomeKind::kPortUnavailable, report.FirstProblem()};
    return {outcome, DoctorReportJson(report), DoctorReportText(report)};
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
        result = RunDoctorCommand(request, trace);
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
            err << "kelm9dmaster: " << command << ": " << result.outcome.reason << " ("
                << ErrorCodeFor(result.outcome.kind) << ")\n";
        }
    }
    out.flush();
    return exitCode;
}

}  // namespace kelm9d
