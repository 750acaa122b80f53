// The fields that differ between two parameter sets, as values: what a write
// changes (the preview a person reads, the changes a script reads from
// --dry-run or a write's JSON) and what a comparison found (a write's
// read-back, a backup against the detector).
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

// The fields whose slots differ from `from` to `to`, in block order: what a
// write of `to` changes in a detector that holds `from`, or what differs
// between a set written and the set read back. Fields the write frame does
// not carry (block bytes 50, 51, 75 and 77) are left out: the frame carries
// zeros there whatever the detector holds.
[[nodiscard]] std::vector<FieldChange> FieldChanges(const ParameterBlock& from,
                                                    const ParameterBlock& to);

// Their preview lines.
[[nodiscard]] std::vector<std::string> ChangeLines(const std::vector<FieldChange>& changes);

// The two sets a comparison holds side by side, as its lines name them.
enum class Compared {
    kWrittenAndReadBack,  // "Time Span: written 1800 ms, read back 2500 ms"
    kBackupAndDetector,   // "Time Span: backup 1800 ms, detector 2500 ms"
};

// One line per difference (`from` is the first side, `to` the second).
[[nodiscard]] std::vector<std::string> DifferenceLines(const std::vector<FieldChange>& differences,
                                                       Compared compared);

}  // namespace kelm9d
