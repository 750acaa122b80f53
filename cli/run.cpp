#include "cli/run.h"

#include <optional>
#include <ostream>
#include <utility>

#include "batch/json_text.h"
#include "batch/list_ports.h"
#include "batch/wait_for_port.h"
#include "cli/doctor_probe.h"
#include "cli/read_report.h"
#include "cli/write_report.h"
#include "link/wire_trace_file.h"
#include "platform/dialog/blocking_host.h"
#include "ui/control_ids.h"
#include "ui/orvane_dlg.h"
#include "ui/outcome_codes.h"
#include "ui/window_texts.h"

namespace kelm9d {
namespace {

// What a run came to, and what it has to show.
struct CliResult {
    CommandOutcome outcome;
    std::string dataJson;  // a JSON value; empty: null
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

// The writing and file commands, which a Start without a parameter answer
// does not end: they meet the rule that refuses them without one.
bool NeedsParameterSet(CliCommandId id) {
    switch (id) {
        case CliCommandId::kWrite:
        case CliCommandId::kWriteRom:
        case CliCommandId::kBackup:
        case CliCommandId::kRestore:
        case CliCommandId::kRestoreRom:
        case CliCommandId::kVerify:
            return true;
        default:
            return false;
    }
}

// A host for a script that asked for its command: the ROM preview is
// answered Yes, since the command is the request. Any other question (a ROM
// write without a backup) is the operator's to answer, and a script has
// answered it only with --force.
class ScriptHost : public BlockingHost {
  public:
    ScriptHost(Script script, bool force) : BlockingHost(std::move(script)), force_(force) {}

    int ShowMessageBox(const MessageBoxRequest& request) override {
        static_cast<void>(BlockingHost::ShowMessageBox(request));
        if (request.buttons != MessageBoxButtons::kYesNo) {
            return kIdOk;
        }
        return IsPreview(request) || force_ ? kIdYes : kIdNo;
    }

    // The boxes shown from the `first` on, the preview aside: that is
    // reported as the preview.
    std::vector<std::string> Messages(std::size_t first) const {
        std::vector<std::string> messages;
        for (std::size_t i = first; i < MessageBoxes().size(); ++i) {
            if (!IsPreview(MessageBoxes()[i])) {
                messages.push_back(MessageBoxes()[i].text);
            }
        }
        return messages;
    }

  private:
    static bool IsPreview(const MessageBoxRequest& box) {
        return box.buttons == MessageBoxButtons::kYesNo &&
               box.text.rfind(text::kRomPreviewQuestion, 0) == 0;
    }

    bool force_;
};

// The command as the operator would do it in the window: Start, the
// command's button, Exit.
class WindowScript {
  public:
    WindowScript(const CliApplication& application, const CliRequest& request)
        : application_(application), request_(request) {}

    void SetHost(const ScriptHost* host) { host_ = host; }

    void operator()(Dialog& dialog) {
        auto* window = dynamic_cast<COrvaneDlg*>(&dialog);
        if (window == nullptr) {
            result_.outcome = {OutcomeKind::kFailed, "no main window"};
        } else {
            FillPortAndFormat(dialog, request_.port, request_.format);
            dialog.Click(idc::kStart);
            result_.outcome = window->LastOutcome();
            const bool started =
                result_.outcome.Succeeded() || (result_.outcome.kind == OutcomeKind::kNoAnswer &&
                                                NeedsParameterSet(request_.command->id));
            if (started && OpenPort() != nullptr) {
                boxesBeforeCommand_ = host_ != nullptr ? host_->MessageBoxes().size() : 0;
                RunCommand(*window);
            } else if (started) {
                result_.outcome = {OutcomeKind::kFailed, "the port object is missing"};
            }
        }
        if (!dialog.IsEnded()) {
            dialog.Click(idc::kExit);  // the port is released first, as in the window
        }
    }

    const CliResult& result() const { return result_; }

  private:
    // The application's port while it is open. Asked for anew after every
    // command: a lost connection releases it.
    const CDetectorPort* OpenPort() const {
        return application_.port ? application_.port() : nullptr;
    }

