#include "ui/main_dialog_template.h"

#include <string>

#include "ui/control_ids.h"
#include "ui/window_fields.h"
#include "ui/window_texts.h"

namespace kelm9d {
namespace {

using namespace idc;

// What a row prints beside its box.
struct RowTexts {
    std::string label;  // with its colon
    std::string unit;   // "" for none
};

// The table's label of the field `control` holds; "" for none.
std::string FieldLabel(int control) {
    const ParameterField* field = FieldOfControl(control);
    return field != nullptr ? field->label : "";
}

// The label and unit of the field `box` holds, as the parameter table
// gives them.
RowTexts FieldTexts(int box) {
    const ParameterField* field = FieldOfControl(box);
    if (field == nullptr) {
        return {};
    }
    return {std::string(field->label) + ":", WindowUnit(*field)};
}

// Where a row of the parameter panel sits, in dialog units.
struct PanelPlace {
    int labelX, labelY;
    int boxX, boxY;
    int unitX = 0, unitY = 0;
    int labelWidth = 66;
};

// A row of the parameter panel: right-aligned label, bordered read-only value
// box of 60 x 14 units, and the unit, if any, to its right.
void PanelRow(std::vector<ControlTemplate>& c, int labelId, int boxId, const RowTexts& texts,
              const PanelPlace& at) {
    c.push_back(RightText(labelId, texts.label, {at.labelX, at.labelY, at.labelWidth, 8}));
    c.push_back(Edit(boxId, {at.boxX, at.boxY, 60, 14}).ReadOnly());
    if (!texts.unit.empty()) {
        c.push_back(LeftText(kNoId, texts.unit, {at.unitX, at.unitY, 20, 8}));
    }
}

// A panel row of a field of the record: its texts are the table's.
void FieldRow(std::vector<ControlTemplate>& c, int labelId, int boxId, const PanelPlace& at) {
    PanelRow(c, labelId, boxId, FieldTexts(boxId), at);
}

// Hidden controls are never shown. They sit right of the client area, so
// that no host that draws them by mistake can cover a visible control.
constexpr int kHiddenX = 440;

DialogTemplate Build() {
    DialogTemplate t;
    t.id = kMainDialog;
    t.title = text::kApplicationName;
    t.width = 429;
    t.height = 279;
    t.fontName = "MS Shell Dlg";
    t.fontPointSize = 9;
    t.style = DialogStyle::kCaption | DialogStyle::kSystemMenu | DialogStyle::kModalFrame |
              DialogStyle::kAppWindow;

    auto& c = t.controls;
    // Port selector, Start and Stop.
    c.push_back(GroupBox(kNoId, "", {18, 10, 146, 35}));
    c.push_back(PushButton(kStart, "Start", {23, 20, 28, 21}));
    c.push_back(PushButton(kStop, "Stop", {53, 20, 28, 21}));
    c.push_back(ComboDropDown(kComPort, {94, 25, 54, 48}).With(ControlStyle::kVScroll));
    // Commands.
    c.push_back(PushButton(kWriteRom, "Write(ROM)", {196, 20, 43, 21}));
    c.push_back(PushButton(kWrite, "Write", {247, 20, 43, 21}));
    c.push_back(PushButton(kRead, "Read", {298, 20, 43, 21}));
    c.push_back(PushButton(kExit, "Exit", {349, 20, 43, 21}));

    // The parameter panel.
    c.push_back(GroupBox(kNoId, "Detector Configuration", {18, 59, 386, 184}));
    FieldRow(c, kProductTypeLabel, kProductType, {29, 76, 101, 73});
    c.push_back(RightText(kTriggerLabel, FieldTexts(kTrigger).label, {29, 97, 66, 8}));
    c.push_back(ComboDropDown(kTrigger, {101, 93, 60, 81}).With(ControlStyle::kVScroll).Disabled());
    FieldRow(c, kTimeSpanLabel, kTimeSpan, {29, 116, 101, 113, 164, 116});
    FieldRow(c, kVtLabel, kVt, {29, 136, 101, 133, 164, 136});
    FieldRow(c, kPgaLabel, kPga, {29, 156, 101, 153, 164, 156});
    FieldRow(c, kFrameDelay1Label, kFrameDelay1, {29, 176, 101, 173});
    FieldRow(c, kFrameDelay2Label, kFrameDelay2, {29, 196, 101, 193});
    FieldRow(c, kRowDelay1Label, kRowDelay1, {29, 215, 101, 214});
    // The inner delay is the port's status value, not a field of the record.
    PanelRow(c, kInnerDelayLabel, kInnerDelay, {"Inner Delay:", "ms"}, {232, 76, 301, 73, 364, 74});
    FieldRow(c, kSetDelayLabel, kSetDelay, {232, 97, 301, 93, 364, 94});
    FieldRow(c, kExpWindowLabel, kExpWindow, {232, 116, 301, 113, 364, 117});
    FieldRow(c, kIntegrateLabel, kIntegrate, {232, 136, 301, 133, 364, 136});
    FieldRow(c, kAcquireDelayLabel, kAcquireDelay, {232, 156, 301, 153, 364, 156});
    FieldRow(c, kClearTimeLabel, kClearTime, {232, 176, 301, 173, 364, 175});
    FieldRow(c, kInnerRefreshTimeLabel, kInnerRefreshTime, {230, 196, 301, 193, 364, 196, 68});
    FieldRow(c, kRowDelay2Label, kRowDelay2, {229, 215, 301, 214});
    c.push_back(CenteredText(kStatusLine, "", {17, 242, 388, 12}));

    // Hidden value boxes with their labels; the status values of the port
    // have texts of their own, the fields of the record the table's.
    const auto hiddenRow = [&](int labelId, int boxId, int y, const RowTexts& texts) {
        c.push_back(RightText(labelId, texts.label, {kHiddenX, y, 66, 8}).Hidden());
        c.push_back(Edit(boxId, {kHiddenX + 70, y - 3, 60, 14}).ReadOnly().Hidden());
        if (!texts.unit.empty()) {
            c.push_back(LeftText(kNoId, texts.unit, {kHiddenX + 133, y, 20, 8}).Hidden());
        }
    };
    hiddenRow(kDateLabel, kDate, 10, FieldTexts(kDate));
    hiddenRow(kSerialLabel, kSerial, 30, FieldTexts(kSerial));
    hiddenRow(kTemperatureLabel, kTemperature, 50, {"Temperature:", "\u2103"});
    hiddenRow(kHumidityLabel, kHumidity, 70, {"Humidity:", ""});
    hiddenRow(kProcessor1Label, kProcessor1, 90, FieldTexts(kProcessor1));
    hiddenRow(kProcessor2Label, kProcessor2, 110, {"Processor 2:", ""});
    hiddenRow(kTubeReadyTimeLabel, kTubeReadyTime, 130, FieldTexts(kTubeReadyTime));

    // Hidden selections: the operator never changes them, only the program.
    const int x = kHiddenX + 160;
    c.push_back(GroupBox(kNoId, "Sel Select", {x, 5, 120, 30}).Hidden());
    c.push_back(CheckBox(kSensorI, "I", {x + 5, 17, 20, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kSensorII, "II", {x + 30, 17, 20, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kSensorIII, "III", {x + 55, 17, 20, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kSensorReset, "Reset", {x + 80, 17, 35, 10}).Disabled().Hidden());
    c.push_back(GroupBox(kNoId, "Gain Select", {x, 40, 120, 30}).Hidden());
    c.push_back(CheckBox(kGain0, "0", {x + 5, 52, 20, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kGain1, "1", {x + 30, 52, 20, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kGain2, "2", {x + 55, 52, 20, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kGain3, "3", {x + 80, 52, 20, 10}).Disabled().Hidden());
    c.push_back(GroupBox(kNoId, "Other Select", {x, 75, 120, 30}).Hidden());
    c.push_back(CheckBox(kAutoClear, "Auto Clear", {x + 5, 87, 50, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kBinning, FieldLabel(kBinning), {x + 60, 87, 50, 10}).Disabled().Hidden());
    c.push_back(CheckBox(kSmtMd, "SMT-MD", {x, 110, 50, 10}).Hidden());
    c.push_back(GroupBox(kNoId, "RAD Enable Signal", {x, 125, 120, 30}).Hidden());
    c.push_back(
        RadioButton(kLowValid, "Low Valid", {x + 5, 137, 50, 10}).GroupStart().Disabled().Hidden());
    c.push_back(RadioButton(kHighValid, "High Valid", {x + 60, 137, 50, 10}).Disabled().Hidden());
    c.push_back(ComboDropDown(kPanelFormat, {x, 160, 60, 48}).Hidden());
    c.push_back(PushButton(kReset, "Reset", {x, 180, 40, 14}).Hidden());
    c.push_back(PushButton(kQueryTemperature, "R", {x + 45, 180, 15, 14}).Hidden());
    c.push_back(PushButton(kQueryReadBoardVersion, "R", {x + 65, 180, 15, 14}).Hidden());
    c.push_back(PushButton(kReadFile, "Read(FILE)", {x + 85, 180, 40, 14}).Hidden());
    return t;
}

}  // namespace

const DialogTemplate& MainDialogTemplate() {
    static const DialogTemplate kTemplate = Build();
    return kTemplate;
}

}  // namespace kelm9d
