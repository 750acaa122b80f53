// What `read` reports: every field of the parameter table by the name of its
// record member (the date's three members apart) with its raw slot values
// and, where the window shows the field as text, the text and unit it
// shows; then the serial number, the product and the status values, each
// only when the detector told it on this run. Built from the record, the
// status values and the window's controls after the record was shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/report_json.h"
#include "batch/shown_values.h"
#include "link/frames.h"
#include "params/detector_params.h"
#include "platform/dialog/dialog.h"

namespace kelm9d {

struct ReportedValue {
    std::string name;
    std::vector<std::uint32_t> raw;  // one value; several for a field of several slots
    bool several = false;            // printed as an array even with one element
    std::optional<ShownText> shown;
};

// The status values beside the record. nullopt: the detector was not asked
// (the temperature, the READ-board version) or sent none (the inner delay,
// which it sends unasked); a value never told is never made up.
struct PortStatusValues {
    bool asked = false;  // the temperature and READ-board version were asked for
    std::optional<float> temperatureHundredths;
    std::optional<ReadBoardVersion> readBoardVersion;
    std::optional<std::uint16_t> innerDelayMeasured;
};

struct StatusValue {
    std::string name;
    std::optional<ReportedValue> value;  // nullopt: not told
    std::string_view absent;             // the text's words for a value not told
};

struct ReadReport {
    std::vector<ReportedValue> fields;  // in the order of the parameter block
    std::string serialNumber;
    std::string product;
    std::string date;
    std::vector<StatusValue> status;  // temperature, readBoardVersion, innerDelay
};

// `window` holds the controls as showing the record left them.
[[nodiscard]] ReadReport CollectReadReport(const DetectorParams& record,
                                           const PortStatusValues& statusValues,
                                           const Dialog& window);

// The temperature and READ-board version alone, as the queries report them.
[[nodiscard]] ReportedValue TemperatureValue(float hundredths, const Dialog& window);
[[nodiscard]] ReportedValue ReadBoardVersionValue(const ReadBoardVersion& version,
                                                  const Dialog& window);

// `{"raw": ..., "text": ..., "unit": ...}`
[[nodiscard]] Json ReportedValueJson(const ReportedValue& value);
// `{"fields": {...}, "serialNumber": ..., "product": ..., "date": ..., "status": {...}}`;
// a status value not told is null.
[[nodiscard]] Json ReadReportJson(const ReadReport& report);

// "name: raw (text unit)", one line each; "name: not asked" for a status
// value not told.
[[nodiscard]] std::string ReportedValueText(const ReportedValue& value);
[[nodiscard]] std::string ReadReportText(const ReadReport& report);

}  // namespace kelm9d