    void RunCommand(COrvaneDlg& window) {
        switch (request_.command->id) {
            case CliCommandId::kRead: {
                // Start showed the detector's set and then the factory profile
                // over it; show the set again, without a second exchange.
                window.ShowParameters(0);
                const CDetectorPort& port = *OpenPort();
                const ReadReport report =
                    CollectReadReport(port.CopyParams(), StatusValuesOf(port), window);
                result_.dataJson = ReadReportJson(report);
                result_.dataText = ReadReportText(report);
                break;
            }
            case CliCommandId::kTemperature:
                Click(window, idc::kQueryTemperature);
                if (const CDetectorPort* port = OpenPort(); port != nullptr) {
                    Show(TemperatureValue(StatusValuesOf(*port), window));
                }
                break;
            case CliCommandId::kVersion:
                Click(window, idc::kQueryReadBoardVersion);
                if (const CDetectorPort* port = OpenPort(); port != nullptr) {
                    Show(ReadBoardVersionValue(StatusValuesOf(*port), window));
                }
                break;
            case CliCommandId::kReset:
                Click(window, idc::kReset);
                result_.dataJson = "{}";
                break;
            case CliCommandId::kWrite:
                Click(window, idc::kWrite);
                ShowWrite(window);
                break;
            case CliCommandId::kWriteRom:
                Click(window, idc::kWriteRom);
                ShowWrite(window);
                break;
            case CliCommandId::kRestore:
            case CliCommandId::kRestoreRom:
                window.RestoreFromFile(*request_.file,
                                       request_.command->id == CliCommandId::kRestoreRom
                                           ? ParamWriteMode::Rom
                                           : ParamWriteMode::WorkingMemory,
                                       request_.force);
                result_.outcome = window.LastOutcome();
                ShowWrite(window);
                break;
            case CliCommandId::kBackup:
                window.BackupToFile(request_.file.value_or(""));
                result_.outcome = window.LastOutcome();
                if (result_.outcome.Succeeded()) {
                    result_.dataJson = BackupReportJson(window.LastWriteReport());
                    result_.dataText = BackupReportText(window.LastWriteReport());
                }
                break;
            case CliCommandId::kVerify:
                window.VerifyAgainstFile(*request_.file, request_.force);
                result_.outcome = window.LastOutcome();
                if (window.LastWriteReport().verified) {
                    result_.dataJson = VerifyReportJson(window.LastWriteReport());
                    result_.dataText = VerifyReportText(window.LastWriteReport());
                }
                break;
            case CliCommandId::kPorts:
            case CliCommandId::kDoctor:
                break;  // not window commands
        }
    }

    void Click(COrvaneDlg& window, int button) {
        if (!window.IsEnabled(button)) {
            result_.outcome = {OutcomeKind::kNotRun, "the button is disabled"};
            return;
        }
        window.Click(button);
        result_.outcome = window.LastOutcome();
    }

    // What a write did, once it got past the rules that refuse it.
    void ShowWrite(const COrvaneDlg& window) {
        const OutcomeKind kind = result_.outcome.kind;
        if (kind == OutcomeKind::kRefused || kind == OutcomeKind::kNotRun) {
            return;
        }
        const std::vector<std::string> messages =
            host_ != nullptr ? host_->Messages(boxesBeforeCommand_) : std::vector<std::string>{};
        result_.dataJson = WriteReportJson(window.LastWriteReport(), messages);
        result_.dataText = WriteReportText(window.LastWriteReport(), messages);
    }

    // A fetched value is shown only when it was fetched.
    void Show(const ReportedValue& value) {
        if (result_.outcome.Succeeded()) {
            result_.dataJson = "{" + JsonString(value.name) + ": " + ReportedValueJson(value) + "}";
            result_.dataText = ReportedValueText(value);
        }
    }

    const CliApplication& application_;
    const CliRequest& request_;
    const ScriptHost* host_ = nullptr;
    std::size_t boxesBeforeCommand_ = 0;  // the command's own boxes come after these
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
                {OutcomeKind::kFailed, "cannot write the trace: " + trace->Error()}, "", ""};
        }
    }
    return std::nullopt;
}

