/*
 * Hosts a Dialog as a native modal dialog box. RunModal builds a template and creates the box, and
 * Proc finds the Impl stored in the window's DWLP_USER slot. Impl copies the dialog's control
 * table onto the real controls, all of them at start and one at a time as the table reports
 * changes, and turns control notifications back into dialog calls; the syncing flag keeps its own
 * writes from echoing back. Handlers run through RunHandler, which sets the host's busy flag.
 * While a handler is busy, Sleep and WaitUntil pump messages in NestedWait, close requests wait
 * until it returns, and device changes are held until then. The box is ended with EndDialog once
 * the dialog reports IsEnded, checked after OnInitDialog and after each handler.
 */
#include "win32/win32_dialog_host.h"

#include <windows.h>
// The header maps these names onto its A or W calls; in our code they are
// the dialog library's own.
#undef MessageBox

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dialog/control_table.h"
#include "win32/control_tips_win32.h"
#include "win32/dialog_template_win32.h"
#include "win32/utf16.h"

namespace kelm9d {
namespace {

// Posted once the dialog box is up, so that the shown hook runs with the
// window on the screen.
constexpr UINT kShownMessage = WM_APP + 1;
// WM_DEVICECHANGE's events, as <dbt.h> numbers them.
constexpr WPARAM kDeviceNodesChanged = 0x0007;
constexpr WPARAM kDeviceArrival = 0x8000;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;

// Clicks and keys: what a handler that waits must not see. Mouse moves and
// the frame (moving the window, the close box) still pass; a close request
// is kept for afterwards.
bool IsOperatorInput(UINT message) {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
        return true;
    }
    // Wheel and button messages count as input; only plain mouse moves pass, so hover tips still
    // work during a wait.
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEMOVE;
}

// Allocates one extra character for the terminator, then trims to what was actually copied; "COM3"
// gives length 4, a buffer of 5, got 4, size 4. A zero length or a failed read yields an empty
// string.
std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0U);
    return text;
}

// Writes only on a real difference, so mirroring the table back into an edit the operator just
// typed in leaves that control alone.
void SetTextIfChanged(HWND window, const std::string& utf8) {
    const std::wstring wanted = Utf8ToUtf16(utf8);
    if (WindowText(window) != wanted) {
        ::SetWindowTextW(window, wanted.c_str());
    }
}

// Reads the entries in list order for comparison with the table. A failed length read (CB_ERR is
// negative) still gets a one-character buffer, and a failed text read leaves an empty entry, so
// the count always matches CB_GETCOUNT.
std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1U, L'\0');
        const LRESULT got = ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                           reinterpret_cast<LPARAM>(text.data()));
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0U);
        items.push_back(std::move(text));
    }
    return items;
}

// An auto-reset event: Wake sets it from any thread, a wait takes it.
class WakeEvent {
  public:
    // Auto-reset and initially clear. The handle stays null if creation fails, which Wake and
    // NestedWait check for.
    WakeEvent() : handle_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~WakeEvent() {
        if (handle_ != nullptr) {
            ::CloseHandle(handle_);
        }
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace

// Per-window state and the observer of the dialog's control table. It outlives each RunModal call,
// so RunModal clears its window-bound fields afterwards.
struct Win32DialogHost::Impl final : ControlObserver {
    explicit Impl(Win32DialogHost& owner) : host(owner) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Win32DialogHost& host;
    // Set only for the duration of RunModal; every handler dereferences it without a check.
    Dialog* dialog = nullptr;
    // Null until WM_INITDIALOG and again after RunModal returns; Apply and RunHandler test it for
    // that reason.
    HWND hwnd = nullptr;
    HICON bigIcon = nullptr;  // shared resource icons: never destroyed by us
    HICON smallIcon = nullptr;
    WakeEvent wake;
    bool syncing = false;  // while we change a control, its notifications are ours
    // Makes StopObserving run once, whether WM_DESTROY or RunModal's cleanup comes first.
    bool observing = false;
    bool deviceChangePending = false;  // came while a handler ran
    // A WM_QUIT taken out of the queue during a nested wait, reposted when the wait ends.
    bool quitPosted = false;
    int quitCode = 0;
    // At most one held action: a second request while busy replaces the first.
    std::function<void()> deferred;
    ControlTips tips;

    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void InitDialog();
    void OnCommand(int id, int code, HWND control);
    void OnControlChanged(int id, ChangeKind /*what*/) override { Apply(id); }
    void Apply(int id);
    void SyncAll();
    void AttachTips();
    void StopObserving();
    void RunHandler(const std::function<void()>& action, bool defer);
    bool NestedWait(const std::function<bool()>* condition, std::chrono::milliseconds timeout);
    void PumpMessages();
};

// The Impl pointer arrives as WM_INITDIALOG's parameter from RunModal and is stored in DWLP_USER
// so later messages find it. Messages that come before WM_INITDIALOG find null and return FALSE,
// leaving them to default processing.
INT_PTR CALLBACK Win32DialogHost::Impl::Proc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        auto* self = reinterpret_cast<Impl*>(lParam);
        self->hwnd = window;
        self->host.window_ = window;
        self->InitDialog();
        return TRUE;  // the focus goes to the first control that takes it
    }
    auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, DWLP_USER));
    return self == nullptr ? FALSE : self->Handle(message, wParam, lParam);
}

