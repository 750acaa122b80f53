/*
 * Runs batch commands against the dialog without a window. RunBatch optionally waits for the port,
 * opens the wire trace and installs the interrupt guard. It then lets a BlockingHost run the
 * application with BatchRun as its callback. BatchRun sets up the window's answers and stop query,
 * fills in the port and format, and runs each step. Each step is reported as a JSON line or as
 * text lines. Report shows only the message boxes and traces that arrived since the previous
 * report, found by two counters into the host's lists. The exit status comes from the first step
 * that did not succeed, then from the trace, and an interrupt overrides both.
 */
#include "batch/batch_host.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "batch/report_json.h"
#include "batch/shown_values.h"
#include "batch/wait_for_port.h"
#include "link/wire_trace_file.h"
#include "platform/dialog/blocking_host.h"
#include "platform/interrupt/interrupt.h"
#include "platform/serial/port_names.h"
#include "session/confirmation_policy.h"
#include "session/session_texts.h"
#include "ui/control_ids.h"
#include "ui/orvane_dlg.h"
#include "ui/outcome_codes.h"
#include "ui/window_texts.h"

namespace kelm9d {
namespace {

// What the command's handler came to. A dialog that keeps no outcome cannot
// say it succeeded.
CommandOutcome OutcomeOf(const Dialog& dialog) {
    // Only COrvaneDlg records outcomes. Any other dialog counts as failed.
    const auto* window = dynamic_cast<const COrvaneDlg*>(&dialog);
    return window != nullptr ? window->LastOutcome()
                             : CommandOutcome{OutcomeKind::kFailed, "no outcome recorded"};
}

// The value a query fetched, printed in text mode: the control it lands in.
std::optional<int> FetchedValueControl(const BatchStep& step) {
    // Only clicks on the two query buttons fetch a value. It is read from the control the query
    // fills.
    if (step.action != BatchAction::kClick) {
        return std::nullopt;
    }
    if (step.button == idc::kQueryTemperature) {
        return idc::kTemperature;
    }
    if (step.button == idc::kQueryReadBoardVersion) {
        return idc::kProcessor2;
    }
    return std::nullopt;
}

// The commands that are a session transaction and report what it did.
bool IsTransaction(const BatchStep& step) {
    // Backup, restore, restore-rom, Write and Write ROM carry a write report. A value outside the
    // listed actions falls to the final false.
    switch (step.action) {
        case BatchAction::kBackup:
        case BatchAction::kRestore:
        case BatchAction::kRestoreRom:
            return true;
        case BatchAction::kClick:
            return step.button == idc::kWrite || step.button == idc::kWriteRom;
        case BatchAction::kShow:
        case BatchAction::kWaitPort:
            return false;
    }
    return false;
}

// Lets a refused step report the connection loss as its cause.
bool ConnectionLost(const Dialog& dialog) {
    const auto* window = dynamic_cast<const COrvaneDlg*>(&dialog);
    return window != nullptr && window->LastOutcome().kind == OutcomeKind::kConnectionLost;
}

// The visible rows of the parameter panel as "<label> <text> <unit>": a
// right-aligned label with an id, its box, and the unit text after it.
void PrintPanel(const Dialog& dialog, std::ostream& out) {
    const auto& controls = dialog.Template().controls;
    // Stopping at size - 1 guarantees that each label has a box after it. For example, label
    // "Gain", box "12" and an unlabelled static "dB" give "Gain 12 dB". The unit is added only
    // when the third control has no id and is static text.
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

Json ControlsJson(const Dialog& dialog) {
    // Keyed by the control id written as text. Controls without an id or without state are
    // skipped. Check boxes and radio buttons report `checked`, all others report `text`, and
    // combos add their selection and items.
    Json controls = Json::object();
    for (const ControlTemplate& control : dialog.Template().controls) {
        const ControlState* state = dialog.Controls().Find(control.id);
        if (control.id == kNoId || state == nullptr) {
            continue;
        }
        Json json = Json::object();
        if (control.kind == ControlKind::kCheckBox || control.kind == ControlKind::kRadioButton) {
            json["checked"] = state->check;
        } else {
            json["text"] = state->text;
        }
        if (IsComboKind(control.kind)) {
            json["selected"] = state->selection;
            json["items"] = state->items;
        }
        json["enabled"] = state->enabled;
        json["visible"] = state->visible;
        controls[std::to_string(control.id)] = std::move(json);
    }
    return controls;
}

class BatchRun {
  public:
    BatchRun(const BatchOptions& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err), prompt_(TerminalPrompt()) {}

    // Called by BlockingHost with the dialog once the application is running. The stop query lets
    // long operations notice a signal.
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
        for (const BatchStep& step : options_.steps) {
            // A refused step, an ended dialog or a signal each stop the run. A step that ran and
            // failed does not.
            if (!RunStep(dialog, step) || dialog.IsEnded() || InterruptSignal() != 0) {
                break;  // after a signal, no further command starts
            }
        }
        // The run always ends through Exit unless a command already ended the dialog.
        if (!dialog.IsEnded()) {
            dialog.Click(idc::kExit);  // end as Exit does: the port is released first
        }
    }

    int status() const { return status_; }

  private:
    // The wait-port command: looks at the listing, never opening the device,
    // so a waiting run never touches the adapter's modem lines.
    bool WaitForNamedPort(const Dialog& dialog, const BatchStep& step) {
        const std::string name = dialog.GetText(idc::kComPort);
        // The name comes from the port field that FillPortAndFormat filled. Only the port listing
        // is polled until `portWait` runs out.
        if (!WaitForPort(name, options_.portWait, [] { return ListSerialPorts(); })) {
            const CommandOutcome missing{OutcomeKind::kFailed,
                                         name + " did not appear within " +
                                             std::to_string(options_.portWait.count()) + " ms"};
            err_ << step.command << ": " << missing.reason << '\n';
            Count(missing);
            return false;
        }
        out_ << step.command << ": " << name << " is present\n";
        out_.flush();
        return true;
    }

    // False when the run must stop here: the command cannot run (its button
    // is disabled, or it needs a connection there is not).
    bool RunStep(Dialog& dialog, const BatchStep& step) {
        // Waiting for the port needs no enabled button, so it skips the gate below.
        if (step.action == BatchAction::kWaitPort) {
            return WaitForNamedPort(dialog, step);
        }
        auto* window = dynamic_cast<COrvaneDlg*>(&dialog);
        const bool fileCommand = step.action == BatchAction::kBackup ||
                                 step.action == BatchAction::kRestore ||
                                 step.action == BatchAction::kRestoreRom;
        // The file commands need a connection, as the Write button does.
        const std::optional<int> gate =
            fileCommand ? std::optional<int>(idc::kWrite)
                        : (step.action == BatchAction::kClick ? std::optional<int>(step.button)
                                                              : std::nullopt);
        // File commands are gated by the Write button and clicks by their own button, while show
        // has no gate and always runs. A refused step is reported without a write report.
        // Returning false ends the run.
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
                Report(dialog, step, refused, nullptr);
            } else {
                err_ << step.command << ": " << refused.reason << '\n';
            }
            return false;
        }
        // Show, and a file command on a dialog that is not COrvaneDlg, keep this success.
        CommandOutcome outcome{OutcomeKind::kSucceeded, ""};
        if (step.action == BatchAction::kClick) {
            dialog.Click(step.button);
            outcome = OutcomeOf(dialog);
        } else if (window != nullptr && fileCommand) {
            if (step.action == BatchAction::kRestore) {
                window->RestoreFromFile(step.file, ParamWriteMode::WorkingMemory);
            } else if (step.action == BatchAction::kRestoreRom) {
                window->RestoreFromFile(step.file, ParamWriteMode::Rom);
            } else {
                window->BackupToFile(step.file);
            }
            outcome = window->LastOutcome();
        }
        Count(outcome);
        Report(dialog, step, outcome, window);
        // A command that ran but failed still returns true, so later commands run. Its failure
        // lives on only in the status.
        return true;
    }

