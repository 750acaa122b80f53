// What `read` reports: every field of the parameter table by the name of its
// record member (the date's three members apart) with its raw slot values
// and, where the window shows the field as text, the text and unit it
// shows; then the serial number, the product and the status values. Built
// from the record, the port's status values and the window's controls after
// the record was shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/report_json.h"
#include "batch/shown_values.h"
#include "params/detector_params.h"
#include "platform/dialog/dialog.h"

namespace kelm9d {

struct ReportedValue {
    std::string name;
    std::vector<std::uint32_t> raw;  // one value; several for a field of several slots
    bool several = false;            // printed as an array even with one element
    std::optional<ShownText> shown;
};

// The status values the port holds beside the record.
struct PortStatusValues {
    float temperatureHundredths = 0.0F;
    std::uint16_t readBoardVersion[3] = {0, 0, 0};
    std::uint16_t innerDelayMeasured = 0;
};

struct ReadReport {
    std::vector<ReportedValue> fields;  // in the order of the parameter block
    std::string serialNumber;
    std::string product;
    std::string date;
    std::vector<ReportedValue> status;  // temperature, readBoardVersion, innerDelay
};

// `window` holds the controls as showing the record left them.
[[nodiscard]] ReadReport CollectReadReport(const DetectorParams& record,
                                           const PortStatusValues& statusValues,
                                           const Dialog& window);

// The temperature and READ-board version alone, as the queries report them.
[[nodiscard]] ReportedValue TemperatureValue(const PortStatusValues& statusValues,
                                             const Dialog& window);
[[nodiscard]] ReportedValue ReadBoardVersionValue(const PortStatusValues& statusValues,
                                                  const Dialog& window);

// `{"raw": ..., "text": ..., "unit": ...}`
[[nodiscard]] Json ReportedValueJson(const ReportedValue& value);
// `{"fields": {...}, "serialNumber": ..., "product": ..., "date": ..., "status": {...}}`
[[nodiscard]] Json ReadReportJson(const ReadReport& report);

// "name: raw (text unit)", one line each.
[[nodiscard]] std::string ReportedValueText(const ReportedValue& value);
[[nodiscard]] std::string ReadReportText(const ReadReport& report);

}  // namespace kelm9d
