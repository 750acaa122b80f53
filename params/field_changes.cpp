/*
 * Finds the fields whose slots differ between two parameter blocks. Both blocks are decoded into
 * records and the field table is walked in its order. The changes are then turned into preview
 * lines or comparison lines. Each change keeps both shown texts and both raw slot lists.
 */
#include "params/field_changes.h"

#include "params/parameter_fields.h"

namespace kelm9d {

namespace {

std::string WithUnit(const std::string& text, const std::string& unit) {
    return unit.empty() ? text : text + " " + unit;
}

}  // namespace

std::string FieldChange::Line() const {
    return label + ": " + from + " \u2192 " + WithUnit(to, unit);
}

std::vector<FieldChange> FieldChanges(const ParameterBlock& from, const ParameterBlock& to) {
    const DetectorParams before = DecodeBlock(from);
    const DetectorParams after = DecodeBlock(to);
    std::vector<FieldChange> changes;
    for (const ParameterField& field : ParameterFields()) {
        std::vector<std::uint16_t> fromRaw = field.slots(before);
        std::vector<std::uint16_t> toRaw = field.slots(after);
        // Compared by raw slots, not shown text; a field the write frame does not carry is skipped
        // however much it differs.
        if (!field.sentOnWire || fromRaw == toRaw) {
            continue;
        }
        changes.push_back({field.slot, field.label, field.shownText(before), field.shownText(after),
                           field.unit, std::move(fromRaw), std::move(toRaw)});
    }
    return changes;
}

std::vector<std::string> ChangeLines(const std::vector<FieldChange>& changes) {
    std::vector<std::string> lines;
    lines.reserve(changes.size());
    for (const FieldChange& change : changes) {
        lines.push_back(change.Line());
    }
    return lines;
}

std::vector<std::string> DifferenceLines(const std::vector<FieldChange>& differences,
                                         Compared compared) {
    const bool written = compared == Compared::kWrittenAndReadBack;
    const char* first = written ? "written " : "backup ";
    const char* second = written ? ", read back " : ", detector ";
    std::vector<std::string> lines;
    lines.reserve(differences.size());
    for (const FieldChange& d : differences) {
        // Unlike Line, where only the new value carries the unit, both sides carry it here.
        lines.push_back(d.label + ": " + first + WithUnit(d.from, d.unit) + second +
                        WithUnit(d.to, d.unit));
    }
    return lines;
}

}  // namespace kelm9d
