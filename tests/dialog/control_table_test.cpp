/*
 * Checks ParseDlgItemInt against a table of input texts, then ControlTable as built from
 * SmallTemplate. The fixture attaches a Recorder as observer, and each test drives the table
 * through its setters. Each test then checks both the stored state and the ordered list of (id,
 * ChangeKind) notifications, drained through TakeChanges. The tests cover repeats that must not
 * notify, the combo and drop-list text and selection rules, calls on the wrong kind or an unknown
 * id, duplicated template ids, and observers removed while a notification is in progress.
 */
#include "platform/dialog/control_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/dialog/test_template.h"

namespace kelm9d {
namespace {

using namespace kelm9d::testing;

// One row of the parser table: the input text, the value expected, and whether the text should
// count as translated.
struct IntCase {
    const char* text;
    int value;
    bool translated;
};

// The cases fix these rules: leading blanks and tabs are skipped and one sign is allowed. Digits
// stop at the first non-digit, so "12abc" gives 12, "1 2" gives 1 and "0x10" gives 0, all
// translated. Out-of-range results, text with no digits, a doubled sign and a blank after the sign
// all give 0, untranslated.
TEST(ParseDlgItemInt, FollowsTheDialogRules) {
    // The minimum int is written as -2147483647 - 1 because 2147483648 does not fit in an int
    // before it is negated.
    const IntCase cases[] = {
        {" 42", 42, true},
        {"\t 42", 42, true},
        {"-7", -7, true},
        {"+3", 3, true},
        {"12abc", 12, true},
        {"1 2", 1, true},
        {"0x10", 0, true},
        {"007", 7, true},
        {"-0", 0, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"99999999999999999999999999", 0, false},
        {"abc", 0, false},
        {"", 0, false},
        {"   ", 0, false},
        {"--1", 0, false},
        {"+-1", 0, false},
        {"+", 0, false},
        {"- 1", 0, false},
        {"\xCE\xBC"
         "5",
         0, false},
    };
    // Each case is checked on its own; the quoted text streamed after each expectation names the
    // failing input.
    for (const IntCase& c : cases) {
        const DlgItemInt result = ParseDlgItemInt(c.text);
        EXPECT_EQ(result.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(result.translated, c.translated) << '"' << c.text << '"';
    }
}

// Keeps every notification in arrival order, so a test can compare the whole sequence at once.
class Recorder : public ControlObserver {
  public:
    void OnControlChanged(int id, ChangeKind what) override { changes.emplace_back(id, what); }
    std::vector<std::pair<int, ChangeKind>> changes;
};

class ControlTableTest : public ::testing::Test {
  protected:
    // AddObserver runs in the constructor body, after both members exist; nothing the table does
    // before this line reaches the recorder.
    ControlTableTest() : table(SmallTemplate()) { table.AddObserver(&recorder); }

    // The changes seen since the last call.
    std::vector<std::pair<int, ChangeKind>> TakeChanges() {
        // std::exchange moves the list out and leaves an empty one, so each call returns only what
        // was recorded since the previous call.
        return std::exchange(recorder.changes, {});
    }

    ControlTable table;
    Recorder recorder;
};

using ChangeList = std::vector<std::pair<int, ChangeKind>>;

TEST_F(ControlTableTest, StartsFromTheTemplate) {
    // The result is compared as an ordered vector, so the order of the ids matters, not only which
    // ids are present.
    EXPECT_EQ(table.Ids(),
              (std::vector<int>{kEditId, kReadOnlyId, kCheckId, kDisabledCheckId, kRadioAId,
                                kRadioBId, kRadioCId, kComboId, kDropListId, kButtonId,
                                kDisabledButtonId, kHiddenButtonId, kUnitId}));
    EXPECT_FALSE(table.Has(kNoId));
    EXPECT_EQ(table.GetText(kButtonId), "Go");
    EXPECT_EQ(table.GetText(kUnitId), "\xCE\xBCs");
    EXPECT_EQ(table.GetCheck(kCheckId), 0);
    // A combo with nothing selected reports -1.
    EXPECT_EQ(table.GetSelection(kComboId), -1);
    EXPECT_TRUE(table.IsEnabled(kButtonId));
    EXPECT_FALSE(table.IsEnabled(kDisabledButtonId));
    EXPECT_TRUE(table.Find(kButtonId)->visible);
    EXPECT_FALSE(table.Find(kHiddenButtonId)->visible);
    EXPECT_EQ(table.KindOf(kDropListId), ControlKind::kComboDropList);
}

// A setter given the value already held returns true but sends no notification, which leaves
// exactly one recorded change per control.
TEST_F(ControlTableTest, ChangesNotifyOnceAndRepeatsNotAtAll) {
    EXPECT_TRUE(table.SetText(kEditId, "abc"));
    EXPECT_TRUE(table.SetText(kEditId, "abc"));
    EXPECT_EQ(table.GetText(kEditId), "abc");
    EXPECT_TRUE(table.SetCheck(kCheckId, 1));
    // State 2 is stored as 1; because the state is already 1, no second kCheck change appears.
    EXPECT_TRUE(table.SetCheck(kCheckId, 2));  // any non-zero state is "checked"
    EXPECT_EQ(table.GetCheck(kCheckId), 1);
    EXPECT_TRUE(table.Enable(kButtonId, false));
    EXPECT_TRUE(table.Enable(kButtonId, false));
    EXPECT_FALSE(table.IsEnabled(kButtonId));
    EXPECT_EQ(TakeChanges(), (ChangeList{{kEditId, ChangeKind::kText},
                                         {kCheckId, ChangeKind::kCheck},
                                         {kButtonId, ChangeKind::kEnabled}}));
}

// SetInt writes decimal text and GetInt reads the current text back. "28000 ms" stops at the blank
// and gives 28000, and empty text is untranslated, matching the parser table.
TEST_F(ControlTableTest, IntegersGoThroughTheText) {
    EXPECT_TRUE(table.SetInt(kEditId, -2147483647 - 1));
    EXPECT_EQ(table.GetText(kEditId), "-2147483648");
    EXPECT_EQ(table.GetInt(kEditId).value, -2147483647 - 1);
    EXPECT_TRUE(table.GetInt(kEditId).translated);

    table.SetText(kEditId, "28000 ms");
    EXPECT_EQ(table.GetInt(kEditId).value, 28000);
    table.SetText(kEditId, "");
    EXPECT_FALSE(table.GetInt(kEditId).translated);
}

TEST_F(ControlTableTest, ComboSelectionCarriesTheEntryTextIntoTheEditField) {
    // AddItem appends and returns the new entry's index: 0, 1, then 2.
    EXPECT_EQ(table.AddItem(kComboId, "Outer"), 0);
    EXPECT_EQ(table.AddItem(kComboId, "Inner"), 1);
    EXPECT_EQ(table.AddItem(kComboId, "Software"), 2);
    // This drops the kItems notifications from the adds, so only the selection's changes are
    // compared below.
    TakeChanges();

    // Selecting index 1 copies "Inner" into the edit text, which notifies kSelection and then
    // kText, in that order.
    EXPECT_TRUE(table.SetSelection(kComboId, 1));
    EXPECT_EQ(table.GetSelection(kComboId), 1);
    EXPECT_EQ(table.GetText(kComboId), "Inner");
    EXPECT_EQ(TakeChanges(),
              (ChangeList{{kComboId, ChangeKind::kSelection}, {kComboId, ChangeKind::kText}}));

    // Typing replaces the edit text and leaves the list alone.
    EXPECT_TRUE(table.SetText(kComboId, "com7"));
    // Typed text need not match the selected entry; the index stays 1.
    EXPECT_EQ(table.GetSelection(kComboId), 1);
    EXPECT_EQ(table.GetText(kComboId), "com7");

    // Index -1 clears both the selection and the text, while the three items stay.
    EXPECT_TRUE(table.SetSelection(kComboId, -1));
    EXPECT_EQ(table.GetSelection(kComboId), -1);
    EXPECT_EQ(table.GetText(kComboId), "");
    EXPECT_EQ(table.Find(kComboId)->items.size(), 3u);

    // Past the end: cleared as well, and reported.
    table.SetSelection(kComboId, 2);
    // With three items, index 3 is out of range: the call returns false, yet it still clears the
    // selection made just before and the text. Index -2 also returns false.
    EXPECT_FALSE(table.SetSelection(kComboId, 3));
    EXPECT_EQ(table.GetSelection(kComboId), -1);
    EXPECT_EQ(table.GetText(kComboId), "");
    EXPECT_FALSE(table.SetSelection(kComboId, -2));
}

TEST_F(ControlTableTest, ResetItemsEmptiesListSelectionAndEditField) {
    table.AddItem(kComboId, "1717");
    table.AddItem(kComboId, "1417");
    table.SetSelection(kComboId, 0);
    TakeChanges();

    // Clearing a filled list notifies kItems, kSelection and kText, in that order.
    EXPECT_TRUE(table.ResetItems(kComboId));
    EXPECT_TRUE(table.Find(kComboId)->items.empty());
    EXPECT_EQ(table.GetSelection(kComboId), -1);
    EXPECT_EQ(table.GetText(kComboId), "");
    EXPECT_EQ(TakeChanges(), (ChangeList{{kComboId, ChangeKind::kItems},
                                         {kComboId, ChangeKind::kSelection},
                                         {kComboId, ChangeKind::kText}}));

    // Resetting an already empty list returns true, sends nothing, and indexes restart at 0.
    EXPECT_TRUE(table.ResetItems(kComboId));
    EXPECT_TRUE(TakeChanges().empty());
    EXPECT_EQ(table.AddItem(kComboId, "again"), 0);
}

// A list listed again keeps what the operator typed; the selection follows
// the text into the new entries.
TEST_F(ControlTableTest, ReplaceItemsKeepsTheEditTextAndSelectsItsEntry) {
    table.AddItem(kComboId, "com1");
    // "com33" is not in the one-entry list, so nothing is selected after this.
    table.SetText(kComboId, "com33");
    TakeChanges();

    // The new list holds the kept text at index 1, so that entry becomes selected. Only kItems and
    // kSelection notify, because the text itself did not change.
    EXPECT_TRUE(table.ReplaceItems(kComboId, {"com1", "com33"}, {"ttyS0", "ttyUSB0"}));
    EXPECT_EQ(table.GetText(kComboId), "com33");
    EXPECT_EQ(table.GetSelection(kComboId), 1);
    EXPECT_EQ(table.Find(kComboId)->itemTips, (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
    EXPECT_EQ(TakeChanges(),
              (ChangeList{{kComboId, ChangeKind::kItems}, {kComboId, ChangeKind::kSelection}}));

    EXPECT_TRUE(table.ReplaceItems(kComboId, {"com1", "com33"}, {"ttyS0", "ttyUSB0"}));
    EXPECT_TRUE(TakeChanges().empty());  // the same list again changes nothing

    // Without tips, itemTips holds one empty string per item. "com33" is no longer listed, so the
    // selection drops to -1 while the text stays.
    EXPECT_TRUE(table.ReplaceItems(kComboId, {"com1"}));
    EXPECT_EQ(table.GetText(kComboId), "com33");
    EXPECT_EQ(table.GetSelection(kComboId), -1);
    EXPECT_EQ(table.Find(kComboId)->itemTips, (std::vector<std::string>{""}));
    // A tip count that differs from the item count is refused, and an edit control has no list to
    // replace.
    EXPECT_FALSE(table.ReplaceItems(kComboId, {"com1", "com2"}, {"one tip"}));
    EXPECT_FALSE(table.ReplaceItems(kEditId, {"x"}));

    // A drop-list's text is an entry or nothing.
    table.AddItem(kDropListId, "1717");
    // For a drop-list, the text must be one of the entries; once "1717" is gone, both the text and
    // the selection are cleared.
    table.SetSelection(kDropListId, 0);
    EXPECT_TRUE(table.ReplaceItems(kDropListId, {"1417"}));
    EXPECT_EQ(table.GetText(kDropListId), "");
    EXPECT_EQ(table.GetSelection(kDropListId), -1);

    EXPECT_TRUE(table.SetToolTip(kEditId, "what it is"));
    EXPECT_EQ(table.Find(kEditId)->toolTip, "what it is");
    TakeChanges();
    // SetToolTip follows the same rule: an identical tip returns true without notifying.
    EXPECT_TRUE(table.SetToolTip(kEditId, "what it is"));
    EXPECT_TRUE(TakeChanges().empty());
}

TEST_F(ControlTableTest, DropListTextIsAlwaysTheSelectedEntry) {
    table.AddItem(kDropListId, "1717");
    table.AddItem(kDropListId, "1417");
    // On a drop-list, SetText selects the matching entry. Text that matches no entry fails and
    // leaves both the text and the selection as they were.
    EXPECT_TRUE(table.SetText(kDropListId, "1417"));
    EXPECT_EQ(table.GetSelection(kDropListId), 1);
    EXPECT_FALSE(table.SetText(kDropListId, "2020"));
    EXPECT_EQ(table.GetText(kDropListId), "1417");
    EXPECT_EQ(table.GetSelection(kDropListId), 1);
}

// Each call on a control without that kind of state fails with false or -1 and notifies nothing.
TEST_F(ControlTableTest, CallsOnTheWrongKindFail) {
    EXPECT_FALSE(table.SetCheck(kEditId, 1));
    EXPECT_FALSE(table.SetCheck(kButtonId, 1));
    EXPECT_EQ(table.AddItem(kEditId, "x"), -1);
    EXPECT_FALSE(table.ResetItems(kCheckId));
    EXPECT_FALSE(table.SetSelection(kEditId, 0));
    EXPECT_EQ(table.GetSelection(kEditId), -1);
    EXPECT_TRUE(TakeChanges().empty());
}

TEST_F(ControlTableTest, UnknownIdsDoNothingAndReportFailure) {
    // Neither 0 nor kNoId names a control in this template; every getter returns its neutral
    // default.
    for (const int id : {999, kNoId, 0}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(table.Has(id));
        EXPECT_EQ(table.Find(id), nullptr);
        EXPECT_FALSE(table.KindOf(id).has_value());
        EXPECT_FALSE(table.SetText(id, "x"));
        EXPECT_EQ(table.GetText(id), "");
        EXPECT_FALSE(table.SetInt(id, 5));
        EXPECT_FALSE(table.GetInt(id).translated);
        EXPECT_FALSE(table.SetCheck(id, 1));
        EXPECT_EQ(table.GetCheck(id), 0);
        EXPECT_FALSE(table.ResetItems(id));
        EXPECT_EQ(table.AddItem(id, "x"), -1);
        EXPECT_FALSE(table.SetSelection(id, 0));
        EXPECT_EQ(table.GetSelection(id), -1);
        EXPECT_FALSE(table.Enable(id, true));
        EXPECT_FALSE(table.IsEnabled(id));
    }
    EXPECT_TRUE(TakeChanges().empty());
}

TEST(ControlTable, FirstControlOwnsADuplicatedId) {
    DialogTemplate t;
    // Two controls share id 5; only the first, the edit, is kept.
    t.controls = {Edit(5, {0, 0, 10, 10}), PushButton(5, "second", {0, 0, 10, 10})};
    const ControlTable table(t);
    EXPECT_EQ(table.Ids(), std::vector<int>{5});
    EXPECT_EQ(table.KindOf(5), ControlKind::kEdit);
}

// An observer that stops listening while it is told, and one that is
// removed by another: neither may disturb the notification in progress.
TEST(ControlTable, ObserversMayRemoveObserversWhileNotified) {
    ControlTable table(SmallTemplate());
    struct SelfRemover : ControlObserver {
        ControlTable* owner = nullptr;
        ControlObserver* alsoRemove = nullptr;
        int calls = 0;
        // On its first notification this observer removes itself and then `second`, while the
        // table is still delivering that change.
        void OnControlChanged(int, ChangeKind) override {
            ++calls;
            owner->RemoveObserver(this);
            owner->RemoveObserver(alsoRemove);
        }
    };
    SelfRemover first;
    Recorder second;
    first.owner = &table;
    first.alsoRemove = &second;
    table.AddObserver(&first);
    table.AddObserver(&second);

    // The first SetText reaches only `first`, which removes both observers; the second SetText
    // then reaches no observer at all.
    table.SetText(kEditId, "a");
    table.SetText(kEditId, "b");
    // One call shows `first` was not notified again, and the empty record shows `second` missed
    // even the change during which it was removed.
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(second.changes.empty());
}

}  // namespace
}  // namespace kelm9d
