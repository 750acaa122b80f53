/*
 * Keeps each templated control's state in a vector in template order, with a hash map from id to
 * position, so lookups take constant time and Ids() keeps the order. Each setter refuses unknown
 * ids and wrong kinds. It changes state only when the value differs, and then notifies observers
 * once for each aspect that changed. SetText, SetSelection and ReplaceItems keep a drop-list's
 * text tied to its selection. ParseDlgItemInt backs GetInt.
 */
#include "platform/dialog/control_table.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace kelm9d {

DlgItemInt ParseDlgItemInt(std::string_view text) {
    std::size_t i = 0;
    // Only spaces and tabs are skipped, so leading newlines give no digits and an untranslated 0.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    // At most one sign is taken: "--5" has no digits after the first '-' and is not translated.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Magnitudes are gathered in 64 bits and capped just past the 32-bit
    // range, so that any number of digits is safe.
    constexpr std::int64_t kMaxMagnitude = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    bool anyDigit = false;
    bool tooLarge = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        if (!tooLarge) {
            magnitude = magnitude * 10 + (text[i] - '0');
            // Digits are no longer added once the cap is passed, but the loop still consumes them,
            // so an endless run of digits cannot overflow. "9999999999" sets tooLarge at its tenth
            // digit.
            tooLarge = magnitude > kMaxMagnitude;
        }
    }
    // "-2147483648" has magnitude kMaxMagnitude and is accepted. "2147483648" has the same
    // magnitude with no minus sign and is refused. A lone "-" has no digits.
    if (!anyDigit || tooLarge || (!negative && magnitude == kMaxMagnitude)) {
        return {};
    }
    // "-0" gives 0 and counts as translated.
    return {static_cast<int>(negative ? -magnitude : magnitude), true};
}

ControlTable::ControlTable(const DialogTemplate& dialogTemplate) {
    entries_.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& control : dialogTemplate.controls) {
        // Checking index_ keeps entries_ and index_ one-to-one. A control without an id gets no
        // state at all.
        if (control.id == kNoId || index_.count(control.id) != 0) {
            continue;
        }
        Entry entry;
        entry.id = control.id;
        entry.kind = control.kind;
        // A drop-list shows its selection only, and there is none yet.
        if (control.kind != ControlKind::kComboDropList) {
            entry.state.text = control.text;
        }
        entry.state.enabled = !control.Has(ControlStyle::kDisabled);
        entry.state.visible = control.Has(ControlStyle::kVisible);
        // The position is recorded before push_back, so it is the index the new entry lands at.
        index_.emplace(control.id, entries_.size());
        entries_.push_back(std::move(entry));
    }
}

