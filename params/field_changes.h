// The fields a write changes, as values: what the preview shows a person
// and what a script reads from --dry-run or a write's JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/parameter_block.h"

namespace kelm9d {

struct FieldChange {
    std::string field;                   // the record member, e.g. "timeSpan"
    std::string label;                   // as the window labels it, e.g. "Time Span"
    std::string from;                    // the shown text before
    std::string to;                      // and after
    std::string unit;                    // "" when none
    std::vector<std::uint16_t> fromRaw;  // the field's slots before
    std::vector<std::uint16_t> toRaw;    // and after
    // "Time Span: 2500 → 1800 ms", as the preview lists it.
    [[nodiscard]] std::string Line() const;
};

// The fields a write of `toWrite` would change in a detector that holds
// `detector`, in block order. Fields the write frame does not carry are
// left out.
[[nodiscard]] std::vector<FieldChange> FieldChanges(const ParameterBlock& detector,
                                                    const ParameterBlock& toWrite);

// Their preview lines.
[[nodiscard]] std::vector<std::string> ChangeLines(const std::vector<FieldChange>& changes);

}  // namespace kelm9d