CliResult RunWindowCommand(const CliApplication& application, const CliRequest& request) {
    if (request.waitPort && request.port &&
        !WaitForPort(*request.port, *request.waitPort, WaitLister(application))) {
        return {
            {OutcomeKind::kPortUnavailable, *request.port + ": did not appear within " +
                                                std::to_string(request.waitPort->count()) + " s"},
            "",
            ""};
    }
    std::optional<WireTraceFile> trace;
    if (std::optional<CliResult> failed = OpenTrace(request, trace)) {
        return *failed;
    }
    if (application.useTrace) {
        application.useTrace(trace ? &*trace : nullptr);
    }
    WindowScript script(application, request);
    ScriptHost host([&script](Dialog& dialog) { script(dialog); }, request.force);
    script.SetHost(&host);
    application.run(host);
    if (application.useTrace) {
        application.useTrace(nullptr);  // the trace ends with this run
    }
    return script.result();
}

// Usable only when the port opened; otherwise the port is what failed, and
// the first problem says why.
CliResult RunDoctorCommand(const CliRequest& request) {
    if (request.waitPort && request.port) {
        // A port that does not appear is what the checks then report.
        static_cast<void>(
            WaitForPort(*request.port, *request.waitPort, [] { return ListSerialPorts(); }));
    }
    std::optional<WireTraceFile> trace;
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
        return {{OutcomeKind::kFailed, "this build cannot list the serial ports"}, "", ""};
    }
    const std::vector<SerialPortInfo> ports = application.listPorts();
    return {{OutcomeKind::kSucceeded, ""},
            "{\"ports\": " + PortListingJson(ports) + "}",
            PortListingText(ports)};
}

std::string ReportJson(const std::string& command, const CommandOutcome& outcome,
                       std::string_view errorCode, const std::string& dataJson) {
    std::string json = "{\"schema\": " + std::to_string(kCliSchemaVersion) +
                       ", \"command\": " + (command.empty() ? "null" : JsonString(command)) +
                       ", \"ok\": " + (outcome.Succeeded() ? "true" : "false");
    if (!outcome.Succeeded()) {
        json += ", \"error\": {\"code\": " + JsonString(errorCode) +
                ", \"message\": " + JsonString(outcome.reason) + "}";
    }
    json += ", \"data\": " + (dataJson.empty() ? std::string("null") : dataJson) + "}\n";
    return json;
}

}  // namespace

int RunCliCommandLine(const CliApplication& application, const std::vector<std::string>& args,
                      std::ostream& out, std::ostream& err) {
    const CliParse parse = ParseCliCommandLine(args);
    const CliRequest& request = parse.request;
    switch (parse.action) {
        case CliParse::Action::kHelp:
            out << (request.command != nullptr ? CommandHelp(*request.command) : ProgramHelp());
            out.flush();
            return kExitSuccess;
        case CliParse::Action::kVersion:
            out << VersionText();
            out.flush();
            return kExitSuccess;
        case CliParse::Action::kUsageError: {
            const std::string command =
                request.command != nullptr ? std::string(request.command->name) : "";
            if (parse.json) {
                out << ReportJson(command, {OutcomeKind::kFailed, parse.error}, kUsageErrorCode,
                                  "");
                out.flush();
            }
            err << "kelm9dmaster: " << parse.error
                << "\n(kelm9dmaster --help lists the commands and options)\n";
            return kExitUsage;
        }
        case CliParse::Action::kRun:
            break;
    }

    const std::string command(request.command->name);
    CliResult result;
    if (request.command->id == CliCommandId::kPorts) {
        result = RunPorts(application);
    } else if (request.command->id == CliCommandId::kDoctor) {
        result = RunDoctorCommand(request);
    } else {
        result = RunWindowCommand(application, request);
    }

    if (request.json) {
        out << ReportJson(command, result.outcome, ErrorCodeFor(result.outcome.kind),
                          result.dataJson);
    } else {
        out << result.dataText;
        if (!result.outcome.Succeeded()) {
            err << "kelm9dmaster: " << command << ": " << result.outcome.reason << " ("
                << ErrorCodeFor(result.outcome.kind) << ")\n";
        }
    }
    out.flush();
    return ExitCodeFor(result.outcome.kind);
}

}  // namespace kelm9d