    // The exit status is the code of the first command that failed.
    void Count(const CommandOutcome& outcome) {
        // Once status_ leaves kExitSuccess it never changes again. So if commands fail with codes
        // 3 and then 5, the run exits with 3.
        if (status_ == kExitSuccess) {
            status_ = ExitCodeFor(outcome.kind);
        }
    }

    void Report(Dialog& dialog, const BatchStep& step, const CommandOutcome& outcome,
                const COrvaneDlg* window) {
        // RunBatch sets host_ before the application starts, and the cast relies on that host
        // being a BlockingHost.
        auto& host = static_cast<BlockingHost&>(*host_);
        const auto& boxes = host.MessageBoxes();
        // A ROM preview asked in a box is reported as the preview, not as a
        // message.
        std::vector<std::string> messages;
        // `reported_` marks how many boxes earlier reports already covered. The ROM preview box is
        // left out, because its content appears as preview lines.
        for (std::size_t i = reported_; i < boxes.size(); ++i) {
            if (boxes[i].question != static_cast<int>(QuestionId::kRomPreview)) {
                messages.push_back(boxes[i].text);
            }
        }
        const auto& traces = host.Traces();
        const std::vector<std::string> fresh(
            traces.begin() + static_cast<std::ptrdiff_t>(tracesReported_), traces.end());
        const bool transaction = window != nullptr && IsTransaction(step);
        const WriteReport empty;
        // A step that is not a transaction gets an empty report. Text mode then prints no preview,
        // backup or verified lines for it.
        const WriteReport& report = transaction ? window->LastWriteReport() : empty;
        if (options_.json) {
            out_ << JsonLine(ReportJson(dialog, step, outcome, messages, fresh,
                                        transaction ? &report : nullptr));
        } else {
            PrintReport(dialog, step, outcome, messages, fresh, report);
        }
        out_.flush();
        // The counters move on only after output, so the next step reports just its own boxes and
        // traces.
        reported_ = boxes.size();
        tracesReported_ = traces.size();
    }

