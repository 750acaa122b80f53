// Tooltips for a dialog box's controls, and for each entry of its combo
// boxes' drop-down lists. The texts are asked for when a tip is about to
// show, so they never go stale as the dialog changes them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kelm9d {

class ControlTips {
  public:
    // The tip of control `id`; `entry` is an entry's index in its list, or
    // -1 for the control's own tip. Empty: none.
    using TipText = std::function<std::string(int id, int entry)>;

    ControlTips() = default;
    ~ControlTips();
    ControlTips(const ControlTips&) = delete;
    ControlTips& operator=(const ControlTips&) = delete;

    // Makes the tooltip window and a tool for each control in `ids`; for
    // combo boxes (`comboIds`) also for its edit field and drop-down list.
    void Attach(HWND dialog, const std::vector<int>& ids, const std::vector<int>& comboIds,
                TipText text);
    // Before the dialog goes: the tooltip window and the list hooks.
    void Detach();
    // WM_NOTIFY of the dialog: true when it was ours.
    bool OnNotify(LPARAM lParam);

  private:
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR subclass, DWORD_PTR data);
    void AddTool(HWND window);
    int EntryUnderCursor(HWND list) const;

    HWND dialog_ = nullptr;
    HWND tip_ = nullptr;
    TipText text_;
    struct ListOwner {
        HWND list;
        int id;
    };
    std::vector<ListOwner> lists_;
    int shownEntry_ = -1;
    std::wstring buffer_;  // what the tooltip shows; must outlive the notification
};

}  // namespace kelm9d
