/*
 * A Dialog holds its template, a ControlTable built from that template, and a message map from
 * (notification, id) to handlers. DoModal attaches a host for the run and lets it drive the
 * dialog. Click, TypeText and ChooseItem imitate operator input: they update control state first
 * and then dispatch the matching notification, so handlers see the new state. Message boxes,
 * sleeps, waits and traces go to the attached host when there is one, with fallbacks when there is
 * none. host_ is read and written under hostMutex_. EndDialog records the result and stops further
 * dispatch.
 */
#include "platform/dialog/dialog.h"

#include <cstddef>
#include <optional>
#include <thread>

namespace kelm9d {

Dialog::Dialog(DialogTemplate dialogTemplate)
    : template_(std::move(dialogTemplate)),
      controls_(template_),
      applicationName_(template_.title) {}

Dialog::~Dialog() = default;

int Dialog::DoModal(DialogHost& host) {
    // A nested DoModal on a running dialog returns at once and leaves the running state untouched.
    if (running_) {
        return kDialogNotEnded;
    }
    running_ = true;
    // These are reset so that an ended dialog can be run again.
    ended_ = false;
    result_ = 0;
    AttachHost(&host);
    const int result = host.RunModal(*this);
    // After the run, MessageBox returns 0, AskYesNo false, and Sleep and WaitUntil work without a
    // host.
    AttachHost(nullptr);
    running_ = false;
    return result;
}

void Dialog::EndDialog(int result) {
    ended_ = true;
    result_ = result;
    // A host waiting for the operator's next action learns that there is none.
    Wake();
}

bool Dialog::MapCommand(int notification, int id, Handler handler) {
    if (!handler) {
        return false;
    }
    // Bindings are only ever added, never replaced, so a handler that is
    // running stays valid whatever it binds.
    return messageMap_.emplace(std::make_pair(notification, id), std::move(handler)).second;
}

bool Dialog::Dispatch(int notification, int id) {
    // Once the dialog has ended, no handler runs, not even the default OK or Cancel.
    if (ended_) {
        return false;
    }
    const auto it = messageMap_.find(std::make_pair(notification, id));
    if (it != messageMap_.end()) {
        it->second();
        return true;
    }
    // A mapped handler for OK or Cancel takes precedence, so OnOK and OnCancel run only when no
    // binding exists.
    if (notification == kBnClicked && id == kIdOk) {
        OnOK();
        return true;
    }
    if (notification == kBnClicked && id == kIdCancel) {
        OnCancel();
        return true;
    }
    return false;
}

void Dialog::UncheckGroupMates(int id) {
    // A group runs from a control with the group-start style up to the next
    // such control, in template order.
    const auto& controls = template_.controls;
    std::size_t position = 0;
    // The first control with this id in template order is used, matching the control table, which
    // gives a repeated id to its first control.
    while (position < controls.size() && controls[position].id != id) {
        ++position;
    }
    if (position == controls.size()) {
        return;
    }
    std::size_t first = position;
    // The search walks back to the nearest group start, or to the first control when there is
    // none. With R1 (group start), R2, R3, Edit (group start), clicking R2 unchecks R1 and R3 and
    // stops at Edit.
    while (first > 0 && !controls[first].Has(ControlStyle::kGroupStart)) {
        --first;
    }
    for (std::size_t i = first; i < controls.size(); ++i) {
        if (i > first && controls[i].Has(ControlStyle::kGroupStart)) {
            break;
        }
        if (i != position && controls[i].kind == ControlKind::kRadioButton) {
            controls_.SetCheck(controls[i].id, 0);
        }
    }
}

bool Dialog::Click(int id) {
    const std::optional<ControlKind> kind = controls_.KindOf(id);
    // A disabled control, a non-button or an unknown id gives false, with no state change and no
    // notification.
    if (ended_ || !kind || !IsButtonKind(*kind) || !controls_.IsEnabled(id)) {
        return false;
    }
    if (*kind == ControlKind::kCheckBox) {
        controls_.SetCheck(id, controls_.GetCheck(id) == 0 ? 1 : 0);
    } else if (*kind == ControlKind::kRadioButton) {
        // The clicked radio is checked before its mates are cleared, so it ends checked even when
        // handlers observe the intermediate change.
        controls_.SetCheck(id, 1);
        UncheckGroupMates(id);
    }
    // The click counts as done whether or not anything handles the notification.
    Dispatch(kBnClicked, id);
    return true;
}

bool Dialog::TypeText(int id, std::string_view text) {
    const std::optional<ControlKind> kind = controls_.KindOf(id);
    if (ended_ || !kind || !controls_.IsEnabled(id)) {
        return false;
    }
    const ControlTemplate* control = template_.Find(id);
    const bool readOnly = control != nullptr && control->Has(ControlStyle::kReadOnly);
    // A read-only edit refuses typing. A drop-list refuses it too, since only the drop-down kind
    // has free text.
    if (*kind == ControlKind::kEdit && !readOnly) {
        controls_.SetText(id, text);
        Dispatch(kEnChange, id);
        return true;
    }
    if (*kind == ControlKind::kComboDropDown) {
        controls_.SetText(id, text);
        Dispatch(kCbnEditChange, id);
        return true;
    }
    return false;
}

bool Dialog::ChooseItem(int id, int index) {
    const std::optional<ControlKind> kind = controls_.KindOf(id);
    // Negative indices are refused, so ChooseItem cannot clear a selection. An index past the list
    // makes SetSelection clear the selection and the text and return false, and then nothing is
    // dispatched.
    if (ended_ || !kind || !IsComboKind(*kind) || !controls_.IsEnabled(id) || index < 0) {
        return false;
    }
    if (!controls_.SetSelection(id, index)) {
        return false;
    }
    Dispatch(kCbnSelChange, id);
    return true;
}

void Dialog::AttachHost(DialogHost* host) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    host_ = host;
}