    // Show and Exit write no status of their own: the line still holds the
    // previous command's, which is not theirs to report.
    static bool HasOwnStatus(const BatchStep& step) {
        return step.action != BatchAction::kShow &&
               !(step.action == BatchAction::kClick && step.button == idc::kExit);
    }

    static Json ReportJson(const Dialog& dialog, const BatchStep& step,
                           const CommandOutcome& outcome, const std::vector<std::string>& messages,
                           const std::vector<std::string>& traces, const WriteReport* report) {
        Json json = ReportHead(step.command, outcome);
        // Show and Exit get a JSON null instead of a stale status.
        json["status"] = HasOwnStatus(step) ? Json(dialog.GetText(idc::kStatusLine)) : Json();
        json["messages"] = messages;
        if (!traces.empty()) {
            json["trace"] = traces;
        }
        if (report != nullptr) {
            // update merges keys in order, so a later source replaces any key an earlier one set.
            json.update(TransactionJson(*report));
        }
        json.update(ShownValuesJson(dialog));
        json["controls"] = ControlsJson(dialog);
        return json;
    }

    void PrintReport(const Dialog& dialog, const BatchStep& step, const CommandOutcome& outcome,
                     const std::vector<std::string>& messages,
                     const std::vector<std::string>& traces, const WriteReport& report) {
        // Show prints the panel rows before the common lines.
        if (step.action == BatchAction::kShow) {
            PrintPanel(dialog, out_);
        }
        const std::vector<std::string> preview = ChangeLines(report.changes);
        for (const std::string& change : preview) {
            out_ << "preview: " << change << '\n';
        }
        // Any ROM write always gets the comparison note, and gets a no-change line when nothing
        // differs.
        if (report.rom) {
            if (preview.empty()) {
                out_ << "preview: " << text::kRomPreviewNoChange << '\n';
            }
            out_ << "note: " << text::kRomPreviewComparedWith << '\n';
        }
        if (HasOwnStatus(step)) {
            out_ << "status: " << dialog.GetText(idc::kStatusLine) << '\n';
        }
        const std::optional<int> fetched = FetchedValueControl(step);
        // A fetched value is printed only when its query succeeded, so a stale value never
        // appears.
        if (fetched && outcome.Succeeded()) {
            out_ << step.command << ": " << dialog.GetText(*fetched) << '\n';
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
        for (const std::string& trace : traces) {
            out_ << "trace: " << trace << '\n';
        }
    }

  public:
    // Public, because the host is built after this run and its callback captures the run. RunBatch
    // sets it before the application starts.
    DialogHost* host_ = nullptr;

  private:
    const BatchOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    // Taken once when the run is built and shared by every question the window asks.
    std::optional<Prompt> prompt_;
    std::size_t reported_ = 0;
    std::size_t tracesReported_ = 0;
    int status_ = kExitSuccess;
};

}  // namespace

