/*
 * Describes every field of the detector's parameter record in one table: its member name, label,
 * unit, whether the write frame carries it, how to read its slots, how to show it as text and how
 * a file read treats it. Callers walk ParameterFields or look one field up with
 * FindParameterField. DecodeBlock and EncodeBlock convert between a bare parameter block and the
 * record. The decode works by placing the block inside an otherwise zeroed frame.
 */
#include "params/parameter_fields.h"

#include <array>
#include <cstdio>
#include <type_traits>

#include "params/conversions.h"

namespace kelm9d {
namespace {

using Params = DetectorParams;

// One member's slots as a vector: a single uint16_t member gives one slot, and an array member
// gives all its elements in order.
template <auto Member>
std::vector<std::uint16_t> SlotsOf(const Params& p) {
    const auto& value = p.*Member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::uint16_t>) {
        return {value};
    } else {
        return {value.begin(), value.end()};
    }
}

// Sets every slot of a member to one value; the table gives it only to fields that a file read
// fills or clears.
template <auto Member>
void FillSlots(Params& p, std::uint16_t value) {
    auto& slots = p.*Member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slots)>, std::uint16_t>) {
        slots = value;
    } else {
        slots.fill(value);
    }
}

// Masked to 16 bits and zero padded to four digits, so 0xAB shows as "0x00AB"; the six characters
// and the terminator fit the buffer.
std::string Hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFU);
    return text;
}

// Only for members that are a single number, since std::to_string takes no array.
template <auto Member>
std::string Decimal(const Params& p) {
    return std::to_string(p.*Member);
}

// Fields without a meaning we know: their slots in hex.
template <auto Member>
std::string HexSlots(const Params& p) {
    // Slots are joined by single spaces: {0x1, 0xFFFF} gives "0x0001 0xFFFF", and no slots give an
    // empty text.
    std::string text;
    for (const std::uint16_t slot : SlotsOf<Member>(p)) {
        text += (text.empty() ? "" : " ") + Hex16(slot);
    }
    return text;
}

// The date's three members as one field's slots, year first, so a change in any of them is
// reported as one change.
std::vector<std::uint16_t> DateSlots(const Params& p) {
    return {p.timeYear, p.timeMonth, p.timeDay};
}

std::string DateText(const Params& p) {
    return FormatDate(p.timeYear, p.timeMonth, p.timeDay);
}

std::string ProductText(const Params& p) {
    const std::string name = ProductTypeText(p.productCode);
    // The raw code is appended only when it is not kKelm9dProductCode, so another product still
    // shows which number it had.
    return p.productCode == kKelm9dProductCode ? name
                                               : name + " (" + std::to_string(p.productCode) + ")";
}

// The first three slots of processor1Version, in order.
std::string VersionText(const Params& p) {
    return FormatVersion(p.processor1Version[0], p.processor1Version[1], p.processor1Version[2]);
}

std::string VtText(const Params& p) {
    // Two codes can show the same volts: the code tells them apart.
    return VtCodeToText(p.vt) + " V (code " + std::to_string(p.vt) + ")";
}

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

// The on/off reading followed by the raw slot, as "on (N)".
std::string BinningText(const Params& p) {
    return OnOff(BinningChecked(p.binning)) + " (" + std::to_string(p.binning) + ")";
}

// The first unpacked flag gives Auto Clear and the second gives High or Low Valid; the raw slot
// follows in hex.
std::string SignalFlagsText(const Params& p) {
    const SignalFlags flags = UnpackSignalFlags(p.signalFlags);
    return std::string("Auto Clear ") + OnOff(flags[0]) + ", " +
           (flags[1] ? "High Valid" : "Low Valid") + " (" + Hex16(p.signalFlags) + ")";
}

std::string TriggerText(const Params& p) {
    static constexpr std::array<const char*, 4> kModes = {"Outer", "Inner", "Software", "PREP"};
    // A negative index means the slot matches no mode, and the raw value is shown instead, as
    // "none (N)".
    const int index = TriggerSelectionForSlot(p.trigger);
    return index >= 0 ? kModes[static_cast<std::size_t>(index)]
                      : "none (" + std::to_string(p.trigger) + ")";
}

