#include "batch/batch_host.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "batch/json_text.h"
#include "batch/wait_for_port.h"
#include "link/wire_trace_file.h"
#include "platform/dialog/blocking_host.h"
#include "platform/interrupt/interrupt.h"
#include "platform/serial/port_names.h"
#include "session/confirmation_policy.h"
#include "ui/control_ids.h"
#include "ui/orvane_dlg.h"
#include "ui/outcome_codes.h"
#include "ui/window_texts.h"

namespace kelm9d {
namespace {

// What the command's handler came to. A dialog that keeps no outcome cannot
// say it succeeded.
CommandOutcome OutcomeOf(const Dialog& dialog) {
    const auto* window = dynamic_cast<const COrvaneDlg*>(&dialog);
    return window != nullptr ? window->LastOutcome()
                             : CommandOutcome{OutcomeKind::kFailed, "no outcome recorded"};
}

// The value a query fetched, printed in text mode: the control it lands in.
std::optional<int> FetchedValueControl(const std::string& command) {
    if (command == "temperature") {
        return idc::kTemperature;
    }
    if (command == "version") {
        return idc::kProcessor2;
    }
    return std::nullopt;
}

bool ConnectionLost(const Dialog& dialog) {
    const auto* window = dynamic_cast<const COrvaneDlg*>(&dialog);
    return window != nullptr && window->LastOutcome().kind == OutcomeKind::kConnectionLost;
}

// The visible rows of the parameter panel as "<label> <text> <unit>": a
// right-aligned label with an id, its box, and the unit text after it.
void PrintPanel(const Dialog& dialog, std::ostream& out) {
    const auto& controls = dialog.Template().controls;
    for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
        const ControlTemplate& label = controls[i];
        if (label.kind != ControlKind::kStaticText || label.id == kNoId ||
            !label.Has(ControlStyle::kVisible) || !label.Has(ControlStyle::kTextRight)) {
            continue;
        }
        const ControlTemplate& box = controls[i + 1];
        std::string line = label.text + " " + dialog.GetText(box.id);
        if (i + 2 < controls.size()) {
            const ControlTemplate& unit = controls[i + 2];
            if (unit.id == kNoId && unit.kind == ControlKind::kStaticText) {
                line += " " + unit.text;
            }
        }
        out << line << '\n';
    }
}

std::string ControlsJson(const Dialog& dialog) {
    std::string json = "{";
    bool first = true;
    for (const ControlTemplate& control : dialog.Template().controls) {
        const ControlState* state = dialog.Controls().Find(control.id);
        if (control.id == kNoId || state == nullptr) {
            continue;
        }
        json += first ? "" : ", ";
        first = false;
        json += "\"" + std::to_string(control.id) + "\": {";
        if (control.kind == ControlKind::kCheckBox || control.kind == ControlKind::kRadioButton) {
            json += "\"checked\": " + std::to_string(state->check);
        } else {
            json += "\"text\": " + JsonString(state->text);
        }
        if (IsComboKind(control.kind)) {
            json += ", \"selected\": " + std::to_string(state->selection) + ", \"items\": [";
            for (std::size_t k = 0; k < state->items.size(); ++k) {
                json += (k == 0 ? "" : ", ") + JsonString(state->items[k]);
            }
            json += "]";
        }
        json += std::string(", \"enabled\": ") + (state->enabled ? "true" : "false");
        json += std::string(", \"visible\": ") + (state->visible ? "true" : "false") + "}";
    }
    return json + "}";
}

class BatchRun {
  public:
    BatchRun(const BatchOptions& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err), prompt_(TerminalPrompt()) {}

    void operator()(Dialog& dialog) {
        if (auto* window = dynamic_cast<COrvaneDlg*>(&dialog)) {
            // The window's questions are answered by the same policy of
            // flags as the command line's.
            window->SetDryRun(options_.dryRun);
            window->SetStopQuery([] { return InterruptSignal() != 0; });
            window->SetAnswerer([this](const Question& question) {
                return AnswerByPolicy(question, options_.confirm, prompt_);
            });
        }
        FillPortAndFormat(dialog, options_.port, options_.format);
        for (std::size_t i = 0; i < options_.commands.size(); ++i) {
            const std::string operand = i < options_.operands.size() ? options_.operands[i] : "";
            if (!RunCommand(dialog, options_.commands[i], operand) || dialog.IsEnded() ||
                InterruptSignal() != 0) {
                break;  // after a signal, no further command starts
            }
        }
        if (!dialog.IsEnded()) {
            dialog.Click(idc::kExit);  // end as Exit does: the port is released first
        }
    }

    int status() const { return status_; }

