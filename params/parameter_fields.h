// One table of the parameter set's fields: for each, the slots it covers,
// its label, its unit, the parameter-file key, what a file read does to it
// and its shown text. The write preview, the read-back comparison, the
// readable part of a backup, the record side of a file read, the labels and
// units of the window's template and the fields `read` reports all come
// from it, so that no field can be missed in one of them. How the window's
// controls hold the fields is in ui/window_fields.h, whose rows name these.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/detector_params.h"
#include "params/parameter_block.h"

namespace kelm9d {

// What reading the parameter file does to a field of the record.
enum class FileRead : unsigned char {
    kKept,      // left as it stands (the file may still reach it through the window)
    kFromFile,  // set to the integer of its file key
    kCleared,   // set to 0
};

struct ParameterField {
    const char* slot;  // the member of DetectorParams (the first, for the date)
    // As the window labels it, before the colon; the slot name where the
    // window has no label for it.
    const char* label;
    const char* unit;     // "" when none
    const char* fileKey;  // parameter-file key(s), "" when none
    // False for reserved6: a write frame always carries zeros in its place.
    bool sentOnWire;
    // The field's slots, in block order.
    std::vector<std::uint16_t> (*slots)(const DetectorParams&);
    // The text the window shows for it, with the raw value added wherever
    // that text alone would hide a difference (flags, bit fields, a
    // product code that is not ours, a serial number with bytes no text shows).
    std::string (*shownText)(const DetectorParams&);
    FileRead onFileRead;
    // Sets every slot of the field to one value; null for fields a file
    // read keeps.
    void (*fill)(DetectorParams&, std::uint16_t);
    // The unit the window prints beside the field's box where that is not
    // `unit`; null where it is.
    const char* windowUnit = nullptr;
    // One member of DetectorParams for each slot, where the field spans
    // several members (the date): `read` reports each apart. Empty where
    // `slot` names the one member.
    std::span<const char* const> members = {};
};

// What the window prints beside the field's box: "" when nothing.
[[nodiscard]] const char* WindowUnit(const ParameterField& field);

// Every field of the record, in block order; together they cover every slot.
std::span<const ParameterField> ParameterFields();

// The field whose `slot` names it, or null.
const ParameterField* FindParameterField(std::string_view slot);

// "Time Span: 2500 ms": the label, the shown text and the unit.
std::string FieldLine(const ParameterField& field, const DetectorParams& params);

// The printable serial number, with every other byte as \xNN, so that two
// different serial numbers never read the same.
std::string SerialNumberText(const DetectorParams& params);

// The record a block stands for.
DetectorParams DecodeBlock(const ParameterBlock& block);
ParameterBlock EncodeBlock(const DetectorParams& params);

}  // namespace kelm9d
