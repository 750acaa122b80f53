#include "batch/batch_host.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "batch/json_text.h"
#include "platform/dialog/blocking_host.h"
#include "ui/control_ids.h"
#include "ui/orvane_dlg.h"
#include "ui/window_texts.h"

namespace kelm9d {
namespace {

bool EndsInFailure(const std::string& status) {
    const std::string suffix = "failed.";
    return status.size() >= suffix.size() &&
           status.compare(status.size() - suffix.size(), suffix.size(), suffix) == 0;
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
        : options_(options), out_(out), err_(err) {}

    void operator()(Dialog& dialog) {
        if (options_.port) {
            dialog.SetText(idc::kComPort, *options_.port);
        }
        if (options_.format) {
            SelectFormat(dialog, *options_.format);
        }
        for (std::size_t i = 0; i < options_.commands.size(); ++i) {
            const std::string operand = i < options_.operands.size() ? options_.operands[i] : "";
            if (!RunCommand(dialog, options_.commands[i], operand) || dialog.IsEnded()) {
                break;
            }
        }
        if (!dialog.IsEnded()) {
            dialog.Click(idc::kExit);  // end as Exit does: the port is released first
        }
    }

    int status() const { return status_; }

  private:
    static void SelectFormat(Dialog& dialog, const std::string& format) {
        const ControlState* list = dialog.Controls().Find(idc::kPanelFormat);
        for (std::size_t i = 0; list != nullptr && i < list->items.size(); ++i) {
            if (list->items[i] == format) {
                dialog.SetSelection(idc::kPanelFormat, static_cast<int>(i));
                return;
            }
        }
        dialog.SetText(idc::kPanelFormat, format);
    }

    bool RunCommand(Dialog& dialog, const std::string& command, const std::string& operand) {
        const std::optional<int> button = ButtonForCommand(command);
        auto* window = dynamic_cast<COrvaneDlg*>(&dialog);
        const bool fileCommand = command == kRestoreCommand || command == kRestoreRomCommand ||
                                 command == kBackupCommand;
        // The file commands need a connection, as the Write button does.
        const std::optional<int> gate = fileCommand ? std::optional<int>(idc::kWrite) : button;
        if (gate && !dialog.IsEnabled(*gate)) {
            err_ << command << ": " << (fileCommand ? "not connected" : "the button is disabled")
                 << '\n';
            status_ = kBatchUsage;
            return false;
        }
        if (button) {
            dialog.Click(*button);
        } else if (window != nullptr && command == kRestoreCommand) {
            window->RestoreFromFile(operand, ParamWriteMode::WorkingMemory, options_.force);
        } else if (window != nullptr && command == kRestoreRomCommand) {
            window->RestoreFromFile(operand, ParamWriteMode::Rom, options_.force);
        } else if (window != nullptr && command == kBackupCommand) {
            window->BackupToFile(operand);
        }
        Report(dialog, command, window);
        return true;
    }

    static bool Writes(const std::string& command) {
        return command == "write" || command == "write-rom" || command == kRestoreCommand ||
               command == kRestoreRomCommand;
    }

    static bool Failed(const CommandOutcome& outcome) {
        return outcome.kind != OutcomeKind::kSucceeded && outcome.kind != OutcomeKind::kNotRun;
    }

    void Report(Dialog& dialog, const std::string& command, const COrvaneDlg* window) {
        auto& host = static_cast<BlockingHost&>(*host_);
        const auto& boxes = host.MessageBoxes();
        // The ROM preview's question is the script's own request, answered
        // yes: it is reported as the preview, not as a message.
        std::vector<std::string> messages;
        for (std::size_t i = reported_; i < boxes.size(); ++i) {
            if (boxes[i].buttons != MessageBoxButtons::kYesNo ||
                boxes[i].text.rfind(text::kRomPreviewQuestion, 0) != 0) {
                messages.push_back(boxes[i].text);
            }
        }
        const std::string status = dialog.GetText(idc::kStatusLine);
        const bool failedOutcome = window != nullptr && Failed(window->LastOutcome());
        if ((EndsInFailure(status) && command != "show") || !messages.empty() || failedOutcome) {
            status_ = std::max(status_, kBatchFailed);
        }
        const bool transaction =
            window != nullptr && (Writes(command) || command == kBackupCommand);
        const COrvaneDlg::WriteReport empty;
        const COrvaneDlg::WriteReport& report = transaction ? window->LastWriteReport() : empty;
        if (options_.json) {
            std::string line = "{\"command\": " + JsonString(command) +
                               ", \"status\": " + JsonString(status) + ", \"messages\": [";
            for (std::size_t i = 0; i < messages.size(); ++i) {
                line += (i == 0 ? "" : ", ") + JsonString(messages[i]);
            }
            line += "]";
            if (transaction) {
                line += ", \"backup\": " + JsonString(report.backupPath) + ", \"preview\": [";
                for (std::size_t i = 0; i < report.preview.size(); ++i) {
                    line += (i == 0 ? "" : ", ") + JsonString(report.preview[i]);
                }
                line += "], \"verified\": ";
                line += !report.verified ? "null" : (*report.verified ? "true" : "false");
                line += ", \"differences\": [";
                for (std::size_t i = 0; i < report.differences.size(); ++i) {
                    line += (i == 0 ? "" : ", ") + JsonString(report.differences[i]);
                }
                line += "]";
            }
            line += ", \"controls\": " + ControlsJson(dialog) + "}";
            out_ << line << '\n';
        } else {
            if (command == "show") {
                PrintPanel(dialog, out_);
            }
            for (const std::string& field : report.preview) {
                out_ << "preview: " << field << '\n';
            }
            out_ << "status: " << status << '\n';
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
        }
        out_.flush();
        reported_ = boxes.size();
    }

  public:
    DialogHost* host_ = nullptr;

  private:
    const BatchOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::size_t reported_ = 0;
    int status_ = kBatchOk;
};

}  // namespace

int RunBatch(const RunApplication& runApplication, const BatchOptions& options, std::ostream& out,
             std::ostream& err) {
    BatchRun run(options, out, err);
    BlockingHost host([&run](Dialog& dialog) { run(dialog); });
    run.host_ = &host;
    runApplication(host);
    return run.status();
}

int RunBatchCommandLine(const RunApplication& runApplication, const std::vector<std::string>& args,
                        std::ostream& out, std::ostream& err) {
    const BatchParse parse = ParseBatchCommandLine(args);
    if (!parse.options) {
        err << "kelm9dmaster: " << parse.error << "\n\n" << BatchUsage();
        return kBatchUsage;
    }
    return RunBatch(runApplication, *parse.options, out, err);
}

}  // namespace kelm9d
