// Choosing a port by what is plugged in: usb: names against a listing, and
// the one-line description of a port.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_choice.h"
#include "platform/serial/port_description.h"
#include "platform/serial/port_names.h"
#include "tests/serial/test_support.h"

namespace kelm9d {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// Builds a listed USB port that is readable and writable. The driver is always ftdi_sio, even for
// the 10c4 entry below, and the serial may be absent.
SerialPortInfo Usb(std::string name, std::string device, std::string vid, std::string pid,
                   std::optional<std::string> serial) {
    SerialPortInfo port;
    port.name = std::move(name);
    port.device = std::move(device);
    port.driver = "ftdi_sio";
    port.vid = std::move(vid);
    port.pid = std::move(pid);
    port.serial = std::move(serial);
    port.accessible = true;
    return port;
}

// Two FTDI adapters of the same kind, a CP210x, and an on-board UART.
std::vector<SerialPortInfo> Machine() {
    SerialPortInfo uart;
    uart.name = "com1";
    uart.device = "/dev/ttyS0";
    uart.driver = "serial8250";
    uart.accessible = true;
    // Vid and pid are stored as lower-case four-digit hex. com33 and com34 share vid and pid and
    // differ only in serial; com35 has no serial.
    return {uart, Usb("com33", "/dev/ttyUSB0", "0403", "6001", "A50285BI"),
            Usb("com34", "/dev/ttyUSB1", "0403", "6001", "FT9XQ2"),
            Usb("com35", "/dev/ttyUSB2", "10c4", "ea60", std::nullopt)};
}

TEST(PortChoice, UsbNamesFindTheOneMatchingPortOrSayWhyNot) {
    // KELM9D_PORT_DIR is unset for the test, so no port folder takes part.
    const ScopedEnv noFolder(kPortDirVariable, std::nullopt);
    struct Case {
        const char* name;
        PortChoice::Kind kind;
        const char* deviceOrProblem;
    };
    using K = PortChoice::Kind;
    const Case cases[] = {
        {"usb:10c4:ea60", K::kDevice, "/dev/ttyUSB2"},
        {"USB:10C4:EA60", K::kDevice, "/dev/ttyUSB2"},  // hex in either case
        {"usb:403:6001:FT9XQ2", K::kDevice, "/dev/ttyUSB1"},
        {"usb:0403:6001:A50285BI", K::kDevice, "/dev/ttyUSB0"},
        {"usb:0403:6001", K::kAmbiguous,
         "usb:0403:6001: 2 USB serial ports match (com33, com34); add the serial number: "
         "usb:VVVV:PPPP:SERIAL"},
        {"usb:0403:6001:a50285bi", K::kNoMatch,
         "usb:0403:6001:a50285bi: no USB serial port matches"},
        {"usb:0403:6015", K::kNoMatch, "usb:0403:6015: no USB serial port matches"},
        {"usb:0403", K::kMalformed,
         "usb:0403: not a USB port name (usb:VVVV:PPPP or usb:VVVV:PPPP:SERIAL)"},
        {"usb:04030:6001", K::kMalformed,
         "usb:04030:6001: not a USB port name (usb:VVVV:PPPP or usb:VVVV:PPPP:SERIAL)"},
        {"usb:0403:60g1", K::kMalformed,
         "usb:0403:60g1: not a USB port name (usb:VVVV:PPPP or usb:VVVV:PPPP:SERIAL)"},
        {"usb:0403:6001:", K::kMalformed,
         "usb:0403:6001:: not a USB port name (usb:VVVV:PPPP or usb:VVVV:PPPP:SERIAL)"},
        {"usb::6001", K::kMalformed,
         "usb::6001: not a USB port name (usb:VVVV:PPPP or usb:VVVV:PPPP:SERIAL)"},
        // Other names do not consult the listing.
        {"com40", K::kDevice, "/dev/ttyUSB7"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", K::kDevice,
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"ttyUSB0", K::kNoMatch, "ttyUSB0: no such port"},
        {"rfc2217://[fd00::5]:7001", K::kDevice, "rfc2217://[fd00::5]:7001"},
        {"rfc2217://det-server", K::kNoMatch, "rfc2217://det-server: no such port"},
    };
    const std::vector<SerialPortInfo> ports = Machine();
    for (const Case& c : cases) {
        const PortChoice choice = ChoosePort(c.name, ports);
        EXPECT_EQ(choice.kind, c.kind) << c.name;
        // Found() decides whether the device or the problem text is compared.
        EXPECT_EQ(choice.Found() ? choice.device : choice.problem, c.deviceOrProblem) << c.name;
    }
}

TEST(PortChoice, SerialNumbersMayHoldColons) {
    std::vector<SerialPortInfo> ports = {Usb("com33", "/dev/ttyUSB0", "0403", "6001", "AB:CD")};
    // Everything after the third colon is the serial, colons included.
    const std::optional<UsbPortSelector> selector = ParseUsbPortSelector("usb:0403:6001:AB:CD");
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->serial, "AB:CD");
    EXPECT_EQ(ChoosePort("usb:0403:6001:AB:CD", ports).device, "/dev/ttyUSB0");
}

TEST(PortChoice, PresenceOpensNothingAndFollowsTheListing) {
    const ScopedEnv noFolder(kPortDirVariable, std::nullopt);
    const TempFolder dir;
    const std::vector<SerialPortInfo> ports = Machine();
    struct Case {
        std::string name;
        bool present;
    };
    // An ambiguous usb: name still counts as present. com names are checked against the listing
    // without regard to case, and a path counts when it exists.
    const Case cases[] = {
        {"usb:0403:6001", true},  // ambiguous, but there: Start says which
        {"usb:0403:6001:FT9XQ2", true},
        {"usb:0403:6015", false},
        {"usb:zz", false},
        {"com1", true},
        {"COM33", true},
        {"com2", false},  // /dev/ttyS1 may exist as a placeholder; it is not listed
        {dir.path().string(), true},
        {(dir.path() / "gone").string(), false},
        {"nonsense", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortIsPresent(c.name, ports), c.present) << c.name;
    }
}

TEST(PortDescription, NamesWhatThePortIs) {
    std::vector<SerialPortInfo> ports = Machine();
    // Product is used before manufacturer, and with neither the text says USB device; ports[3] is
    // made inaccessible to bring in the permission note.
    ports[1].product = "FT232R USB UART";
    ports[2].manufacturer = "FTDI";
    ports[3].accessible = false;
    SerialPortInfo platform;
    // The name equals the device, and the expected text shows it once, with no name prefix.
    platform.name = platform.device = "/dev/ttyAMA0";
    platform.driver = "uart-pl011";
    platform.accessible = true;
    ports.push_back(platform);
    const std::string expected[] = {
        "com1: /dev/ttyS0, driver serial8250",
        "com33: /dev/ttyUSB0, FT232R USB UART (0403:6001), serial A50285BI, driver ftdi_sio",
        "com34: /dev/ttyUSB1, FTDI (0403:6001), serial FT9XQ2, driver ftdi_sio",
        "com35: /dev/ttyUSB2, USB device (10c4:ea60), driver ftdi_sio, no read/write permission",
        "/dev/ttyAMA0, driver uart-pl011",
    };
    // Guards the index loop against the two lists drifting apart.
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(DescribePort(ports[i]), expected[i]);
    }
}

}  // namespace
}  // namespace kelm9d
