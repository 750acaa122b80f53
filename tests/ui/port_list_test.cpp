// The port box: its entries and tooltips come from the port listing, it is
// listed again when it drops down and when a device comes or goes, without
// touching what the operator typed, and a usb: name opens the one port that
// matches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/window_harness.h"
#include "ui/control_ids.h"
#include "ui/orvane_dlg.h"

namespace kelm9d {
namespace {

using testing::MessageTexts;
using testing::PortIsFree;
using testing::Pty;
using testing::RecordingHost;

SerialPortInfo Port(std::string name, std::string device, std::string driver) {
    SerialPortInfo port;
    port.name = std::move(name);
    port.device = std::move(device);
    port.driver = std::move(driver);
    port.accessible = true;
    return port;
}

SerialPortInfo Ftdi(std::string name, std::string device, std::string serial) {
    SerialPortInfo port = Port(std::move(name), std::move(device), "ftdi_sio");
    port.vid = "0403";
    port.pid = "6001";
    port.product = "FT232R USB UART";
    port.serial = std::move(serial);
    return port;
}

// The window on a recording host, listing whatever `present` holds.
class Window {
  public:
    explicit Window(std::vector<SerialPortInfo> ports) : present(std::move(ports)) {
        dlg.SetPortLister([this] { return present; });
        dlg.AttachHost(&host);
        dlg.OnInitDialog();
    }
    ~Window() {
        dlg.OnExit();
        dlg.AttachHost(nullptr);
    }

    const ControlState& Box() const { return *dlg.Controls().Find(idc::kComPort); }

