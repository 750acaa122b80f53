/*
 * Holds the window's table of rows, one per control, in window order, and answers two lookups over
 * it: which parameter table field a control holds, and which control shows a field as text.
 * WindowFields hands the table out as a span. FieldOfControl and TextControlOf scan it from the
 * top and stop at the first match, so for slots spread over several rows (signalFlags, sensorSel,
 * gainSel) the earliest qualifying row decides. Rows for status values carry an empty slot, and
 * the one row without a control carries control 0.
 */
#include "ui/window_fields.h"

#include <string_view>

#include "ui/control_ids.h"

namespace kelm9d {
namespace {

using namespace idc;
using P = DetectorParams;
using C = ControlForm;
using F = FileForm;

// Rows that test no bit use 0 here; only kBitBox and kBitClearBox rows read their mask.
constexpr std::uint16_t kNoMask = 0;
// Bits 0 and 1 of signalFlags; bit 1 is tested by both the Low Valid and High Valid rows, with
// opposite sense.
constexpr std::uint16_t kAutoClearBit = 1U << 0;
constexpr std::uint16_t kHighValidBit = 1U << 1;

const WindowField kWindowFields[] = {
    {"timeSpan", kTimeSpan, C::kNumber, &P::timeSpan, kNoMask, F::kText, kTimeSpanKey},
    {"vt", kVt, C::kVolts, &P::vt, kNoMask, F::kText, kVtKey},
    {"pga", kPga, C::kNumber, &P::pga, kNoMask, F::kText, kPgaKey},
    {"signalFlags", kAutoClear, C::kBitBox, &P::signalFlags, kAutoClearBit, F::kExactlyOne,
     kAutoClearKey},
    // "Low Valid" only mirrors "High Valid": a write reads the latter alone.
    {"signalFlags", kLowValid, C::kBitClearBox, &P::signalFlags, kHighValidBit, F::kZero,
     kRadEnableSignalKey},
    {"signalFlags", kHighValid, C::kBitBox, &P::signalFlags, kHighValidBit, F::kNonZero,
     kRadEnableSignalKey},
    {"trigger", kTrigger, C::kTriggerList, &P::trigger, kNoMask, F::kTriggerIndex, kTriggerKey},
    {"sensorSel", kSensorI, C::kBitBox, &P::sensorSel, 1U << 2, F::kNonZero, kSensorSel1Key},
    {"sensorSel", kSensorII, C::kBitBox, &P::sensorSel, 1U << 1, F::kNonZero, kSensorSel2Key},
    {"sensorSel", kSensorIII, C::kBitBox, &P::sensorSel, 1U << 0, F::kNonZero, kSensorSel3Key},
    {"sensorSelReset", kSensorReset, C::kNonZeroBox, &P::sensorSelReset, kNoMask, F::kNonZero,
     kSensorSelResetKey},
    {"gainSel", kGain0, C::kBitBox, &P::gainSel, 1U << 0, F::kNonZero, kGainSel0Key},
    {"gainSel", kGain1, C::kBitBox, &P::gainSel, 1U << 1, F::kNonZero, kGainSel1Key},
    {"gainSel", kGain2, C::kBitBox, &P::gainSel, 1U << 2, F::kNonZero, kGainSel2Key},
    {"gainSel", kGain3, C::kBitBox, &P::gainSel, 1U << 3, F::kNonZero, kGainSel3Key},
    {"timeYear", kDate, C::kDate, nullptr, kNoMask, F::kDate, kTimeYearKey},
    {"timeExtra", 0, C::kZeroedByWrite, nullptr, kNoMask, F::kNone, kParameterFileKeyCount},
    {"frameDelay1", kFrameDelay1, C::kNumber, &P::frameDelay1, kNoMask, F::kText, kFrameDelay1Key},
    {"frameDelay2", kFrameDelay2, C::kNumber, &P::frameDelay2, kNoMask, F::kText, kFrameDelay2Key},
    {"rowDelay1", kRowDelay1, C::kNumber, &P::rowDelay1, kNoMask, F::kText, kRowDelay1Key},
    {"rowDelay2", kRowDelay2, C::kNumber, &P::rowDelay2, kNoMask, F::kText, kRowDelay2Key},
    {"integrate", kIntegrate, C::kNumber, &P::integrate, kNoMask, F::kText, kIntegrateKey},
    {"processor1Version", kProcessor1, C::kVersion, nullptr, kNoMask, F::kText, kProcessor1Key},
    {"binning", kBinning, C::kExactlyOneBox, &P::binning, kNoMask, F::kNonZero, kBinningKey},
    {"clearTime", kClearTime, C::kNumber, &P::clearTime, kNoMask, F::kText, kClearTimeKey},
    {"acquireDelayTime", kAcquireDelay, C::kNumber, &P::acquireDelayTime, kNoMask, F::kText,
     kAcquireDelayTimeKey},
    {"setDelayTime", kSetDelay, C::kNumber, &P::setDelayTime, kNoMask, F::kText, kSetDelayTimeKey},
    {"", kInnerDelay, C::kInnerDelay, nullptr, kNoMask, F::kText, kInnerDelayTimeKey},
    {"", kTemperature, C::kTemperature, nullptr, kNoMask, F::kText, kTemperatureKey},
    {"", kHumidity, C::kHumidity, nullptr, kNoMask, F::kText, kHumidityKey},
    {"", kProcessor2, C::kReadBoardVersion, nullptr, kNoMask, F::kText, kProcessor2Key},
    {"expTimeout", kExpWindow, C::kNumber, &P::expTimeout, kNoMask, F::kText, kExpTimeoutKey},
    {"serialNumber", kSerial, C::kSerial, nullptr, kNoMask, F::kNone, kParameterFileKeyCount},
    {"productCode", kProductType, C::kProduct, &P::productCode, kNoMask, F::kText, kProductNoKey},
    {"tubeReadyTime", kTubeReadyTime, C::kNumber, &P::tubeReadyTime, kNoMask, F::kText,
     kTubeReadyTimeKey},
    {"autoClearTime", kInnerRefreshTime, C::kNumber, &P::autoClearTime, kNoMask, F::kText,
     kAutoClearTimeKey},
};

// True for forms whose control shows the slot as text (edits and the trigger list); TextControlOf
// uses it to skip check boxes and rows without a control. The return after the switch covers a
// value outside the listed enumerators.
bool ShowsText(ControlForm form) {
    switch (form) {
        case C::kNumber:
        case C::kVolts:
        case C::kVersion:
        case C::kTriggerList:
        case C::kDate:
        case C::kSerial:
        case C::kProduct:
            return true;
        case C::kBitBox:
        case C::kBitClearBox:
        case C::kNonZeroBox:
        case C::kExactlyOneBox:
        case C::kZeroedByWrite:
        case C::kInnerDelay:
        case C::kTemperature:
        case C::kHumidity:
        case C::kReadBoardVersion:
            return false;
    }
    return false;
}

}  // namespace

// The span views the static array, so it stays valid for the program's whole run.
std::span<const WindowField> WindowFields() {
    return kWindowFields;
}

// The control != 0 test keeps 0 from matching the timeExtra row, which has no control, so 0 always
// gives null. For a status value's row the empty slot is what is passed to FindParameterField.
const ParameterField* FieldOfControl(int control) {
    for (const WindowField& row : kWindowFields) {
        if (row.control == control && control != 0) {
            return FindParameterField(row.slot);
        }
    }
    return nullptr;
}

// Example: every signalFlags row is a check box, so 0 comes back; trigger gives kTrigger through
// its list, and timeYear gives kDate.
int TextControlOf(const ParameterField& field) {
    for (const WindowField& row : kWindowFields) {
        // The slot text is compared by content through string_view, not by pointer.
        if (std::string_view(row.slot) == field.slot && ShowsText(row.form)) {
            return row.control;
        }
    }
    return 0;
}

}  // namespace kelm9d
