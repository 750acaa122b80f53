// A host with no window: it runs the dialog's set-up, then hands the dialog
// to a script that acts as the operator (clicks, typing), records message
// boxes and answers them with OK, sleeps for real and waits on a condition
// variable. Used by tests and by the batch host.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/dialog/wake_signal.h"

namespace kelm9d {

class BlockingHost : public DialogHost {
  public:
    // Plays the operator: called once after OnInitDialog (unless that ended
    // the dialog already), on the window's thread. End the run as the
    // window would, e.g. by clicking its Exit button or dispatching
    // kIdCancel; a script that returns without the dialog ended makes
    // RunModal return kDialogNotEnded.
    using Script = std::function<void(Dialog&)>;

    BlockingHost() = default;
    explicit BlockingHost(Script script) : script_(std::move(script)) {}

    void SetScript(Script script) { script_ = std::move(script); }

    int RunModal(Dialog& dialog) override;
    // Records the request and answers as if OK had been pressed; a Yes/No
    // question gets the scripted answer: No unless told otherwise, as the
    // boxes' default button is.
    int ShowMessageBox(const MessageBoxRequest& request) override;
    void SetYesNoAnswer(int answer) { yesNoAnswer_ = answer; }
    void Sleep(std::chrono::milliseconds duration) override;
    bool WaitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout) override;
    void Wake() override { signal_.Wake(); }
    // Records the line.
    void Trace(const std::string& line) override { traces_.push_back(line); }

    // Every message box shown so far, oldest first. Window thread only.
    const std::vector<MessageBoxRequest>& MessageBoxes() const { return messageBoxes_; }
    void ClearMessageBoxes() { messageBoxes_.clear(); }
    // Every trace line so far, oldest first. Window thread only.
    const std::vector<std::string>& Traces() const { return traces_; }

  private:
    Script script_;
    std::vector<MessageBoxRequest> messageBoxes_;
    std::vector<std::string> traces_;
    WakeSignal signal_;
    int yesNoAnswer_ = kIdNo;
};

}  // namespace kelm9d
