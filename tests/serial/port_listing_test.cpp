// The port listing against a sysfs tree and a /dev made by the test: what is
// listed, under which name, and what is read about each port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"
#include "platform/serial/port_names.h"
#include "tests/serial/test_support.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // A newline always follows the text, so an empty text still leaves a one-byte file, which is
    // what every fake /dev node below is.
    std::ofstream(file) << text << "\n";
}

void Link(const fs::path& target, const fs::path& link) {
    fs::create_directories(link.parent_path());
    // The bus folders these links name are never created, so the subsystem and driver links dangle
    // and only the paths they name carry the subsystem and driver.
    fs::create_directory_symlink(target, link);
}

// A machine with an FTDI adapter, a CDC ACM modem without its strings, an
// on-board 16550 behind serial_core's port devices, an 8250 placeholder, a
// platform UART and a virtual console.
class FakeMachine {
  public:
    FakeMachine() {
        const fs::path usb = Sys("devices/pci0000:00/0000:00:04.0/usb1");
        WriteFile(usb / "1-1/idVendor", "0403");
        WriteFile(usb / "1-1/idProduct", "6001");
        WriteFile(usb / "1-1/manufacturer", "FTDI");
        WriteFile(usb / "1-1/product", "FT232R USB UART");
        WriteFile(usb / "1-1/serial", "A50285BI");
        // The tty's device sits two levels below the USB device 1-1, with the interface folder
        // 1-1:1.0 in between, and the vendor strings live on 1-1 itself.
        Tty("ttyUSB0", usb / "1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");

        WriteFile(usb / "1-2/idVendor", "2341");
        WriteFile(usb / "1-2/idProduct", "0043");
        // This device link points at the interface folder itself, and 1-2 has ids but no
        // manufacturer, product or serial, so the test expects vid and pid with the three strings
        // empty.
        Tty("ttyACM0", usb / "1-2/1-2:1.0", "usb", "cdc_acm");

        const fs::path pnp = Sys("devices/pnp0/00:00");
        Tty("ttyS0", pnp / "00:00:0/00:00:0.0", "serial-base", "port");
        Device(pnp / "00:00:0", "serial-base", "ctrl");
        // The test expects "serial" as ttyS0's driver, which is the pnp parent's driver, not the
        // "port" or "ctrl" drivers of the two serial-base devices below it.
        Device(pnp, "pnp", "serial");
        WriteFile(Sys("class/tty/ttyS0/type"), "4");

        const fs::path placeholder = Sys("devices/platform/serial8250/serial8250:0/serial8250:0.1");
        Tty("ttyS1", placeholder, "serial-base", "port");
        // ttyS1 has the same serial-base shape as ttyS0 but a type of 0, and the test expects it
        // to be left out of the listing.
        WriteFile(Sys("class/tty/ttyS1/type"), "0");

        Tty("ttyAMA0", Sys("devices/platform/fe201000.serial"), "amba", "uart-pl011");
        // tty1 has a class folder with no device link, and the test expects it not to be listed.
        WriteFile(Sys("class/tty/tty1/dev"), "4:1");  // no device behind it

        // The relative target climbs from dev/serial/by-id to dev/ttyUSB0, so only ttyUSB0 is
        // expected to get a byId path.
        Link("../../ttyUSB0", Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        // ttyACM0 is deliberately left out of this list, which is why the test expects it as not
        // accessible.
        for (const char* node : {"ttyUSB0", "ttyS0", "ttyS1", "ttyAMA0"}) {
            WriteFile(Dev(node), "");
        }
        // No node for ttyACM0: present in sysfs, not openable.
    }

    PortListingRoots Roots() const { return {Sys("class/tty").string(), Dev("").string()}; }
    fs::path Dev(const std::string& name) const { return root_.path() / "dev" / name; }

  private:
    fs::path Sys(const std::string& path) const { return root_.path() / "sys" / path; }

    void Device(const fs::path& device, const std::string& subsystem, const std::string& driver) {
        fs::create_directories(device);
        Link(Sys("bus/" + subsystem), device / "subsystem");
        Link(Sys("bus/" + subsystem + "/drivers/" + driver), device / "driver");
    }
    void Tty(const std::string& name, const fs::path& device, const std::string& subsystem,
             const std::string& driver) {
        Device(device, subsystem, driver);
        Link(device, Sys("class/tty/" + name + "/device"));
    }

    TempFolder root_;
};

TEST(PortListing, SysfsTreeGivesEveryRealPortWithWhatTheSystemSaysAboutIt) {
    // With the port-folder variable unset, the ports come from sysfs rather than from a folder.
    const ScopedEnv noFolder(kPortDirVariable, std::nullopt);
    const FakeMachine machine;
    const std::vector<SerialPortInfo> ports = ListSerialPorts(machine.Roots());

    struct Expected {
        std::string name;
        std::string node;
        std::string driver;
        std::optional<std::string> vid, pid, manufacturer, product, serial;
        bool byId;
        bool accessible;
    };
    // The expected order runs by com number (com1, com33, com65), with the port that has no com
    // name last. Those names follow the fixed mapping: ttyS0, ttyUSB0 and ttyACM0 are each the
    // first of their range.
    const Expected expected[] = {
        {"com1", "ttyS0", "serial", {}, {}, {}, {}, {}, false, true},
        {"com33", "ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI",
         true, true},
        {"com65", "ttyACM0", "cdc_acm", "2341", "0043", {}, {}, {}, false, false},
        {"", "ttyAMA0", "uart-pl011", {}, {}, {}, {}, {}, false, true},
    };
    // Asserting the size first keeps expected[i] in range for the loop.
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        const Expected& want = expected[i];
        const std::string device = machine.Dev(want.node).string();
        // A port without a com name, here ttyAMA0, is expected to carry its device path as its
        // name.
        EXPECT_EQ(port.name, want.name.empty() ? device : want.name) << want.node;
        EXPECT_EQ(port.device, device);
        EXPECT_EQ(port.driver, want.driver) << want.node;
        EXPECT_EQ(port.vid, want.vid) << want.node;
        EXPECT_EQ(port.pid, want.pid) << want.node;
        EXPECT_EQ(port.manufacturer, want.manufacturer) << want.node;
        EXPECT_EQ(port.product, want.product) << want.node;
        EXPECT_EQ(port.serial, want.serial) << want.node;
        EXPECT_EQ(port.byId.has_value(), want.byId) << want.node;
        EXPECT_EQ(port.accessible, want.accessible) << want.node;
    }
    EXPECT_EQ(ports[1].byId,
              machine.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
}

TEST(PortListing, PortFolderListsExactlyItsComLinksToCharacterDevices) {
    const FakeMachine machine;
    TempFolder folder;
    // Character devices every machine has stand for the ports.
    fs::create_symlink("/dev/null", folder / "com12");
    fs::create_symlink("/dev/zero", folder / "com3");
    fs::create_symlink(folder / "gone", folder / "com4");       // adapter pulled
    fs::create_symlink("/dev/zero", folder / "COM5");           // not the folder's spelling
    fs::create_symlink("/dev/zero", folder / "com256");         // no port number
    fs::create_symlink("/dev/zero", folder / "ttyUSB0");        // not a com name
    // The link points at a regular file (the fake ttyS0 node), so it fails the character-device
    // test like com7 does.
    fs::create_symlink(machine.Dev("ttyS0"), folder / "com6");  // a regular file
    WriteFile(folder.path() / "com7", "");                      // a regular file itself
    ASSERT_EQ(::mkfifo((folder / "com8").c_str(), 0600), 0);    // a FIFO
    fs::create_directory(folder / "com9");                      // a folder
    // The variable is set only once the folder is complete; the machine's sysfs ports are then
    // expected not to appear at all.
    const ScopedEnv portFolder(kPortDirVariable, folder.path().string());

    std::vector<std::string> names;
    for (const SerialPortInfo& port : ListSerialPorts(machine.Roots())) {
        names.push_back(port.name);
    }
    // The order is numeric, so com3 comes before com12, although com12 would sort first as text.
    EXPECT_EQ(names, (std::vector<std::string>{"com3", "com12"}));
}

TEST(PortListing, MissingSysfsGivesNoPorts) {
    const ScopedEnv noFolder(kPortDirVariable, std::nullopt);
    const TempFolder empty;
    // Missing roots give an empty list instead of an error.
    EXPECT_TRUE(ListSerialPorts({(empty / "no-sys"), (empty / "no-dev")}).empty());
}

}  // namespace
}  // namespace kelm9d
