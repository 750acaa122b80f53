#include "cli/read_report.h"

#include <cmath>
#include <cstddef>

#include "params/parameter_fields.h"
#include "ui/control_ids.h"
#include "ui/window_fields.h"

namespace kelm9d {
namespace {

Json RawJson(const ReportedValue& value) {
    if (!value.several && value.raw.size() == 1) {
        return value.raw.front();
    }
    return value.raw;
}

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

}  // namespace

ReadReport CollectReadReport(const DetectorParams& record, const PortStatusValues& statusValues,
                             const Dialog& window) {
    ReadReport report;
    for (const ParameterField& field : ParameterFields()) {
        const std::vector<std::uint16_t> slots = field.slots(record);
        if (field.members.empty()) {
            ReportedValue value{field.slot, {slots.begin(), slots.end()}, slots.size() > 1, {}};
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
    report.status.push_back(TemperatureValue(statusValues, window));
    report.status.push_back(ReadBoardVersionValue(statusValues, window));
    ReportedValue innerDelay{"innerDelay", {statusValues.innerDelayMeasured}, false, {}};
    innerDelay.shown = ShownIn(window, idc::kInnerDelay);
    report.status.push_back(std::move(innerDelay));
    return report;
}

ReportedValue TemperatureValue(const PortStatusValues& statusValues, const Dialog& window) {
    // The detector sends hundredths as a 16-bit number: whole, never negative.
    const auto hundredths =
        static_cast<std::uint32_t>(std::lround(std::fmax(0.0, statusValues.temperatureHundredths)));
    return ReportedValue{"temperature", {hundredths}, false, ShownIn(window, idc::kTemperature)};
}

ReportedValue ReadBoardVersionValue(const PortStatusValues& statusValues, const Dialog& window) {
    return ReportedValue{"readBoardVersion",
                         {statusValues.readBoardVersion[0], statusValues.readBoardVersion[1],
                          statusValues.readBoardVersion[2]},
                         true,
                         ShownIn(window, idc::kProcessor2)};
}

Json ReportedValueJson(const ReportedValue& value) {
    Json json = {{"raw", RawJson(value)}};
    if (value.shown) {
        json.update(ShownTextJson(*value.shown));
    }
    return json;
}

Json ReadReportJson(const ReadReport& report) {
    return {{"fields", MembersJson(report.fields)},
            {"serialNumber", report.serialNumber},
            {"product", report.product},
            {"date", report.date},
            {"status", MembersJson(report.status)}};
}

std::string ReportedValueText(const ReportedValue& value) {
    std::string line = value.name + ": " + RawText(value);
    if (value.shown) {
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
    for (const ReportedValue& value : report.status) {
        text += ReportedValueText(value);
    }
    return text;
}

}  // namespace kelm9d