    std::vector<SerialPortInfo> present;
    RecordingHost host;
    std::unique_ptr<CDetectorPort> port;
    COrvaneDlg dlg{port};
};

TEST(PortBox, EntriesAndTooltipsSayWhatEachPortIs) {
    Window window({Port("com1", "/dev/ttyS0", "serial8250"),
                   Ftdi("com33", "/dev/ttyUSB0", "A10K3XYZ"),
                   Port("/dev/ttyAMA0", "/dev/ttyAMA0", "uart-pl011")});
    const ControlState& box = window.Box();
    EXPECT_EQ(box.items, (std::vector<std::string>{"com1", "com33", "/dev/ttyAMA0"}));
    EXPECT_EQ(box.itemTips, (std::vector<std::string>{
                                "com1: /dev/ttyS0, driver serial8250",
                                "com33: /dev/ttyUSB0, FT232R USB UART (0403:6001), serial "
                                "A10K3XYZ, driver ftdi_sio",
                                "/dev/ttyAMA0, driver uart-pl011",
                            }));
    EXPECT_EQ(box.selection, 0);
    EXPECT_EQ(box.toolTip, "com1: /dev/ttyS0, driver serial8250");

    // The box's own tooltip follows the name, whichever way it got there.
    const struct {
        const char* typed;
        const char* tip;
    } cases[] = {
        {"usb:0403:6001",
         "com33: /dev/ttyUSB0, FT232R USB UART (0403:6001), serial A10K3XYZ, driver ftdi_sio"},
        {"usb:0403:6015", "usb:0403:6015: no USB serial port matches"},
        {"/dev/ttyAMA0", "/dev/ttyAMA0, driver uart-pl011"},
        {"/dev/ttyUSB9", "/dev/ttyUSB9"},
        {"nowhere", "nowhere: no such port"},
        {"rfc2217://192.0.2.10:7001",
         "rfc2217://192.0.2.10:7001: a port on a device server, reached over the network"},
        {"rfc2217://192.0.2.10", "rfc2217://192.0.2.10: no such port"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(window.dlg.TypeText(idc::kComPort, c.typed));
        EXPECT_EQ(window.Box().toolTip, c.tip) << c.typed;
    }
    ASSERT_TRUE(window.dlg.ChooseItem(idc::kComPort, 1));
    EXPECT_EQ(window.Box().toolTip, box.itemTips[1]);
}

TEST(PortBox, ListedAgainOnArrivalRemovalAndDropDownKeepingTheEditText) {
    Window window({Port("com1", "/dev/ttyS0", "serial8250")});
    COrvaneDlg& dlg = window.dlg;
    ASSERT_TRUE(dlg.TypeText(idc::kComPort, "usb:0403:6001"));
    EXPECT_EQ(window.Box().toolTip, "usb:0403:6001: no USB serial port matches");

    // The adapter arrives: listed in number order, the typed name stays and
    // now stands for it.
    window.present.push_back(Ftdi("com33", "/dev/ttyUSB0", "A10K3XYZ"));
    window.present.push_back(Port("/dev/ttyAMA0", "/dev/ttyAMA0", "uart-pl011"));
    dlg.DeviceChanged();
    EXPECT_EQ(window.Box().items, (std::vector<std::string>{"com1", "com33", "/dev/ttyAMA0"}));
    EXPECT_EQ(window.Box().text, "usb:0403:6001");
    EXPECT_EQ(window.Box().selection, -1);
    EXPECT_EQ(window.Box().toolTip,
              "com33: /dev/ttyUSB0, FT232R USB UART (0403:6001), serial A10K3XYZ, driver ftdi_sio");

    // Picked, then pulled: the name stays in the edit field, no longer an entry.
    ASSERT_TRUE(dlg.ChooseItem(idc::kComPort, 1));
    window.present.erase(window.present.begin() + 1);
    dlg.DeviceChanged();
    EXPECT_EQ(window.Box().items, (std::vector<std::string>{"com1", "/dev/ttyAMA0"}));
    EXPECT_EQ(window.Box().text, "com33");
    EXPECT_EQ(window.Box().selection, -1);

    // Plugged in again while nobody looks: the list drops down with it.
    window.present.insert(window.present.begin() + 1, Ftdi("com33", "/dev/ttyUSB0", "A10K3XYZ"));
    EXPECT_TRUE(dlg.Dispatch(kCbnDropDown, idc::kComPort));
    EXPECT_EQ(window.Box().items, (std::vector<std::string>{"com1", "com33", "/dev/ttyAMA0"}));
    EXPECT_EQ(window.Box().text, "com33");
    EXPECT_EQ(window.Box().selection, 1);  // the name is an entry again
    EXPECT_EQ(dlg.GetText(idc::kStatusLine), "");
    EXPECT_TRUE(window.host.MessageBoxes().empty());
}

TEST(PortBox, AUsbNameOpensTheOneMatchingPortAtStart) {
    Pty first, second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    Window window({Ftdi("com33", first.SlavePath(), "A10K3XYZ"),
                   Ftdi("com34", second.SlavePath(), "FT9XQ2")});
    COrvaneDlg& dlg = window.dlg;
    const std::string failed = "Detector Connection failed!\n";

    ASSERT_TRUE(dlg.TypeText(idc::kComPort, "usb:0403:6001"));
    dlg.OnStart();
    EXPECT_EQ(window.port, nullptr);
    ASSERT_TRUE(dlg.TypeText(idc::kComPort, "usb:10c4:ea60"));
    dlg.OnStart();
    EXPECT_EQ(window.port, nullptr);
    EXPECT_EQ(MessageTexts(window.host),
              (std::vector<std::string>{
                  failed + "usb:0403:6001: 2 USB serial ports match (com33, com34); add the serial "
                           "number: usb:VVVV:PPPP:SERIAL",
                  failed + "usb:10c4:ea60: no USB serial port matches"}));

    // Resolved at Start against what is plugged in then: the listing of the
    // set-up is not what counts.
    window.present.erase(window.present.begin());
    ASSERT_TRUE(dlg.TypeText(idc::kComPort, "usb:0403:6001"));
    dlg.OnStart();
    ASSERT_NE(window.port, nullptr);
    EXPECT_FALSE(PortIsFree(second.SlavePath())) << "the matching port is the one held";
    EXPECT_TRUE(PortIsFree(first.SlavePath()));
    EXPECT_EQ(MessageTexts(window.host).size(), 2U);
    dlg.OnStop();

    // A port that cannot be had is named by the operator's name and its device.
    window.present = {Ftdi("com33", "/dev/kelm9d-no-such-device", "A10K3XYZ")};
    ASSERT_TRUE(dlg.TypeText(idc::kComPort, "usb:0403:6001:A10K3XYZ"));
    dlg.OnStart();
    EXPECT_EQ(window.port, nullptr);
    EXPECT_EQ(MessageTexts(window.host).back(),
              failed + "usb:0403:6001:A10K3XYZ (/dev/kelm9d-no-such-device): no such device");
}

}  // namespace
}  // namespace kelm9d
