#include "cli/read_report.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "batch/json_text.h"
#include "ui/control_ids.h"

namespace kelm9d {
namespace {

using Slots = std::array<std::uint16_t, kDetectorParamSlots>;

struct FieldSlots {
    const char* name;
    std::size_t offset;  // in bytes, as offsetof gives it
    std::size_t size;    // in bytes
    int shownIn;         // the control that shows it, or 0
};

#define KELM9D_FIELD(member, control) \
    { #member, offsetof(DetectorParams, member), sizeof(DetectorParams::member), control }

// Every field of the record, in the block's order. The window shows some of
// them in a control of their own: their shown text comes from there.
// (The field table of the write preview will carry the same facts; this
// list is the one place to point at it.)
constexpr std::array<FieldSlots, 44> kFields = {{
    KELM9D_FIELD(cfgType, 0),
    KELM9D_FIELD(productCode, idc::kProductType),
    KELM9D_FIELD(pixelSize, 0),
    KELM9D_FIELD(pixelX, 0),
    KELM9D_FIELD(pixelY, 0),
    KELM9D_FIELD(processor1Version, idc::kProcessor1),
    KELM9D_FIELD(reserved1, 0),
    KELM9D_FIELD(timeYear, 0),
    KELM9D_FIELD(timeMonth, 0),
    KELM9D_FIELD(timeDay, 0),
    KELM9D_FIELD(timeExtra, 0),
    KELM9D_FIELD(reserved2, 0),
    KELM9D_FIELD(reserved3, 0),
    KELM9D_FIELD(frameDelay1, idc::kFrameDelay1),
    KELM9D_FIELD(frameDelay2, idc::kFrameDelay2),
    KELM9D_FIELD(rowDelay1, idc::kRowDelay1),
    KELM9D_FIELD(rowDelay2, idc::kRowDelay2),
    KELM9D_FIELD(integrate, idc::kIntegrate),
    KELM9D_FIELD(reserved4, 0),
    KELM9D_FIELD(reserved5, 0),
    KELM9D_FIELD(binning, 0),
    KELM9D_FIELD(signalFlags, 0),
    KELM9D_FIELD(timeSpan, idc::kTimeSpan),
    KELM9D_FIELD(startCol, 0),
    KELM9D_FIELD(endCol, 0),
    KELM9D_FIELD(vcom, 0),
    KELM9D_FIELD(vt, idc::kVt),
    KELM9D_FIELD(pga, idc::kPga),
    KELM9D_FIELD(reserved6, 0),
    KELM9D_FIELD(tubeReadyTime, idc::kTubeReadyTime),
    KELM9D_FIELD(autoClearTime, idc::kInnerRefreshTime),
    KELM9D_FIELD(reserved7, 0),
    KELM9D_FIELD(trigger, idc::kTrigger),
    KELM9D_FIELD(sensorSel, 0),
    KELM9D_FIELD(sensorSelReset, 0),
    KELM9D_FIELD(gainSel, 0),
    KELM9D_FIELD(acquireDelayTime, idc::kAcquireDelay),
    KELM9D_FIELD(setDelayTime, idc::kSetDelay),
    KELM9D_FIELD(reserved8, 0),
    KELM9D_FIELD(clearTime, idc::kClearTime),
    KELM9D_FIELD(expTimeout, idc::kExpWindow),
    KELM9D_FIELD(reservedBlock, 0),
    KELM9D_FIELD(serialNumber, idc::kSerial),
    KELM9D_FIELD(reservedTail, 0),
}};

#undef KELM9D_FIELD

constexpr bool CoversEverySlotOnce() {
    std::size_t next = 0;
    for (const FieldSlots& field : kFields) {
        if (field.offset != next) {
            return false;
        }
        next += field.size;
    }
    return next == sizeof(DetectorParams);
}
static_assert(CoversEverySlotOnce(), "every slot of the record is reported, in order, once");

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
    const auto slots = std::bit_cast<Slots>(record);
    ReadReport report;
    for (const FieldSlots& field : kFields) {
        ReportedValue value;
        value.name = field.name;
        const std::size_t first = field.offset / sizeof(std::uint16_t);
        const std::size_t count = field.size / sizeof(std::uint16_t);
        value.several = count > 1;
        for (std::size_t k = 0; k < count; ++k) {
            value.raw.push_back(slots[first + k]);
        }
        if (field.shownIn != 0) {
            value.shown = ShownIn(window, field.shownIn);
        }
        report.fields.push_back(std::move(value));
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
