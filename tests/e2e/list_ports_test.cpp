// The port listing as --list-ports prints it, and waiting for a port to be
// plugged in.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "batch/list_ports.h"
#include "batch/wait_for_port.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;

// Two ports with different amounts of detail: the first has only a name, device and driver and can
// be read and written; the second has every USB field but leaves accessible unset, which the
// expectations below show as false.
std::vector<SerialPortInfo> TwoPorts() {
    SerialPortInfo uart;
    uart.name = "com2";
    uart.device = "/dev/ttyS1";
    uart.driver = "serial8250";
    uart.accessible = true;
    SerialPortInfo ftdi;
    ftdi.name = "com33";
    ftdi.device = "/dev/ttyUSB0";
    ftdi.byId = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_1-0000:00:04.0-1-if00-port0";
    ftdi.driver = "ftdi_sio";
    ftdi.vid = "0403";
    ftdi.pid = "6001";
    ftdi.manufacturer = "QEMU";
    ftdi.product = "QEMU USB SERIAL";
    ftdi.serial = "1-0000:00:04.0-1";
    return {uart, ftdi};
}

TEST(ListPorts, TextIsOneLinePerPort) {
    // Fields the first port lacks are left out rather than printed empty. The second port's line
    // runs name, device, product with vid:pid, serial, driver, the permission note, and the by-id
    // path last. An empty listing gives an empty string with no newline.
    EXPECT_EQ(PortListingText(TwoPorts()),
              "com2: /dev/ttyS1, driver serial8250\n"
              "com33: /dev/ttyUSB0, QEMU USB SERIAL (0403:6001), serial 1-0000:00:04.0-1, driver "
              "ftdi_sio, no read/write permission, "
              "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_1-0000:00:04.0-1-if00-port0\n");
    EXPECT_EQ(PortListingText({}), "");
}

TEST(ListPorts, JsonIsOneArrayWithNullWhereAValueDoesNotApply) {
    std::vector<SerialPortInfo> ports = TwoPorts();
    // An empty driver must come out as JSON null, not as "".
    ports[0].driver.clear();  // a driver the system does not name
    const std::string line = JsonLine(PortListingJson(ports));
    EXPECT_EQ(line.back(), '\n');
    // The first newline is the last character, so the whole array sits on one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line
    EXPECT_EQ(nlohmann::json::parse(line), nlohmann::json::parse(R"([
        {"name": "com2", "device": "/dev/ttyS1", "by_id": null, "driver": null, "vid": null,
         "pid": null, "manufacturer": null, "product": null, "serial": null,
         "accessible": true},
        {"name": "com33", "device": "/dev/ttyUSB0",
         "by_id": "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_1-0000:00:04.0-1-if00-port0",
         "driver": "ftdi_sio", "vid": "0403", "pid": "6001", "manufacturer": "QEMU",
         "product": "QEMU USB SERIAL", "serial": "1-0000:00:04.0-1", "accessible": false}
    ])"));
    EXPECT_EQ(JsonLine(PortListingJson({})), "[]\n");

    // A device string that is no valid text stays valid JSON: the bad byte
    // becomes U+FFFD, the rest is kept.
    std::vector<SerialPortInfo> odd = TwoPorts();
    // The quotes and the newline must be escaped; 0xff is not valid UTF-8, and if it were written
    // raw the parse below would throw.
    odd[1].product = std::string("FT\"232\"\n\xff");
    const nlohmann::json parsed = nlohmann::json::parse(JsonLine(PortListingJson(odd)));
    EXPECT_EQ(parsed[1]["product"], "FT\"232\"\n\uFFFD");
}

TEST(WaitForPort, ReturnsOnceTheListingHasThePortAndGivesUpAtTheDeadline) {
    int looks = 0;
    // Empty on the first two calls, so WaitForPort has to look at least three times;
    // "usb:0403:6001" can only match the second port's vid:pid.
    const PortLister pluggedOnThirdLook = [&] {
        ++looks;
        return looks < 3 ? std::vector<SerialPortInfo>{} : TwoPorts();
    };
    EXPECT_TRUE(WaitForPort("usb:0403:6001", 10s, pluggedOnThirdLook));
    // Exactly three looks: it stops at the first listing that holds the port.
    EXPECT_EQ(looks, 3);

    looks = 0;
    const PortLister never = [&] {
        ++looks;
        return TwoPorts();
    };
    const auto start = std::chrono::steady_clock::now();
    // com34 is never listed, so the call must give false, and not before the 250 ms have passed.
    EXPECT_FALSE(WaitForPort("com34", 250ms, never));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_GE(looks, 2);                           // looked at once and again at the deadline
    // Even a zero wait looks once, and a port that is already present is found.
    EXPECT_TRUE(WaitForPort("com2", 0ms, never));  // present: no waiting at all
}

}  // namespace
}  // namespace kelm9d
