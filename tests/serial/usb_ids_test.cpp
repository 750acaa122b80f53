// Vendor, product and serial number out of the ids Windows gives a device.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/serial/usb_ids.h"

namespace kelm9d {
namespace {

// VID_ and PID_ must open a part after a backslash, ampersand or plus, and carry four hex digits,
// which come back lower-cased (10C4 gives 10c4). Each is looked for on its own, so a bad vendor id
// still leaves the product id, as the VID_04 and VID_04G3 rows show.
TEST(UsbIds, VendorAndProductFromHardwareAndInstanceIds) {
    struct Case {
        const char* id;
        std::optional<std::string> vid, pid;
    };
    const Case cases[] = {
        {"USB\\VID_0403&PID_6001&REV_0600", "0403", "6001"},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "0403", "6001"},
        {"USB\\Vid_10C4&Pid_EA60\\0001", "10c4", "ea60"},
        {"USB\\VID_2341&PID_0043&MI_00", "2341", "0043"},
        {"ACPI\\PNP0501", std::nullopt, std::nullopt},
        {"USB\\VID_04&PID_6001", std::nullopt, "6001"},  // too short
        {"USB\\VID_04G3&PID_6001", std::nullopt, "6001"},
        {"XVID_0403", std::nullopt, std::nullopt},  // not a part of its own
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const UsbIds ids = ParseUsbIds(c.id);
        EXPECT_EQ(ids.vid, c.vid) << c.id;
        EXPECT_EQ(ids.pid, c.pid) << c.id;
    }
}

// The serial is the part after the second backslash, and in these cases only a USB id, in either
// case, yields one. An empty or absent last part, or one holding ampersands, gives none.
TEST(UsbIds, SerialOnlyWhereTheDeviceHasOne) {
    struct Case {
        const char* instanceId;
        std::optional<std::string> serial;
    };
    const Case cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
        {"usb\\vid_10c4&pid_ea60\\0001", "0001"},
        {"USB\\VID_1A86&PID_7523\\5&2C3E1B8A&0&2", std::nullopt},  // made up by Windows
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", std::nullopt},
        {"ACPI\\PNP0501\\1", std::nullopt},
        {"USB\\VID_0403&PID_6001\\", std::nullopt},
        {"USB\\VID_0403&PID_6001", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsbSerialFromInstanceId(c.instanceId), c.serial) << c.instanceId;
    }
}

}  // namespace
}  // namespace kelm9d