// The observer is registered before OnInitDialog so the table changes made there reach the
// controls; SyncAll then covers any control that did not change. A dialog that ends during
// OnInitDialog is closed at once, and the shown message is never posted.
void Win32DialogHost::Impl::InitDialog() {
    if (host.iconResource_ != 0) {
        const HINSTANCE module = ::GetModuleHandleW(nullptr);
        const auto resource = static_cast<WORD>(host.iconResource_);
        // LR_SHARED icons are owned by the system, which is why bigIcon and smallIcon are never
        // destroyed.
        bigIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                                  ::GetSystemMetrics(SM_CXICON),
                                                  ::GetSystemMetrics(SM_CYICON), LR_SHARED));
        smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXSMICON),
                                                    ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        if (bigIcon != nullptr) {
            ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
        }
        if (smallIcon != nullptr) {
            ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
        }
    }
    if (!host.titleSuffix_.empty()) {
        ::SetWindowTextW(hwnd, Utf8ToUtf16(dialog->Template().title + host.titleSuffix_).c_str());
    }
    dialog->Controls().AddObserver(this);
    observing = true;
    dialog->OnInitDialog();
    SyncAll();
    AttachTips();
    if (dialog->IsEnded()) {
        ::EndDialog(hwnd, dialog->Result());
        return;
    }
    ::PostMessageW(hwnd, kShownMessage, 0, 0);
}

// TRUE tells the dialog manager the message was handled; FALSE leaves it to default processing.
INT_PTR Win32DialogHost::Impl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_CLOSE:
            // The window ends only through the dialog, which releases the
            // port first; a close while a handler waits comes after it.
            RunHandler([this] { dialog->Dispatch(kBnClicked, kIdCancel); }, true);
            return TRUE;
        case WM_SETCURSOR:
            if (host.busy_) {
                ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
                ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WM_DEVICECHANGE:
            // Ports are announced to every top-level window (arrival and
            // removal of a port, and any change of the device tree).
            if (wParam == kDeviceArrival || wParam == kDeviceRemoveComplete ||
                wParam == kDeviceNodesChanged) {
                if (host.busy_) {
                    // Delivered by RunHandler once the running handler returns, so port lists are
                    // not refilled under a handler.
                    deviceChangePending = true;
                } else {
                    dialog->DeviceChanged();
                }
            }
            return TRUE;
        case WM_QUERYDRAGICON:
            // WM_QUERYDRAGICON is one of the messages whose result is returned directly instead of
            // through DWLP_MSGRESULT.
            return reinterpret_cast<INT_PTR>(bigIcon);
        case kShownMessage:
            // The dialog manager shows a dialog box once its queue runs dry,
            // which may be after this message: show it now.
            if (::IsWindowVisible(hwnd) == 0) {
                ::ShowWindow(hwnd, SW_SHOWNORMAL);
                ::UpdateWindow(hwnd);
            }
            if (host.onShown_ && !dialog->IsEnded()) {
                host.onShown_(hwnd);
            }
            return TRUE;
        case WM_NOTIFY:
            tips.OnNotify(lParam);
            return FALSE;
        case WM_DESTROY:
            tips.Detach();
            StopObserving();
            return FALSE;
        default:
            return FALSE;
    }
}