DialogHost* Dialog::CurrentHost() const {
    std::lock_guard<std::mutex> lock(hostMutex_);
    return host_;
}

int Dialog::MessageBox(const std::string& text) {
    return MessageBox(text, MessageBoxIcon::kWarning);
}

int Dialog::MessageBox(const std::string& text, MessageBoxIcon icon) {
    DialogHost* host = CurrentHost();
    // Without a host no box is shown, and 0 matches none of the button ids.
    if (host == nullptr) {
        return 0;
    }
    MessageBoxRequest request;
    request.caption = applicationName_;
    request.text = text;
    request.icon = icon;
    return host->ShowMessageBox(request);
}

void Dialog::Trace(const std::string& line) {
    if (DialogHost* host = CurrentHost()) {
        host->Trace(line);
    }
}

bool Dialog::AskYesNo(const std::string& text, int question) {
    DialogHost* host = CurrentHost();
    if (host == nullptr) {
        // Without a host the question counts as answered No.
        return false;
    }
    MessageBoxRequest request;
    request.caption = applicationName_;
    request.text = text;
    request.buttons = MessageBoxButtons::kYesNo;
    request.question = question;
    return host->ShowMessageBox(request) == kIdYes;
}

void Dialog::Sleep(std::chrono::milliseconds duration) {
    DialogHost* host = CurrentHost();
    if (host == nullptr) {
        // Without a host the calling thread itself sleeps.
        std::this_thread::sleep_for(duration);
        return;
    }
    host->Sleep(duration);
}

bool Dialog::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    DialogHost* host = CurrentHost();
    if (host == nullptr) {
        // ownSignal_ is also woken by Wake, so a wait started without a host can still end early.
        return ownSignal_.WaitUntil(condition, timeout);
    }
    return host->WaitUntil(condition, timeout);
}

void Dialog::Wake() {
    // ownSignal_ is woken outside the lock; only the host call needs it.
    ownSignal_.Wake();
    // Under the lock, so that the host cannot be detached (and go away)
    // while it is being woken.
    std::lock_guard<std::mutex> lock(hostMutex_);
    if (host_ != nullptr) {
        host_->Wake();
    }
}

}  // namespace kelm9d
