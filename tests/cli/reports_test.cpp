// What `read` and `ports` print, from hand-made values.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "cli/port_list_report.h"
#include "cli/read_report.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"

namespace kelm9d {
namespace {

// Every slot holds 1000 plus its index, so a field reported from the wrong
// slot shows at once.
DetectorParams NumberedRecord() {
    std::array<std::uint16_t, kDetectorParamSlots> slots{};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = static_cast<std::uint16_t>(1000 + i);
    }
    return std::bit_cast<DetectorParams>(slots);
}

TEST(ReadReport, EveryFieldByNameFromItsOwnSlots) {
    Dialog window(MainDialogTemplate());
    window.SetText(idc::kVt, "4.80");
    window.SetText(idc::kSerial, "KD1");
    window.SetText(idc::kTemperature, "23.5");
    PortStatusValues status;
    status.temperatureHundredths = 2345.0F;
    status.innerDelayMeasured = 750;
    const ReadReport report = CollectReadReport(NumberedRecord(), status, window);

    ASSERT_EQ(report.fields.size(), 44U);
    const struct {
        std::size_t index;
        const char* name;
        std::vector<std::uint32_t> raw;
    } expected[] = {
        {0, "cfgType", {1000}},
        {5, "processor1Version", {1005, 1006, 1007}},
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

    EXPECT_EQ(ReportedValueText(report.fields[26]), "vt: 1030 (4.80 V)\n");
    EXPECT_EQ(ReportedValueJson(report.fields[26]),
              "{\"raw\": 1030, \"text\": \"4.80\", \"unit\": \"V\"}");
    EXPECT_EQ(ReportedValueJson(report.fields[0]), "{\"raw\": 1000}");  // not shown
    EXPECT_EQ(ReportedValueJson(report.fields[5]), "{\"raw\": [1005, 1006, 1007], \"text\": \"\"}");
    EXPECT_EQ(report.serialNumber, "KD1");
    ASSERT_EQ(report.status.size(), 3U);
    EXPECT_EQ(ReportedValueText(report.status[0]), "temperature: 2345 (23.5 \u2103)\n");
    EXPECT_EQ(ReportedValueJson(report.status[2]).rfind("{\"raw\": 750, ", 0), 0U);
}

TEST(PortListReport, TextAndJsonOfHandMadePorts) {
    SerialPortInfo usb;
    usb.name = "com33";
    usb.device = "/dev/ttyUSB0";
    usb.byId = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
    usb.driver = "ftdi_sio";
    usb.vid = "0403";
    usb.pid = "6001";
    usb.manufacturer = "FTDI";
    usb.product = "FT232R \"USB\" UART";
    usb.serial = "A1";
    usb.accessible = true;
    SerialPortInfo builtIn;
    builtIn.name = "/dev/ttyS4";
    builtIn.device = "/dev/ttyS4";
    builtIn.driver = "serial8250";

    EXPECT_EQ(PortListText({usb, builtIn}),
              "com33  /dev/ttyUSB0  ftdi_sio  0403:6001 FTDI FT232R \"USB\" UART  serial A1  "
              "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0  usable\n"
              "/dev/ttyS4  serial8250  no access for this user\n");
    EXPECT_EQ(PortListText({}), "no serial ports found\n");
    EXPECT_EQ(PortListJson({builtIn}),
              "{\"ports\": [{\"name\": \"/dev/ttyS4\", \"device\": \"/dev/ttyS4\", \"byId\": null, "
              "\"driver\": \"serial8250\", \"vid\": null, \"pid\": null, \"manufacturer\": null, "
              "\"product\": null, \"serial\": null, \"accessible\": false}]}");
    EXPECT_NE(PortListJson({usb}).find("\"product\": \"FT232R \\\"USB\\\" UART\""),
              std::string::npos);
    EXPECT_EQ(PortListJson({}), "{\"ports\": []}");
}

}  // namespace
}  // namespace kelm9d
