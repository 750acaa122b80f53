#include "params/field_changes.h"

#include "params/parameter_fields.h"

namespace kelm9d {

std::string FieldChange::Line() const {
    return label + ": " + from + " \u2192 " + (unit.empty() ? to : to + " " + unit);
}

std::vector<FieldChange> FieldChanges(const ParameterBlock& detector,
                                      const ParameterBlock& toWrite) {
    const DetectorParams before = DecodeBlock(detector);
    const DetectorParams after = DecodeBlock(toWrite);
    std::vector<FieldChange> changes;
    for (const ParameterField& field : ParameterFields()) {
        std::vector<std::uint16_t> fromRaw = field.slots(before);
        std::vector<std::uint16_t> toRaw = field.slots(after);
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

}  // namespace kelm9d
