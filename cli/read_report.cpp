#include "cli/read_report.h"

#include <cmath>
#include <cstddef>

#include "batch/json_text.h"
#include "params/parameter_fields.h"
#include "ui/control_ids.h"
#include "ui/window_fields.h"

namespace kelm9d {
namespace {

// The unit the window prints after a box: the unnamed text right after it.
std::string UnitAfter(const Dialog& window, int id) {
    const auto& controls = window.Template().controls;
    for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
        if (controls[i].id == id) {
            const ControlTemplate& next = controls[i + 1];
            return next.id == kNoId && next.kind == ControlKind::kStaticText ? next.text : "";
        }
    }
    return "";
}

ShownText ShownIn(const Dialog& window, int id) {
    return ShownText{window.GetText(id), UnitAfter(window, id)};
}

std::string RawJson(const ReportedValue& value) {
    if (!value.several && value.raw.size() == 1) {
        return std::to_string(value.raw.front());
    }
    std::string json = "[";
    for (std::size_t i = 0; i < value.raw.size(); ++i) {
        json += (i == 0 ? "" : ", ") + std::to_string(value.raw[i]);
    }
    return json + "]";
}

std::string RawText(const ReportedValue& value) {
    std::string text;
    for (std::size_t i = 0; i < value.raw.size(); ++i) {
        text += (i == 0 ? "" : " ") + std::to_string(value.raw[i]);
    }
    return text;
}

std::string MembersJson(const std::vector<ReportedValue>& values) {
    std::string json = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        json +=
            (i == 0 ? "" : ", ") + JsonString(values[i].name) + ": " + ReportedValueJson(values[i]);
    }
    return json + "}";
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

std::string ReportedValueJson(const ReportedValue& value) {
    std::string json = "{\"raw\": " + RawJson(value);
    if (value.shown) {
        json += ", \"text\": " + JsonString(value.shown->text);
        if (!value.shown->unit.empty()) {
            json += ", \"unit\": " + JsonString(value.shown->unit);
        }
    }
    return json + "}";
}

std::string ReadReportJson(const ReadReport& report) {
    return "{\"fields\": " + MembersJson(report.fields) +
           ", \"serialNumber\": " + JsonString(report.serialNumber) +
           ", \"product\": " + JsonString(report.product) +
           ", \"date\": " + JsonString(report.date) +
           ", \"status\": " + MembersJson(report.status) + "}";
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