// Notifications raised by Apply's own writes and anything that comes after the dialog ended are
// ignored.
void Win32DialogHost::Impl::OnCommand(int id, int code, HWND control) {
    if (syncing || dialog->IsEnded()) {
        return;
    }
    if ((id == IDOK || id == IDCANCEL) && (control == nullptr || code == BN_CLICKED)) {
        // Enter, Escape, or a button with a standard id.
        const int command = id == IDOK ? kIdOk : kIdCancel;
        // Only Cancel is deferred while busy, so Escape or Cancel during a wait still takes effect
        // afterwards; OK pressed while busy is dropped.
        RunHandler([this, command] { dialog->Dispatch(kBnClicked, command); }, id == IDCANCEL);
        return;
    }
    const std::optional<ControlKind> kind = dialog->Controls().KindOf(id);
    // Ids outside the table and WM_COMMAND messages without a control, such as menu ones, stop
    // here.
    if (!kind || control == nullptr) {
        return;
    }
    if (code == BN_CLICKED && IsButtonKind(*kind)) {
        // Not deferred: a click during a busy handler is lost.
        RunHandler([this, id] { dialog->Click(id); }, false);
        // A check box the control toggled itself shows the table's state,
        // also when the click was not taken.
        if (*kind == ControlKind::kCheckBox || *kind == ControlKind::kRadioButton) {
            Apply(id);
        }
        return;
    }
    // Combo and edit notifications while busy are dropped, because operator input is already
    // filtered during waits.
    if (host.busy_) {
        return;
    }
    if (IsComboKind(*kind) && code == CBN_DROPDOWN) {
        dialog->Dispatch(kCbnDropDown, id);  // sent before the list shows: it may refill it
        return;
    }
    if (IsComboKind(*kind) && code == CBN_SELCHANGE) {
        // CB_GETCURSEL returns CB_ERR (negative) when nothing is selected, so no item is chosen.
        const LRESULT index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
        if (index >= 0) {
            dialog->ChooseItem(id, static_cast<int>(index));
        }
        return;
    }
    if ((*kind == ControlKind::kComboDropDown && code == CBN_EDITCHANGE) ||
        (*kind == ControlKind::kEdit && code == EN_CHANGE)) {
        dialog->TypeText(id, Utf16ToUtf8(WindowText(control)));
    }
}