std::string SensorText(const Params& p) {
    const SensorSelect s = UnpackSensorSelect(p.sensorSel, 0);
    std::string text;
    // The set sensors are listed in the order I, II, III, joined by commas; when none is set the
    // text is "none".
    for (const auto& [on, name] : {std::pair{s.one, "I"}, {s.two, "II"}, {s.three, "III"}}) {
        if (on) {
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
    }
    return (text.empty() ? "none" : text) + " (" + std::to_string(p.sensorSel) + ")";
}

std::string SensorResetText(const Params& p) {
    // Any nonzero slot counts as on.
    return OnOff(p.sensorSelReset != 0) + " (" + std::to_string(p.sensorSelReset) + ")";
}

std::string GainText(const Params& p) {
    const GainSelect gains = UnpackGainSelect(p.gainSel);
    std::string text;
    // The indexes of the set gains, counted from 0: gains 0 and 2 set give "0, 2", followed by the
    // raw slot in hex.
    for (std::size_t k = 0; k < gains.size(); ++k) {
        if (gains[k]) {
            text += (text.empty() ? "" : ", ") + std::to_string(k);
        }
    }
    return (text.empty() ? "none" : text) + " (" + Hex16(p.gainSel) + ")";
}

std::string SerialText(const Params& p) {
    return SerialNumberText(p);
}

// The date is one field of three members.
constexpr const char* kDateMembers[] = {"timeYear", "timeMonth", "timeDay"};

// Units the window prints beside a box but the preview leaves out: VT's
// shown text already carries its volts, and FGA's box has "ms" beside it.
constexpr const char* kVtBoxUnit = "V";
constexpr const char* kPgaBoxUnit = "ms";

// Short names that let each row read as sent or not, and as kept, filled or cleared by a file
// read.
constexpr bool kSent = true;
constexpr FileRead kKeptByFile = FileRead::kKept;
constexpr FileRead kFromFile = FileRead::kFromFile;
constexpr FileRead kClearedByFile = FileRead::kCleared;

// Each row gives the member, label, unit, a text of upper-case names, the sent flag, the slot
// reader, the text maker, the file treatment and the fill. Every row kept by a file read has a
// null fill, and every other row has one. Only reserved6 is marked as not sent. VT and FGA add the
// unit their box shows, and the date adds its three member names.
const ParameterField kFields[] = {
    {"cfgType", "cfgType", "", "CFG_TYPE", kSent, SlotsOf<&Params::cfgType>,
     Decimal<&Params::cfgType>, kFromFile, FillSlots<&Params::cfgType>},
    {"productCode", "Product type", "", "", kSent, SlotsOf<&Params::productCode>, ProductText,
     kKeptByFile, nullptr},
    {"pixelSize", "pixelSize", "", "PIXEL_SIZE", kSent, SlotsOf<&Params::pixelSize>,
     Decimal<&Params::pixelSize>, kFromFile, FillSlots<&Params::pixelSize>},
    {"pixelX", "pixelX", "", "PIXEL_X", kSent, SlotsOf<&Params::pixelX>, Decimal<&Params::pixelX>,
     kFromFile, FillSlots<&Params::pixelX>},
    {"pixelY", "pixelY", "", "PIXEL_Y", kSent, SlotsOf<&Params::pixelY>, Decimal<&Params::pixelY>,
     kFromFile, FillSlots<&Params::pixelY>},
    {"processor1Version", "Processor 1", "", "PROCESSOR1", kSent,
     SlotsOf<&Params::processor1Version>, VersionText, kKeptByFile, nullptr},
    {"reserved1", "reserved1", "", "", kSent, SlotsOf<&Params::reserved1>,
     HexSlots<&Params::reserved1>, kClearedByFile, FillSlots<&Params::reserved1>},
    {"timeYear", "Date", "", "TIME_YEAR TIME_MONTH TIME_DAY", kSent, DateSlots, DateText,
     kKeptByFile, nullptr, nullptr, kDateMembers},
    {"timeExtra", "timeExtra", "", "", kSent, SlotsOf<&Params::timeExtra>,
     HexSlots<&Params::timeExtra>, kClearedByFile, FillSlots<&Params::timeExtra>},
    {"reserved2", "reserved2", "", "", kSent, SlotsOf<&Params::reserved2>,
     HexSlots<&Params::reserved2>, kClearedByFile, FillSlots<&Params::reserved2>},
    {"reserved3", "reserved3", "", "", kSent, SlotsOf<&Params::reserved3>,
     HexSlots<&Params::reserved3>, kClearedByFile, FillSlots<&Params::reserved3>},
    {"frameDelay1", "Frame Delay1", "", "FRAME_DELAY1", kSent, SlotsOf<&Params::frameDelay1>,
     Decimal<&Params::frameDelay1>, kKeptByFile, nullptr},
    {"frameDelay2", "Frame Delay2", "", "FRAME_DELAY2", kSent, SlotsOf<&Params::frameDelay2>,
     Decimal<&Params::frameDelay2>, kKeptByFile, nullptr},
    {"rowDelay1", "Row Delay1", "", "ROW_DELAY1", kSent, SlotsOf<&Params::rowDelay1>,
     Decimal<&Params::rowDelay1>, kKeptByFile, nullptr},
    {"rowDelay2", "Row Delay2", "", "ROW_DELAY2", kSent, SlotsOf<&Params::rowDelay2>,
     Decimal<&Params::rowDelay2>, kKeptByFile, nullptr},
    {"integrate", "Integrate", "\u03bcs", "INTEGRATE", kSent, SlotsOf<&Params::integrate>,
     Decimal<&Params::integrate>, kKeptByFile, nullptr},
    {"reserved4", "reserved4", "", "", kSent, SlotsOf<&Params::reserved4>,
     HexSlots<&Params::reserved4>, kClearedByFile, FillSlots<&Params::reserved4>},
    {"reserved5", "reserved5", "", "", kSent, SlotsOf<&Params::reserved5>,
     HexSlots<&Params::reserved5>, kClearedByFile, FillSlots<&Params::reserved5>},
    {"binning", "Binning", "", "BINNING", kSent, SlotsOf<&Params::binning>, BinningText,
     kKeptByFile, nullptr},
    {"signalFlags", "Auto Clear / RAD signal", "", "AUTO_CLEAR RAD_ENABLE_SIGNAL", kSent,
     SlotsOf<&Params::signalFlags>, SignalFlagsText, kKeptByFile, nullptr},
    {"timeSpan", "Time Span", "ms", "TIME_SPAN", kSent, SlotsOf<&Params::timeSpan>,
     Decimal<&Params::timeSpan>, kKeptByFile, nullptr},
    {"startCol", "startCol", "", "START_COL", kSent, SlotsOf<&Params::startCol>,
     Decimal<&Params::startCol>, kFromFile, FillSlots<&Params::startCol>},
    {"endCol", "endCol", "", "END_COL", kSent, SlotsOf<&Params::endCol>, Decimal<&Params::endCol>,
     kFromFile, FillSlots<&Params::endCol>},
    {"vcom", "vcom", "", "VCOM", kSent, SlotsOf<&Params::vcom>, Decimal<&Params::vcom>, kFromFile,
     FillSlots<&Params::vcom>},
    {"vt", "VT", "", "VT", kSent, SlotsOf<&Params::vt>, VtText, kKeptByFile, nullptr, kVtBoxUnit},
    {"pga", "FGA", "", "PGA", kSent, SlotsOf<&Params::pga>, Decimal<&Params::pga>, kKeptByFile,
     nullptr, kPgaBoxUnit},
    {"reserved6", "reserved6", "", "", !kSent, SlotsOf<&Params::reserved6>,
     HexSlots<&Params::reserved6>, kClearedByFile, FillSlots<&Params::reserved6>},
    {"tubeReadyTime", "Tube Ready Time", "ms", "TUBE_READY_TIME", kSent,
     SlotsOf<&Params::tubeReadyTime>, Decimal<&Params::tubeReadyTime>, kKeptByFile, nullptr},
    {"autoClearTime", "Inner refresh time", "ms", "AUTO_CLEAR_TIME", kSent,
     SlotsOf<&Params::autoClearTime>, Decimal<&Params::autoClearTime>, kFromFile,
     FillSlots<&Params::autoClearTime>},
    {"reserved7", "reserved7", "", "", kSent, SlotsOf<&Params::reserved7>,
     HexSlots<&Params::reserved7>, kClearedByFile, FillSlots<&Params::reserved7>},
    {"trigger", "Trigger", "", "TRIGGER", kSent, SlotsOf<&Params::trigger>, TriggerText,
     kClearedByFile, FillSlots<&Params::trigger>},
    {"sensorSel", "Sensor", "", "SENSOR_SEL_1 SENSOR_SEL_2 SENSOR_SEL_3", kSent,
     SlotsOf<&Params::sensorSel>, SensorText, kKeptByFile, nullptr},
    {"sensorSelReset", "Sensor Reset", "", "SENSOR_SEL_RESET", kSent,
     SlotsOf<&Params::sensorSelReset>, SensorResetText, kKeptByFile, nullptr},
    {"gainSel", "Gain", "", "GAIN_SEL_0 GAIN_SEL_1 GAIN_SEL_2 GAIN_SEL_3", kSent,
     SlotsOf<&Params::gainSel>, GainText, kKeptByFile, nullptr},
    {"acquireDelayTime", "Acquire Delay", "ms", "ACQUIRE_DELAY_TIME", kSent,
     SlotsOf<&Params::acquireDelayTime>, Decimal<&Params::acquireDelayTime>, kKeptByFile, nullptr},
    {"setDelayTime", "Set Delay", "ms", "SET_DELAY_TIME", kSent, SlotsOf<&Params::setDelayTime>,
     Decimal<&Params::setDelayTime>, kKeptByFile, nullptr},
    {"reserved8", "reserved8", "", "", kSent, SlotsOf<&Params::reserved8>,
     HexSlots<&Params::reserved8>, kClearedByFile, FillSlots<&Params::reserved8>},
    {"clearTime", "Clear Time", "ms", "CLEAR_TIME", kSent, SlotsOf<&Params::clearTime>,
     Decimal<&Params::clearTime>, kKeptByFile, nullptr},
    {"expTimeout", "EXP Window", "ms", "EXP_TIMEOUT", kSent, SlotsOf<&Params::expTimeout>,
     Decimal<&Params::expTimeout>, kKeptByFile, nullptr},
    {"reservedBlock", "reservedBlock", "", "", kSent, SlotsOf<&Params::reservedBlock>,
     HexSlots<&Params::reservedBlock>, kClearedByFile, FillSlots<&Params::reservedBlock>},
    {"serialNumber", "SN", "", "", kSent, SlotsOf<&Params::serialNumber>, SerialText, kKeptByFile,
     nullptr},
    {"reservedTail", "reservedTail", "", "", kSent, SlotsOf<&Params::reservedTail>,
     HexSlots<&Params::reservedTail>, kClearedByFile, FillSlots<&Params::reservedTail>},
};

// Every row gives a unit string, "" when there is none, so the pointer is never null here.
std::string WithUnit(const std::string& text, const char* unit) {
    return *unit == '\0' ? text : text + " " + unit;
}

}  // namespace

