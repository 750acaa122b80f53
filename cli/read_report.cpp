/*
 * Builds what `read` reports from the record, the status values and the window's controls, then
 * renders it as JSON or as text. CollectReadReport walks ParameterFields in order: a field without
 * members becomes one value carrying its raw slots and, when a text control shows it, that
 * control's text; a field with members is split into one value per member. The serial number,
 * product and date are then taken from the window, and three status entries are built, each left
 * empty with its own words when the detector did not tell it. The single-value renderers are
 * shared, so a value looks the same alone or inside the full report.
 */
#include "cli/read_report.h"

#include <cmath>
#include <cstddef>

#include "params/parameter_fields.h"
#include "ui/control_ids.h"
#include "ui/window_fields.h"

namespace kelm9d {
namespace {

// One slot gives a bare number; several slots, or a value marked `several` even with one element,
// give an array.
Json RawJson(const ReportedValue& value) {
    if (!value.several && value.raw.size() == 1) {
        return value.raw.front();
    }
    return value.raw;
}

// Raw values are space-separated: a version of 1, 2, 3 prints "1 2 3".
std::string RawText(const ReportedValue& value) {
    std::string text;
    for (std::size_t i = 0; i < value.raw.size(); ++i) {
        text += (i == 0 ? "" : " ") + std::to_string(value.raw[i]);
    }
    return text;
}

Json MembersJson(const std::vector<ReportedValue>& values) {
    Json members = Json::object();
    for (const ReportedValue& value : values) {
        members[value.name] = ReportedValueJson(value);
    }
    return members;
}

// A status value not told becomes JSON null, so its key is still present.
Json StatusJson(const std::vector<StatusValue>& values) {
    Json members = Json::object();
    for (const StatusValue& status : values) {
        members[status.name] = status.value ? ReportedValueJson(*status.value) : Json();
    }
    return members;
}

}  // namespace

ReadReport CollectReadReport(const DetectorParams& record, const PortStatusValues& statusValues,
                             const Dialog& window) {
    ReadReport report;
    for (const ParameterField& field : ParameterFields()) {
        const std::vector<std::uint16_t> slots = field.slots(record);
        if (field.members.empty()) {
            // The key is the field's slot name; `several` is set only for more than one slot,
            // which makes its JSON an array.
            ReportedValue value{field.slot, {slots.begin(), slots.end()}, slots.size() > 1, {}};
            // Only fields with a text control get shown text; 0 means the field has none.
            if (const int control = TextControlOf(field); control != 0) {
                value.shown = ShownIn(window, control);
            }
            report.fields.push_back(std::move(value));
            continue;
        }
        // Each member holds a part of what the window shows: the whole text
        // is reported on its own (the date).
        for (std::size_t k = 0; k < field.members.size() && k < slots.size(); ++k) {
            report.fields.push_back(ReportedValue{field.members[k], {slots[k]}, false, {}});
        }
    }
    report.serialNumber = window.GetText(idc::kSerial);
    report.product = window.GetText(idc::kProductType);
    report.date = window.GetText(idc::kDate);
    // Temperature and version share these words; "no answer" only when they were asked for and not
    // told.
    const std::string_view notTold =
        statusValues.asked ? "no answer" : "not asked (read --status asks)";
    StatusValue temperature{"temperature", std::nullopt, notTold};
    if (statusValues.temperatureHundredths) {
        temperature.value = TemperatureValue(*statusValues.temperatureHundredths, window);
    }
    StatusValue version{"readBoardVersion", std::nullopt, notTold};
    if (statusValues.readBoardVersion) {
        version.value = ReadBoardVersionValue(*statusValues.readBoardVersion, window);
    }
    // The inner delay has its own words because it arrives unasked, whether or not --status was
    // given.
    StatusValue innerDelay{"innerDelay", std::nullopt, "none sent"};
    if (statusValues.innerDelayMeasured) {
        // The box's unit, not its text: the box falls back to the set delay
        // when none came.
        const std::uint16_t measured = *statusValues.innerDelayMeasured;
        innerDelay.value = ReportedValue{
            "innerDelay",
            {measured},
            false,
            ShownText{std::to_string(measured), ShownIn(window, idc::kInnerDelay).unit}};
    }
    report.status = {std::move(temperature), std::move(version), std::move(innerDelay)};
    return report;
}

ReportedValue TemperatureValue(float hundredths, const Dialog& window) {
    // The detector sends hundredths as a 16-bit number: whole, never negative.
    const auto whole = static_cast<std::uint32_t>(std::lround(std::fmax(0.0, hundredths)));
    return ReportedValue{"temperature", {whole}, false, ShownIn(window, idc::kTemperature)};
}

ReportedValue ReadBoardVersionValue(const ReadBoardVersion& version, const Dialog& window) {
    // `several` is true so the version is always a three-element array.
    return ReportedValue{"readBoardVersion",
                         {version.major, version.minor, version.patch},
                         true,
                         ShownIn(window, idc::kProcessor2)};
}

Json ReportedValueJson(const ReportedValue& value) {
    Json json = {{"raw", RawJson(value)}};
    if (value.shown) {
        // Merges the shown text and unit keys beside "raw".
        json.update(ShownTextJson(*value.shown));
    }
    return json;
}

Json ReadReportJson(const ReadReport& report) {
    return {{"fields", MembersJson(report.fields)},
            {"serialNumber", report.serialNumber},
            {"product", report.product},
            {"date", report.date},
            {"status", StatusJson(report.status)}};
}

std::string ReportedValueText(const ReportedValue& value) {
    std::string line = value.name + ": " + RawText(value);
    if (value.shown) {
        // The space before the unit appears only when there is one: text "12" with unit "ms" gives
        // "(12 ms)", with no unit "(12)".
        line += " (" + value.shown->text + (value.shown->unit.empty() ? "" : " ") +
                value.shown->unit + ")";
    }
    return line + "\n";
}

std::string ReadReportText(const ReadReport& report) {
    std::string text;
    for (const ReportedValue& value : report.fields) {
        text += ReportedValueText(value);
    }
    text += "serial number: " + report.serialNumber + "\n";
    text += "product: " + report.product + "\n";
    text += "date: " + report.date + "\n";
    for (const StatusValue& status : report.status) {
        // A status value not told prints its own absent words in place of a value.
        text += status.value ? ReportedValueText(*status.value)
                             : status.name + ": " + std::string(status.absent) + "\n";
    }
    return text;
}

}  // namespace kelm9d