// Returns early before the window exists, or for ids without a window control, table state or
// kind.
void Win32DialogHost::Impl::Apply(int id) {
    if (hwnd == nullptr) {
        return;
    }
    const HWND item = ::GetDlgItem(hwnd, id);
    const ControlState* state = dialog->Controls().Find(id);
    const std::optional<ControlKind> kind = dialog->Controls().KindOf(id);
    if (item == nullptr || state == nullptr || !kind) {
        return;
    }
    // Set for the whole update, so any WM_COMMAND these writes send back (such as EN_CHANGE) is
    // skipped by OnCommand.
    syncing = true;
    if ((::IsWindowEnabled(item) != 0) != state->enabled) {
        ::EnableWindow(item, state->enabled ? TRUE : FALSE);
    }
    switch (*kind) {
        case ControlKind::kCheckBox:
        case ControlKind::kRadioButton:
            SetTextIfChanged(item, state->text);
            ::SendMessageW(item, BM_SETCHECK, state->check != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::kComboDropDown:
        case ControlKind::kComboDropList: {
            std::vector<std::wstring> wanted;
            for (const std::string& entry : state->items) {
                wanted.push_back(Utf8ToUtf16(entry));
            }
            // The list is rebuilt only when any entry or the order differs, which keeps an open
            // drop-down from being reset by unrelated table changes.
            if (ComboItems(item) != wanted) {
                ::SendMessageW(item, CB_RESETCONTENT, 0, 0);
                for (const std::wstring& entry : wanted) {
                    ::SendMessageW(item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
                }
            }
            // A selection of -1 clears the combo's selection, and it matches CB_GETCURSEL's CB_ERR
            // when nothing is selected, so then nothing is sent.
            if (::SendMessageW(item, CB_GETCURSEL, 0, 0) != state->selection) {
                ::SendMessageW(item, CB_SETCURSEL, static_cast<WPARAM>(state->selection), 0);
            }
            // Written after the selection, because setting the selection replaces the edit part's
            // text; this way the table's text wins.
            if (*kind == ControlKind::kComboDropDown) {
                SetTextIfChanged(item, state->text);
            }
            break;
        }
        default:
            SetTextIfChanged(item, state->text);
            break;
    }
    syncing = false;
}

void Win32DialogHost::Impl::SyncAll() {
    for (const int id : dialog->Controls().Ids()) {
        Apply(id);
    }
}

// Every table control gets a tip, and combos also get one per list entry.
void Win32DialogHost::Impl::AttachTips() {
    std::vector<int> ids;
    std::vector<int> comboIds;
    for (const int id : dialog->Controls().Ids()) {
        ids.push_back(id);
        const std::optional<ControlKind> kind = dialog->Controls().KindOf(id);
        if (kind && IsComboKind(*kind)) {
            comboIds.push_back(id);
        }
    }
    // Read from the control table when a tip shows: the dialog sets the
    // texts as the port list is refilled.
    tips.Attach(hwnd, ids, comboIds, [this](int id, int entry) -> std::string {
        const ControlState* state = dialog->Controls().Find(id);
        if (state == nullptr) {
            return {};
        }
        if (entry < 0) {
            return state->toolTip;
        }
        const auto index = static_cast<std::size_t>(entry);
        return index < state->itemTips.size() ? state->itemTips[index] : std::string();
    });
}

void Win32DialogHost::Impl::StopObserving() {
    if (observing) {
        dialog->Controls().RemoveObserver(this);
        observing = false;
    }
}

// Guards against reentry from nested waits: while busy, a deferrable action is stored and any
// other is dropped. Afterwards, a held device change is delivered first, then a deferred action
// runs through this same method, which does its own end check.
void Win32DialogHost::Impl::RunHandler(const std::function<void()>& action, bool defer) {
    if (host.busy_) {
        if (defer) {
            deferred = action;
        }
        return;
    }
    host.busy_ = true;
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
    action();
    ::SetCursor(previous);
    host.busy_ = false;
    if (deviceChangePending) {
        deviceChangePending = false;
        dialog->DeviceChanged();
    }
    if (deferred) {
        const std::function<void()> next = std::move(deferred);
        deferred = nullptr;
        RunHandler(next, false);
        return;
    }
    if (dialog->IsEnded() && hwnd != nullptr) {
        ::EndDialog(hwnd, dialog->Result());
    }
}

// Drains everything queued. WM_QUIT is held back for NestedWait to repost. Clicks and keys aimed
// at the dialog or its children are discarded, while other windows still get theirs.
// IsDialogMessage keeps dialog keyboard handling for what remains.
void Win32DialogHost::Impl::PumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
        if (msg.message == WM_QUIT) {
            // Not ours to take: handed back to the outer loop after the wait.
            quitPosted = true;
            quitCode = static_cast<int>(msg.wParam);
            continue;
        }
        if (hwnd != nullptr && IsOperatorInput(msg.message) &&
            (msg.hwnd == hwnd || ::IsChild(hwnd, msg.hwnd) != 0)) {
            continue;
        }
        if (hwnd != nullptr && ::IsDialogMessageW(hwnd, &msg) != 0) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Returns true only if the condition was seen true; Sleep passes no condition, so it always waits
// out the full timeout and returns false. The condition is checked before any wait, so an
// already-true condition returns at once, even with a zero timeout.
bool Win32DialogHost::Impl::NestedWait(const std::function<bool()>* condition,
                                       std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    const HANDLE event = wake.Get();
    bool held = false;
    for (;;) {
        if (condition != nullptr && (*condition)()) {
            held = true;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            break;
        }
        // Rounds up, so 0.4 ms left becomes a 1 ms wait instead of a zero wait that would spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // Clamped below INFINITE, so a very long timeout is waited out in chunks that keep
        // rechecking the deadline.
        const DWORD ms = left >= 0x7FFFFFFF ? 0x7FFFFFFFU : static_cast<DWORD>(left);
        // MWMO_INPUTAVAILABLE also wakes for messages already in the queue, not only new ones. A
        // signalled event returns index 0, which only loops back to test the condition.
        const DWORD woken = ::MsgWaitForMultipleObjectsEx(event != nullptr ? 1U : 0U, &event, ms,
                                                          QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // The index one past the handles means messages; with no event that index is
        // WAIT_OBJECT_0.
        if (woken == WAIT_OBJECT_0 + (event != nullptr ? 1U : 0U)) {
            PumpMessages();
        } else if (woken == WAIT_FAILED) {
            ::Sleep(1);  // never spin on a wait that keeps failing
        }
    }
    if (quitPosted) {
        quitPosted = false;
        ::PostQuitMessage(quitCode);
    }
    return held;
}

Win32DialogHost::Win32DialogHost() : impl_(std::make_unique<Impl>(*this)) {}

Win32DialogHost::~Win32DialogHost() = default;

// The template words must outlive the DialogBoxIndirectParamW call, which returns only after the
// box is destroyed. The state cleared afterwards makes later Apply, RunHandler and Wake calls
// harmless.
int Win32DialogHost::RunModal(Dialog& dialog) {
    impl_->dialog = &dialog;
    const std::vector<std::uint32_t> words = BuildWin32DialogTemplate(dialog.Template());
    const INT_PTR result = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), nullptr,
        &Impl::Proc, reinterpret_cast<LPARAM>(impl_.get()));
    impl_->StopObserving();
    impl_->hwnd = nullptr;
    impl_->deferred = nullptr;
    window_ = nullptr;
    impl_->dialog = nullptr;
    if (result == -1) {
        return kDialogNotEnded;  // the dialog box could not be made
    }
    // A box destroyed without the dialog ending reports kDialogNotEnded.
    return dialog.IsEnded() ? dialog.Result() : kDialogNotEnded;
}

// Owned by the dialog's window while RunModal runs, otherwise unowned.
int Win32DialogHost::ShowMessageBox(const MessageBoxRequest& request) {
    UINT type = MB_OK;
    if (request.buttons == MessageBoxButtons::kOkCancel)
        type = MB_OKCANCEL;
    if (request.buttons == MessageBoxButtons::kYesNo)
        type = MB_YESNO | MB_DEFBUTTON2;  // Enter must not burn the ROM
    switch (request.icon) {
        case MessageBoxIcon::kInformation:
            type |= MB_ICONINFORMATION;
            break;
        case MessageBoxIcon::kError:
            type |= MB_ICONERROR;
            break;
        case MessageBoxIcon::kWarning:
            type |= MB_ICONEXCLAMATION;
            break;
    }
    const std::wstring text = Utf8ToUtf16(request.text);
    const std::wstring caption = Utf8ToUtf16(request.caption);
    const int pressed = ::MessageBoxW(window_, text.c_str(), caption.c_str(), type);
    // Any answer other than Yes maps to No. For the other layouts, everything but Cancel counts as
    // OK.
    if (request.buttons == MessageBoxButtons::kYesNo)
        return pressed == IDYES ? kIdYes : kIdNo;
    return pressed == IDCANCEL ? kIdCancel : kIdOk;
}

void Win32DialogHost::Sleep(std::chrono::milliseconds duration) {
    impl_->NestedWait(nullptr, duration);
}

bool Win32DialogHost::WaitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds timeout) {
    return impl_->NestedWait(&condition, timeout);
}

// Safe to call from any thread; it makes a running WaitUntil test its condition again at once.
void Win32DialogHost::Wake() {
    if (impl_->wake.Get() != nullptr) {
        ::SetEvent(impl_->wake.Get());
    }
}

void Win32DialogHost::Trace(const std::string& line) {
    std::cerr << "kelm9dmaster: " << line << '\n';
}

}  // namespace kelm9d