  private:
    // The wait-port command: looks at the listing, never opening the device,
    // so a waiting run never touches the adapter's modem lines.
    bool WaitForNamedPort(const Dialog& dialog) {
        const std::string name = dialog.GetText(idc::kComPort);
        if (!WaitForPort(name, options_.portWait, [] { return ListSerialPorts(); })) {
            const CommandOutcome missing{OutcomeKind::kFailed,
                                         name + " did not appear within " +
                                             std::to_string(options_.portWait.count()) + " ms"};
            err_ << kWaitPortCommand << ": " << missing.reason << '\n';
            Count(missing);
            return false;
        }
        out_ << kWaitPortCommand << ": " << name << " is present\n";
        out_.flush();
        return true;
    }

    // False when the run must stop here: the command cannot run (its button
    // is disabled, or it needs a connection there is not).
    bool RunCommand(Dialog& dialog, const std::string& command, const std::string& operand) {
        if (command == kWaitPortCommand) {
            return WaitForNamedPort(dialog);
        }
        const std::optional<int> button = ButtonForCommand(command);
        auto* window = dynamic_cast<COrvaneDlg*>(&dialog);
        const bool fileCommand = command == kRestoreCommand || command == kRestoreRomCommand ||
                                 command == kBackupCommand;
        // The file commands need a connection, as the Write button does.
        const std::optional<int> gate = fileCommand ? std::optional<int>(idc::kWrite) : button;
        if (gate && !dialog.IsEnabled(*gate)) {
            // The failure that disabled it, when there was one, says more:
            // after a lost connection that is the loss, not the caller's mistake.
            const CommandOutcome refused =
                ConnectionLost(dialog)
                    ? CommandOutcome{OutcomeKind::kConnectionLost,
                                     std::string("not connected: ") + text::kConnectionLost}
                    : CommandOutcome{OutcomeKind::kNotRun,
                                     fileCommand ? "not connected" : "the button is disabled"};
            Count(refused);
            if (options_.json) {
                Report(dialog, command, refused, nullptr);
            } else {
                err_ << command << ": " << refused.reason << '\n';
            }
            return false;
        }
        CommandOutcome outcome{OutcomeKind::kSucceeded, ""};
        if (button) {
            dialog.Click(*button);
            outcome = OutcomeOf(dialog);
        } else if (window != nullptr && fileCommand) {
            if (command == kRestoreCommand) {
                window->RestoreFromFile(operand, ParamWriteMode::WorkingMemory);
            } else if (command == kRestoreRomCommand) {
                window->RestoreFromFile(operand, ParamWriteMode::Rom);
            } else {
                window->BackupToFile(operand);
            }
            outcome = window->LastOutcome();
        }
        Count(outcome);
        Report(dialog, command, outcome, window);
        return true;
    }

    static bool Writes(const std::string& command) {
        return command == "write" || command == "write-rom" || command == kRestoreCommand ||
               command == kRestoreRomCommand;
    }

    // The exit status is the code of the first command that failed.
    void Count(const CommandOutcome& outcome) {
        if (status_ == kExitSuccess) {
            status_ = ExitCodeFor(outcome.kind);
        }
    }

    void Report(Dialog& dialog, const std::string& command, const CommandOutcome& outcome,
                const COrvaneDlg* window) {
        auto& host = static_cast<BlockingHost&>(*host_);
        const auto& boxes = host.MessageBoxes();
        // A ROM preview asked in a box is reported as the preview, not as a
        // message.
        std::vector<std::string> messages;
        for (std::size_t i = reported_; i < boxes.size(); ++i) {
            if (boxes[i].question != static_cast<int>(QuestionId::kRomPreview)) {
                messages.push_back(boxes[i].text);
            }
        }
        // Show and Exit write no status of their own: the line still holds
        // the previous command's, which is not theirs to report.
        const bool ownStatus = command != "show" && command != "exit";
        const auto& traces = host.Traces();
        const std::string status = dialog.GetText(idc::kStatusLine);
        const bool transaction =
            window != nullptr && (Writes(command) || command == kBackupCommand);
        const WriteReport empty;
        const WriteReport& report = transaction ? window->LastWriteReport() : empty;
        const std::vector<std::string> preview = ChangeLines(report.changes);
        if (options_.json) {
            std::string line = "{\"command\": " + JsonString(command);
            line += std::string(", \"ok\": ") + (outcome.Succeeded() ? "true" : "false");
            if (!outcome.Succeeded()) {
                line += ", \"error\": {\"code\": " + JsonString(ErrorCodeFor(outcome.kind)) +
                        ", \"message\": " + JsonString(outcome.reason) + "}";
            }
            line += ", \"status\": " +
                    JsonStringOrNull(ownStatus ? std::optional(status) : std::nullopt);
            line += ", \"messages\": " + JsonStringArray(messages);
            if (traces.size() > tracesReported_) {
                const std::vector<std::string> fresh(
                    traces.begin() + static_cast<std::ptrdiff_t>(tracesReported_), traces.end());
                line += ", \"trace\": " + JsonStringArray(fresh);
            }
            if (transaction) {
                line += ", \"backup\": " + JsonString(report.backupPath) +
                        ", \"preview\": " + JsonStringArray(preview);
                line += ", \"verified\": ";
                line += !report.verified ? "null" : (*report.verified ? "true" : "false");
                line += ", \"differences\": " + JsonStringArray(report.differences);
            }
            line += ", \"controls\": " + ControlsJson(dialog) + "}";
            out_ << line << '\n';
        } else {
            if (command == "show") {
                PrintPanel(dialog, out_);
            }
            for (const std::string& field : preview) {
                out_ << "preview: " << field << '\n';
            }
            if (report.rom) {
                if (preview.empty()) {
                    out_ << "preview: " << text::kRomPreviewNoChange << '\n';
                }
                out_ << "note: " << text::kRomPreviewComparedWith << '\n';
            }
            if (ownStatus) {
                out_ << "status: " << status << '\n';
            }
            const std::optional<int> fetched = FetchedValueControl(command);
            if (fetched && outcome.Succeeded()) {
                out_ << command << ": " << dialog.GetText(*fetched) << '\n';
            }
            if (!report.backupPath.empty()) {
                out_ << "backup: " << report.backupPath << '\n';
            }
            if (report.verified) {
                out_ << "verified: " << (*report.verified ? "yes" : "no") << '\n';
            }
            for (std::string text : messages) {
                // One line per box: a box's own line breaks become blanks.
                std::replace(text.begin(), text.end(), '\n', ' ');
                out_ << "message: " << text << '\n';
            }
            for (std::size_t i = tracesReported_; i < traces.size(); ++i) {
                out_ << "trace: " << traces[i] << '\n';
            }
        }
        out_.flush();
        reported_ = boxes.size();
        tracesReported_ = traces.size();
    }

