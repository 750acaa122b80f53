// How the main window holds the parameter record: one row per control (or
// window field), in the one order in which the window shows a record,
// collects a write and loads the parameter file. Each row names the field of
// the parameter table it belongs to, so a field's control, its file key and
// how its text or check maps to the slot are written down once, here.
#pragma once

#include <cstdint>
#include <span>

#include "files/parameter_file.h"
#include "params/detector_params.h"
#include "params/parameter_fields.h"

namespace kelm9d {

enum class ControlForm : unsigned char {
    kNumber,         // edit: the slot's decimal text; collected as an integer
    kVolts,          // edit: the VT code as volts; collected back into a code
    kVersion,        // edit: "major.minor.patch" of the three version slots
    kBitBox,         // check box: checked while `mask` is set in the slot
    kBitClearBox,    // check box: checked while `mask` is clear; never collected
    kNonZeroBox,     // check box: checked for any non-zero slot; collected as 1 or 0
    kExactlyOneBox,  // check box: checked for exactly 1; collected as 1 or 0
    kTriggerList,    // list: the trigger mode's index
    kDate,           // hidden date edit and the window's date fields
    kSerial,         // SN edit and serialText; a write keeps the record's 13 bytes
    kProduct,        // product type text; a write always sends our product code
    kZeroedByWrite,  // no control: a write sends 0 (the three slots after the date)
    // Status values of the port, not of the record: shown, loaded from the
    // file, never collected.
    kInnerDelay,
    kTemperature,
    kHumidity,
    kReadBoardVersion,
};

// How the parameter file's value reaches the control.
enum class FileForm : unsigned char {
    kNone,          // the file has no key for it
    kText,          // the value text, unchanged
    kNonZero,       // checked when the integer is not 0
    kExactlyOne,    // checked when the integer is exactly 1
    kZero,          // checked when the integer is 0
    kTriggerIndex,  // 0 to 3 select that entry; anything else selects none
    kDate,          // TIME_YEAR, TIME_MONTH, TIME_DAY into the date fields, then the text
};

struct WindowField {
    const char* slot;  // the parameter table's field; "" for status values
    int control;       // 0 where the row has no control
    ControlForm form;
    std::uint16_t DetectorParams::*member;  // the slot for one-slot forms, else null
    std::uint16_t mask;                     // the bit of a kBitBox or kBitClearBox
    FileForm fileForm;
    ParameterFileKey fileKey;  // meaningful when fileForm is not kNone
};

// Every row, in the window's order.
std::span<const WindowField> WindowFields();

// The parameter table's field that `control` holds, or null: a status
// value's control, or no field's.
[[nodiscard]] const ParameterField* FieldOfControl(int control);

// The control that shows `field` as text (its edit, or the trigger's list),
// or 0 where only check boxes show it or the window has no control for it.
[[nodiscard]] int TextControlOf(const ParameterField& field);

}  // namespace kelm9d
