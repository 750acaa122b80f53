/*
 * Checks how port names turn into devices. ParseComNumber takes com1 to com255 in any letter case
 * and nothing else. Device server names are parsed into a host and a port. ResolvePortName either
 * maps com numbers onto fixed /dev ranges or, when the port-folder variable names a folder, looks
 * them up only among that folder's lower-case entries. OpenNamedPort and SerialDevice::Open are
 * checked for how their failures read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/serial/network_port_name.h"
#include "platform/serial/port_names.h"
#include "platform/serial/serial_port.h"
#include "tests/serial/test_support.h"

namespace kelm9d {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// com0 and com256 fall outside 1 to 255, and com01 is rejected for its leading zero. Signs,
// spaces, trailing characters and an overlong digit run are also rejected, as is a path ending in
// a com name.
TEST(PortNames, ComNumbers) {
    struct Case {
        const char* name;
        std::optional<int> number;
    };
    const Case cases[] = {
        {"com1", 1},
        {"COM32", 32},
        {"Com33", 33},
        {"cOm96", 96},
        {"com255", 255},
        {"com0", std::nullopt},
        {"com256", std::nullopt},
        {"com01", std::nullopt},
        {"com001", std::nullopt},
        {"com", std::nullopt},
        {"com1x", std::nullopt},
        {"com+1", std::nullopt},
        {"com-1", std::nullopt},
        {"com 1", std::nullopt},
        {" com1", std::nullopt},
        {"con1", std::nullopt},
        {"com99999999999", std::nullopt},
        {"", std::nullopt},
        {"/dev/com1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseComNumber(c.name), c.number) << c.name;
    }
}

// The scheme is matched in any case, but with a single slash or another scheme the name is not a
// network name at all. A port must be 1 to 65535 with nothing after it. An IPv6 host needs
// brackets, and brackets around a plain host name are rejected. AddressText puts the brackets back
// around any host with a colon.
TEST(PortNames, DeviceServerAddresses) {
    struct Case {
        const char* name;
        bool scheme;                      // IsNetworkPortName
        std::optional<std::string> host;  // nullopt: no address
        std::uint16_t port;
        const char* text;  // AddressText
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:7001", true, "127.0.0.1", 7001, "127.0.0.1:7001"},
        {"RFC2217://det-server.example:1", true, "det-server.example", 1, "det-server.example:1"},
        {"rfc2217://[::1]:65535", true, "::1", 65535, "[::1]:65535"},
        {"rfc2217://[fe80::1%eth0]:7001", true, "fe80::1%eth0", 7001, "[fe80::1%eth0]:7001"},
        {"rfc2217://[::ffff:10.0.0.5]:23", true, "::ffff:10.0.0.5", 23, "[::ffff:10.0.0.5]:23"},
        {"rfc2217://host", true, std::nullopt, 0, ""},
        {"rfc2217://host:", true, std::nullopt, 0, ""},
        {"rfc2217://host:0", true, std::nullopt, 0, ""},
        {"rfc2217://host:65536", true, std::nullopt, 0, ""},
        {"rfc2217://host:70x", true, std::nullopt, 0, ""},
        {"rfc2217://host:7001/", true, std::nullopt, 0, ""},
        {"rfc2217://:7001", true, std::nullopt, 0, ""},
        {"rfc2217://::1:7001", true, std::nullopt, 0, ""},
        {"rfc2217://[::1]7001", true, std::nullopt, 0, ""},
        {"rfc2217://[::1:7001", true, std::nullopt, 0, ""},
        {"rfc2217://[host]:7001", true, std::nullopt, 0, ""},
        {"rfc2217://ho st:7001", true, std::nullopt, 0, ""},
        {"rfc2217:/host:7001", false, std::nullopt, 0, ""},
        {"tcp://host:7001", false, std::nullopt, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsNetworkPortName(c.name), c.scheme);
        const std::optional<NetworkPortAddress> address = ParseNetworkPortName(c.name);
        // Asserting this first ensures that *c.host below is only read when an address was parsed.
        ASSERT_EQ(address.has_value(), c.host.has_value());
        if (c.scheme) {
            // A device server's name is its own device, and a malformed one
            // stands for nothing rather than for a path.
            EXPECT_EQ(ResolvePortName(c.name),
                      c.host ? std::optional<std::string>(c.name) : std::nullopt);
        }
        if (address) {
            EXPECT_EQ(address->host, *c.host);
            EXPECT_EQ(address->port, c.port);
            EXPECT_EQ(AddressText(*address), c.text);
        }
    }
}

// Each range holds 32 ports: com1 to com32 are ttyS0 to ttyS31, com33 to com64 are ttyUSB0 to
// ttyUSB31, and com65 to com96 are ttyACM0 to ttyACM31. So com64 gives 64 - 33 = 31, ttyUSB31.
// com97 to com255 parse but have no mapping.
TEST(PortNames, FixedMappingWithoutPortFolder) {
    ScopedEnv noFolder(kPortDirVariable, std::nullopt);
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"com1", "/dev/ttyS0"},
        {"COM32", "/dev/ttyS31"},
        {"Com33", "/dev/ttyUSB0"},
        {"com64", "/dev/ttyUSB31"},
        {"com65", "/dev/ttyACM0"},
        {"com96", "/dev/ttyACM31"},
        {"com97", std::nullopt},
        {"com255", std::nullopt},
        {"com0", std::nullopt},
        {"com256", std::nullopt},
        {"com01", std::nullopt},
        {"com", std::nullopt},
        {"com1x", std::nullopt},
        {"ttyUSB0", std::nullopt},
        // A name with a slash is a device path, taken as it is.
        {"/dev/ttyUSB7", "/dev/ttyUSB7"},
        {"./com3", "./com3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolvePortName(c.name), c.path) << c.name;
    }
}

TEST(PortNames, EmptyPortFolderVariableCountsAsUnset) {
    ScopedEnv emptyFolder(kPortDirVariable, std::string());
    // An empty value falls back to the fixed mapping, so com33 gives 33 - 33 = 0, /dev/ttyUSB0.
    EXPECT_EQ(ResolvePortName("com33"), "/dev/ttyUSB0");
}

// folder_ is declared before env_, so env_'s initializer reads a folder that already exists.
// Members are destroyed in reverse order, so the variable is restored before the folder goes away.
class PortFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        std::filesystem::create_symlink("/dev/null", folder_ / "com3");
        // A dangling link is still expected to resolve, and it fails only when it is opened.
        std::filesystem::create_symlink("/nowhere/gone", folder_ / "com200");
        // com01 and COM5 are entries no lookup can reach, because a name is parsed to its number
        // and then spelled back in lower case without a leading zero.
        std::filesystem::create_symlink("/dev/null", folder_ / "com01");
        std::filesystem::create_symlink("/dev/null", folder_ / "COM5");
    }

    TempFolder folder_;
    ScopedEnv env_{kPortDirVariable, folder_.path().string()};
};

TEST_F(PortFolderTest, OnlyTheFolderEntriesExist) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"com3", folder_ / "com3"},
        {"COM3", folder_ / "com3"},      // the entry is lower case whatever was typed
        {"com200", folder_ / "com200"},  // a dangling link is still the port
        {"com1", std::nullopt},          // no fixed mapping behind the folder
        {"com33", std::nullopt},
        {"com01", std::nullopt},  // an entry with a name no port has is never reached
        {"com5", std::nullopt},   // entries are looked up in lower case only
        {"/dev/ttyS0", "/dev/ttyS0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolvePortName(c.name), c.path) << c.name;
    }
}

TEST_F(PortFolderTest, OpenNamedPortShowsNameAndPath) {
    SerialError error;
    // com9 has no entry, so the failure happens at resolving and the message carries only the
    // typed name, with no path.
    SerialDevice missing = OpenNamedPort("com9", error);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(error.operation, "resolve");
    EXPECT_EQ(error.Describe(), "com9: no such port");

    SerialDevice gone = OpenNamedPort("com200", error);
    EXPECT_FALSE(gone.IsOpen());
    EXPECT_EQ(error.code, ENOENT);
    // Once a name has resolved, the message shows the typed name followed by the resolved path in
    // parentheses.
    EXPECT_EQ(error.Describe(), "com200 (" + (folder_ / "com200") + "): no such device");

    // /dev/null opens, but it is no tty.
    SerialDevice notTty = OpenNamedPort("COM3", error);
    EXPECT_FALSE(notTty.IsOpen());
    EXPECT_EQ(error.code, ENOTTY);
    // The name is shown as typed (COM3), and the path is shown as the lower-case entry it resolved
    // to.
    EXPECT_EQ(error.Describe(), "COM3 (" + (folder_ / "com3") + "): not a serial device");

    EXPECT_FALSE(ProbePort("com3"));
    EXPECT_FALSE(ProbePort("com200"));
    EXPECT_FALSE(ProbePort("com9"));
}

TEST(SerialDeviceOpen, RegularFileIsNoSerialDevice) {
    TempFolder folder;
    const std::string file = folder / "plain";
    std::ofstream(file) << "x";
    SerialError error;
    // Without a port name, the description begins with the path alone.
    SerialDevice device = SerialDevice::Open(file, error);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(error.code, ENOTTY);
    EXPECT_EQ(error.Describe(), file + ": not a serial device");
    EXPECT_FALSE(ProbePort(file));
}

TEST(SerialDeviceOpen, UnreadableDeviceIsPermissionDenied) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root opens whatever the mode bits say";
    }
    TempFolder folder;
    const std::string file = folder / "locked";
    std::ofstream(file) << "x";
    // Mode 0 takes away read and write rights, so the open fails with EACCES rather than ENOTTY,
    // and the message adds the dialout group hint.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    SerialError error;
    SerialDevice device = SerialDevice::Open(file, error);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(error.Describe(), file + ": permission denied: is the user in the dialout group?");
}

}  // namespace
}  // namespace kelm9d