  public:
    DialogHost* host_ = nullptr;

  private:
    const BatchOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<Prompt> prompt_;
    std::size_t reported_ = 0;
    std::size_t tracesReported_ = 0;
    int status_ = kExitSuccess;
};

}  // namespace

void FillPortAndFormat(Dialog& dialog, const std::optional<std::string>& port,
                       const std::optional<std::string>& format) {
    if (port) {
        dialog.SetText(idc::kComPort, *port);
    }
    if (!format) {
        return;
    }
    const ControlState* list = dialog.Controls().Find(idc::kPanelFormat);
    for (std::size_t i = 0; list != nullptr && i < list->items.size(); ++i) {
        if (list->items[i] == *format) {
            dialog.SetSelection(idc::kPanelFormat, static_cast<int>(i));
            return;
        }
    }
    dialog.SetText(idc::kPanelFormat, *format);
}

int RunBatch(const RunApplication& runApplication, const BatchOptions& options, std::ostream& out,
             std::ostream& err, const UseTrace& useTrace) {
    if (options.waitPortSeconds && options.port &&
        !WaitForPort(*options.port, std::chrono::seconds(*options.waitPortSeconds),
                     [] { return ListSerialPorts(); })) {
        err << "kelm9dmaster: port " << *options.port << " did not appear within "
            << *options.waitPortSeconds << " s\n";
        return kExitFailed;
    }
    std::optional<WireTraceFile> trace;
    if (options.trace) {
        trace.emplace(*options.trace);
        if (!trace->IsOpen()) {
            err << "kelm9dmaster: cannot write the trace: " << trace->Error() << "\n";
            return kExitFailed;
        }
    }
    if (useTrace) {
        useTrace(trace ? &*trace : nullptr);
    }
    const InterruptGuard interrupts;
    BatchRun run(options, out, err);
    BlockingHost host([&run](Dialog& dialog) { run(dialog); });
    run.host_ = &host;
    runApplication(host);  // ends as Exit does: the port is released
    if (useTrace) {
        useTrace(nullptr);  // the trace ends with this run
    }
    if (const int signal = InterruptSignal(); signal != 0) {
        const std::string reason = InterruptedText(signal);
        if (options.json) {
            out << "{\"command\": null, \"ok\": false, \"error\": {\"code\": \"interrupted\", "
                   "\"message\": "
                << JsonString(reason) << "}}\n";
        }
        err << "kelm9dmaster: " << reason << '\n';
        out.flush();
        return kExitInterruptedBase + signal;
    }
    return run.status();
}

int RunBatchCommandLine(const RunApplication& runApplication, const std::vector<std::string>& args,
                        std::ostream& out, std::ostream& err, const UseTrace& useTrace) {
    const BatchParse parse = ParseBatchCommandLine(args);
    if (!parse.options) {
        err << "kelm9dmaster: " << parse.error << "\n\n" << BatchUsage();
        return kExitUsage;
    }
    return RunBatch(runApplication, *parse.options, out, err, useTrace);
}

}  // namespace kelm9d
