// What `read` and `ports` print, from hand-made values.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "cli/read_report.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"

namespace kelm9d {
namespace {

// Every slot holds 1000 plus its index, so a field reported from the wrong
// slot shows at once.
DetectorParams NumberedRecord() {
    // One uint16 per slot. bit_cast then reads them as a DetectorParams, which requires the two to
    // be the same size and trivially copyable.
    std::array<std::uint16_t, kDetectorParamSlots> slots{};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = static_cast<std::uint16_t>(1000 + i);
    }
    return std::bit_cast<DetectorParams>(slots);
}

TEST(ReadReport, EveryFieldByNameFromItsOwnSlots) {
    // The window supplies the text forms: vt's "4.80" and the serial number "KD1" come from it,
    // not from the record.
    Dialog window(MainDialogTemplate());
    window.SetText(idc::kVt, "4.80");
    window.SetText(idc::kSerial, "KD1");
    const ReadReport report = CollectReadReport(NumberedRecord(), {}, window);

    // Some fields span several slots, so a field's index differs from its slot. processor1Version
    // takes slots 5 to 7, so timeYear, field 7, reads slot 9, which holds 1009.
    ASSERT_EQ(report.fields.size(), 44U);
    const struct {
        std::size_t index;
        const char* name;
        std::vector<std::uint32_t> raw;
    } expected[] = {
        {0, "cfgType", {1000}},
        {5, "processor1Version", {1005, 1006, 1007}},
        {7, "timeYear", {1009}},
        {8, "timeMonth", {1010}},
        {9, "timeDay", {1011}},
        {10, "timeExtra", {1012, 1013, 1014}},
        {22, "timeSpan", {1026}},
        {26, "vt", {1030}},
        {40, "expTimeout", {1044}},
        {42,
         "serialNumber",
         {1077, 1078, 1079, 1080, 1081, 1082, 1083, 1084, 1085, 1086, 1087, 1088, 1089}},
        {43, "reservedTail", {1090}},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(report.fields[e.index].name, e.name);
        EXPECT_EQ(report.fields[e.index].raw, e.raw) << e.name;
    }
    EXPECT_EQ(report.fields[41].raw.size(), 32U);  // reservedBlock

    // The text gives the raw value, then the window's text with its unit in parentheses.
    EXPECT_EQ(ReportedValueText(report.fields[26]), "vt: 1030 (4.80 V)\n");
    const struct {
        std::size_t index;
        const char* json;
    } values[] = {
        {26, R"({"raw":1030,"text":"4.80","unit":"V"})"},
        {0, R"({"raw":1000})"},  // not shown
        {8, R"({"raw":1010})"},  // the date is apart
        {5, R"({"raw":[1005,1006,1007],"text":""})"},
    };
    // A field with no text gives only raw, and a field of several slots gives raw as an array.
    for (const auto& v : values) {
        EXPECT_EQ(ReportedValueJson(report.fields[v.index]), Json::parse(v.json)) << v.index;
    }
    EXPECT_EQ(report.serialNumber, "KD1");
}

// A status value the detector was not asked for, or did not send, is null,
// never the 0 the port starts with; one it told is reported as told.
TEST(ReadReport, StatusValuesOnlyAsTold) {
    Dialog window(MainDialogTemplate());
    window.SetText(idc::kTemperature, "23.5");
    window.SetText(idc::kProcessor2, "1.2.5");
    PortStatusValues told;
    told.asked = true;
    // Reported raw as 2345, with the text 23.5 taken from the window rather than computed.
    told.temperatureHundredths = 2345.0F;
    told.readBoardVersion = ReadBoardVersion{1, 2, 5};
    told.innerDelayMeasured = 750;
    const struct {
        const char* what;
        PortStatusValues values;
        const char* json;
        const char* text;
    } cases[] = {
        {"nothing asked, nothing sent",
         {},
         R"({"temperature":null,"readBoardVersion":null,"innerDelay":null})",
         "temperature: not asked (read --status asks)\n"
         "readBoardVersion: not asked (read --status asks)\n"
         "innerDelay: none sent\n"},
        {"asked, and the detector fell silent",
         {true, std::nullopt, std::nullopt, std::nullopt},
         R"({"temperature":null,"readBoardVersion":null,"innerDelay":null})",
         "temperature: no answer\n"
         "readBoardVersion: no answer\n"
         "innerDelay: none sent\n"},
        {"asked and sent", told,
         R"({"temperature":{"raw":2345,"text":"23.5","unit":"\u2103"},
             "readBoardVersion":{"raw":[1,2,5],"text":"1.2.5"},
             "innerDelay":{"raw":750,"text":"750","unit":"ms"}})",
         "temperature: 2345 (23.5 \u2103)\n"
         "readBoardVersion: 1 2 5 (1.2.5)\n"
         "innerDelay: 750 (750 ms)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses the same record and window; only the status values differ, so only the
        // status part of the report changes.
        const ReadReport report = CollectReadReport(NumberedRecord(), c.values, window);
        EXPECT_EQ(ReadReportJson(report)["status"], Json::parse(c.json));
        const std::string text = ReadReportText(report);
        // ends_with: the status lines come last in the text report.
        EXPECT_TRUE(text.ends_with(c.text)) << text;
    }
}

}  // namespace
}  // namespace kelm9d