std::span<const ParameterField> ParameterFields() {
    // The table in row order, for callers to walk.
    return kFields;
}

const ParameterField* FindParameterField(std::string_view slot) {
    // Linear search by member name: the date is found only as "timeYear", and an unknown name
    // gives nullptr.
    for (const ParameterField& field : kFields) {
        if (slot == field.slot) {
            return &field;
        }
    }
    return nullptr;
}

const char* WindowUnit(const ParameterField& field) {
    // The box's unit where a row sets one, else the field's own: VT gives "V", FGA gives "ms", and
    // Time Span gives its own "ms".
    return field.windowUnit != nullptr ? field.windowUnit : field.unit;
}

std::string FieldLine(const ParameterField& field, const DetectorParams& params) {
    // The label, the shown text and the field's unit, as "Time Span: 1800 ms"; VT has no unit and
    // shows its volts through its text.
    return std::string(field.label) + ": " + WithUnit(field.shownText(params), field.unit);
}

std::string SerialNumberText(const DetectorParams& params) {
    std::string text;
    for (const std::uint16_t slot : params.serialNumber) {
        // Only each slot's low byte is read. Printable ASCII stays as it is; anything else, and
        // the backslash too, becomes \xNN, so every backslash in the text starts an escape.
        const unsigned byte = slot & 0xFFU;
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text.push_back(static_cast<char>(byte));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    // Trailing zero bytes are padding, not part of the number.
    while (text.size() >= 4 && text.compare(text.size() - 4, 4, "\\x00") == 0) {
        // Since a literal backslash is always escaped, a trailing "\x00" can only stand for a zero
        // byte: slots 'A', 'B', 0, 0 give "AB".
        text.resize(text.size() - 4);
    }
    return text;
}

DetectorParams DecodeBlock(const ParameterBlock& block) {
    // The block sits at its offset inside a zeroed frame of the least length the decoder takes, so
    // every other byte of the frame reads as zero.
    std::array<std::uint8_t, kParameterFrameMinBytes> frame{};
    std::copy(block.begin(), block.end(), frame.begin() + kParameterBlockFrameOffset);
    DetectorParams params;
    DecodeParameterBlock(frame, params);
    return params;
}

ParameterBlock EncodeBlock(const DetectorParams& params) {
    // Value-initialised, so the block starts as all zeros before EncodeParameterBlock writes it.
    ParameterBlock block{};
    EncodeParameterBlock(params, block);
    return block;
}

}  // namespace kelm9d