// The port is typed into its edit field. The format is selected when a list item matches it
// exactly. Otherwise, including when the list has no state, it is typed in as text.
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
    // The wait happens before anything opens, and only when both a wait and a port were given.
    if (options.waitPort && options.port &&
        !WaitForPort(*options.port, *options.waitPort, [] { return ListSerialPorts(); })) {
        err << "kelm9dmaster: port " << *options.port << " did not appear within "
            << options.waitPort->count() << " s\n";
        return kExitFailed;
    }
    std::optional<WireTraceFile> trace;
    if (options.trace) {
        // A trace file that cannot be opened ends the run before the application starts.
        trace.emplace(*options.trace);
        if (!trace->IsOpen()) {
            err << "kelm9dmaster: cannot write the trace: " << trace->Error() << "\n";
            return kExitFailed;
        }
    }
    // The trace is handed over before the run and withdrawn after it, before the local `trace`
    // goes out of scope.
    if (useTrace) {
        useTrace(trace ? &*trace : nullptr);
    }
    // Catches signals for the whole run, and the steps poll InterruptSignal.
    const InterruptGuard interrupts;
    BatchRun run(options, out, err);
    // The callback holds the run by reference. host_ is set on the next line, before
    // runApplication calls back.
    BlockingHost host([&run](Dialog& dialog) { run(dialog); });
    run.host_ = &host;
    runApplication(host);  // ends as Exit does: the port is released
    if (useTrace) {
        useTrace(nullptr);  // the trace ends with this run
    }
    // A trace that was asked for and is not whole fails a run that went
    // well; a worse outcome keeps its own code.
    const std::string traceFailure = trace ? trace->WriteFailure() : std::string();
    if (!traceFailure.empty()) {
        err << "kelm9dmaster: " << traceFailure << '\n';
    }
    // A signal overrides every other status. The code is kExitInterruptedBase plus the signal
    // number, and in JSON mode it is reported as one line with no command and null data.
    if (const int signal = InterruptSignal(); signal != 0) {
        const std::string reason = InterruptedText(signal);
        if (options.json) {
            Json report = ReportHead(std::nullopt, {OutcomeKind::kInterrupted, reason});
            report["data"] = nullptr;
            out << JsonLine(report);
        }
        err << "kelm9dmaster: " << reason << '\n';
        out.flush();
        return kExitInterruptedBase + signal;
    }
    // A broken trace turns only a successful run into kExitFailed. A failed command keeps its own
    // code.
    return traceFailure.empty() || run.status() != kExitSuccess ? run.status() : kExitFailed;
}

}  // namespace kelm9d
