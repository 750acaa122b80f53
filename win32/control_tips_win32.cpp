#include "win32/control_tips_win32.h"

#include <commctrl.h>

#include <utility>

#include "win32/utf16.h"

namespace kelm9d {

namespace {
constexpr UINT_PTR kListSubclass = 1;
constexpr LPARAM kMaxTipWidth = 600;  // pixels: long entry tips wrap rather than run off screen
}  // namespace

ControlTips::~ControlTips() {
    Detach();
}

void ControlTips::Detach() {
    for (const ListOwner& owner : lists_) {
        ::RemoveWindowSubclass(owner.list, &ControlTips::ListProc, kListSubclass);
    }
    lists_.clear();
    if (tip_ != nullptr) {
        ::DestroyWindow(tip_);
        tip_ = nullptr;
    }
}

void ControlTips::Attach(HWND dialog, const std::vector<int>& ids, const std::vector<int>& comboIds,
                         TipText text) {
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&classes);
    dialog_ = dialog;
    text_ = std::move(text);
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
    if (tip_ == nullptr) {
        return;  // no tips; the window works without them
    }
    ::SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
    for (const int id : ids) {
        if (const HWND item = ::GetDlgItem(dialog, id); item != nullptr) {
            AddTool(item);
        }
    }
    for (const int id : comboIds) {
        const HWND combo = ::GetDlgItem(dialog, id);
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        if (combo == nullptr || ::GetComboBoxInfo(combo, &info) == 0) {
            continue;
        }
        // The mouse over the edit field is over the edit control, not the box.
        if (info.hwndItem != nullptr && info.hwndItem != combo) {
            AddTool(info.hwndItem);
        }
        if (info.hwndList != nullptr) {
            AddTool(info.hwndList);
            lists_.push_back({info.hwndList, id});
            ::SetWindowSubclass(info.hwndList, &ControlTips::ListProc, kListSubclass,
                                reinterpret_cast<DWORD_PTR>(this));
        }
    }
}

void ControlTips::AddTool(HWND window) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog_;
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

int ControlTips::EntryUnderCursor(HWND list) const {
    POINT cursor{};
    if (::GetCursorPos(&cursor) == 0 || ::ScreenToClient(list, &cursor) == 0) {
        return -1;
    }
    const LRESULT hit =
        ::SendMessageW(list, LB_ITEMFROMPOINT, 0,
                       MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
    // The high word says the point is outside every entry.
    return HIWORD(hit) != 0 ? -1 : static_cast<int>(LOWORD(hit));
}

// Moving from one entry to the next takes the tip down, so that the next one
// is asked for its own text.
LRESULT CALLBACK ControlTips::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR /*subclass*/, DWORD_PTR data) {
    auto* self = reinterpret_cast<ControlTips*>(data);
    if (message == WM_MOUSEMOVE && self->EntryUnderCursor(list) != self->shownEntry_) {
        ::SendMessageW(self->tip_, TTM_POP, 0, 0);
    }
    return ::DefSubclassProc(list, message, wParam, lParam);
}

bool ControlTips::OnNotify(LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (tip_ == nullptr || header == nullptr || header->hwndFrom != tip_ ||
        header->code != TTN_GETDISPINFOW) {
        return false;
    }
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    const auto window = reinterpret_cast<HWND>(header->idFrom);
    buffer_.clear();
    bool overList = false;
    for (const ListOwner& owner : lists_) {
        if (owner.list == window) {
            overList = true;
            shownEntry_ = EntryUnderCursor(window);
            // Between or below the entries: no tip.
            if (shownEntry_ >= 0) {
                buffer_ = Utf8ToUtf16(text_(owner.id, shownEntry_));
            }
        }
    }
    if (!overList) {
        // A control, or the edit field inside a combo box.
        const HWND parent = ::GetParent(window);
        buffer_ = Utf8ToUtf16(text_(::GetDlgCtrlID(parent == dialog_ ? window : parent), -1));
    }
    info->lpszText = buffer_.data();
    info->hinst = nullptr;
    return true;
}

}  // namespace kelm9d