void ControlTable::AddObserver(ControlObserver* observer) {
    // Null and repeated observers are ignored, so each observer is told of a change once.
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void ControlTable::RemoveObserver(ControlObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ControlTable::Notify(int id, ChangeKind what) {
    // An observer may add or remove observers while it is told; iterate a
    // copy and skip any that were removed meanwhile.
    const std::vector<ControlObserver*> current = observers_;
    for (ControlObserver* observer : current) {
        // An observer added during this pass is not in the copy, so it first hears of the next
        // change.
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
            observer->OnControlChanged(id, what);
        }
    }
}

ControlTable::Entry* ControlTable::Lookup(int id) {
    const auto it = index_.find(id);
    // entries_ is filled only by the constructor, so a returned pointer stays valid for the
    // table's life.
    return it == index_.end() ? nullptr : &entries_[it->second];
}

const ControlTable::Entry* ControlTable::Lookup(int id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

bool ControlTable::Has(int id) const {
    return Lookup(id) != nullptr;
}

const ControlState* ControlTable::Find(int id) const {
    const Entry* entry = Lookup(id);
    return entry == nullptr ? nullptr : &entry->state;
}

std::optional<ControlKind> ControlTable::KindOf(int id) const {
    const Entry* entry = Lookup(id);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->kind;
}

std::vector<int> ControlTable::Ids() const {
    std::vector<int> ids;
    ids.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        ids.push_back(entry.id);
    }
    return ids;
}

bool ControlTable::SetText(int id, std::string_view text) {
    Entry* entry = Lookup(id);
    if (entry == nullptr) {
        return false;
    }
    // A drop-list's text changes only through its selection. When no entry matches, it returns
    // false and nothing changes.
    if (entry->kind == ControlKind::kComboDropList) {
        const auto& items = entry->state.items;
        const auto match = std::find(items.begin(), items.end(), text);
        if (match == items.end()) {
            return false;
        }
        return SetSelection(id, static_cast<int>(match - items.begin()));
    }
    // Setting the same text again succeeds without notifying.
    if (entry->state.text == text) {
        return true;
    }
    entry->state.text.assign(text);
    Notify(id, ChangeKind::kText);
    return true;
}

std::string ControlTable::GetText(int id) const {
    const Entry* entry = Lookup(id);
    return entry == nullptr ? std::string() : entry->state.text;
}

bool ControlTable::SetInt(int id, int value) {
    // This goes through SetText, so on a drop-list it selects the entry spelled as the decimal
    // number, e.g. 5 selects "5".
    return SetText(id, std::to_string(value));
}

DlgItemInt ControlTable::GetInt(int id) const {
    const Entry* entry = Lookup(id);
    // An unknown id reads like empty text: 0, not translated.
    return entry == nullptr ? DlgItemInt{} : ParseDlgItemInt(entry->state.text);
}

bool ControlTable::SetCheck(int id, int check) {
    Entry* entry = Lookup(id);
    if (entry == nullptr ||
        (entry->kind != ControlKind::kCheckBox && entry->kind != ControlKind::kRadioButton)) {
        return false;
    }
    // Any non-zero value is stored as 1, so 2 and 1 compare equal and setting one after the other
    // notifies nothing.
    const int state = check != 0 ? 1 : 0;
    if (entry->state.check != state) {
        entry->state.check = state;
        Notify(id, ChangeKind::kCheck);
    }
    return true;
}

int ControlTable::GetCheck(int id) const {
    const Entry* entry = Lookup(id);
    return entry == nullptr ? 0 : entry->state.check;
}

bool ControlTable::ResetItems(int id) {
    Entry* entry = Lookup(id);
    if (entry == nullptr || !IsComboKind(entry->kind)) {
        return false;
    }
    // Notifications come in the order items, selection, text, each only if that part was not
    // already empty.
    ControlState& state = entry->state;
    if (!state.items.empty()) {
        state.items.clear();
        state.itemTips.clear();
        Notify(id, ChangeKind::kItems);
    }
    if (state.selection != -1) {
        state.selection = -1;
        Notify(id, ChangeKind::kSelection);
    }
    if (!state.text.empty()) {
        state.text.clear();
        Notify(id, ChangeKind::kText);
    }
    return true;
}

int ControlTable::AddItem(int id, std::string_view text) {
    Entry* entry = Lookup(id);
    if (entry == nullptr || !IsComboKind(entry->kind)) {
        return -1;
    }
    entry->state.items.emplace_back(text);
    // itemTips grows with items, with an empty tip, so both stay the same length.
    entry->state.itemTips.emplace_back();
    const int index = static_cast<int>(entry->state.items.size() - 1);
    Notify(id, ChangeKind::kItems);
    return index;
}

bool ControlTable::ReplaceItems(int id, std::vector<std::string> items,
                                std::vector<std::string> tips) {
    Entry* entry = Lookup(id);
    if (entry == nullptr || !IsComboKind(entry->kind) ||
        (!tips.empty() && tips.size() != items.size())) {
        return false;
    }
    // An empty `tips` becomes one empty string per item, keeping itemTips as long as items.
    tips.resize(items.size());
    ControlState& state = entry->state;
    // The lists are compared before they are moved in, so setting the same entries again does not
    // notify kItems.
    if (state.items != items || state.itemTips != tips) {
        state.items = std::move(items);
        state.itemTips = std::move(tips);
        Notify(id, ChangeKind::kItems);
    }
    // The selection is recomputed from the current text, first equal entry winning. Text "B" with
    // items {"A","B","B"} selects 1.
    const auto match = std::find(state.items.begin(), state.items.end(), state.text);
    const int selection =
        match == state.items.end() ? -1 : static_cast<int>(match - state.items.begin());
    if (state.selection != selection) {
        state.selection = selection;
        Notify(id, ChangeKind::kSelection);
    }
    // A drop-down combo keeps free text that matches no entry; a drop-list may not, so its text is
    // cleared.
    if (selection == -1 && entry->kind == ControlKind::kComboDropList && !state.text.empty()) {
        state.text.clear();
        Notify(id, ChangeKind::kText);
    }
    return true;
}

bool ControlTable::SetToolTip(int id, std::string_view tip) {
    Entry* entry = Lookup(id);
    if (entry == nullptr) {
        return false;
    }
    if (entry->state.toolTip != tip) {
        entry->state.toolTip.assign(tip);
        Notify(id, ChangeKind::kToolTip);
    }
    return true;
}

bool ControlTable::SetSelection(int id, int index) {
    Entry* entry = Lookup(id);
    if (entry == nullptr || !IsComboKind(entry->kind)) {
        return false;
    }
    ControlState& state = entry->state;
    const bool inRange = index >= 0 && static_cast<std::size_t>(index) < state.items.size();
    const int selection = inRange ? index : -1;
    // The text is copied out before any state changes. An out-of-range index yields empty text.
    const std::string text = inRange ? state.items[static_cast<std::size_t>(index)] : std::string();
    if (state.selection != selection) {
        state.selection = selection;
        Notify(id, ChangeKind::kSelection);
    }
    if (state.text != text) {
        state.text = text;
        Notify(id, ChangeKind::kText);
    }
    // With 3 items, index 5 leaves selection -1 and empty text and returns false. Index -1 leaves
    // the same state and returns true. Any other negative index behaves like 5.
    return inRange || index == -1;
}

int ControlTable::GetSelection(int id) const {
    const Entry* entry = Lookup(id);
    return entry == nullptr ? -1 : entry->state.selection;
}

bool ControlTable::Enable(int id, bool enable) {
    Entry* entry = Lookup(id);
    if (entry == nullptr) {
        return false;
    }
    if (entry->state.enabled != enable) {
        entry->state.enabled = enable;
        Notify(id, ChangeKind::kEnabled);
    }
    return true;
}

bool ControlTable::IsEnabled(int id) const {
    const Entry* entry = Lookup(id);
    return entry != nullptr && entry->state.enabled;
}

}  // namespace kelm9d
