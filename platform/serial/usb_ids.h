// What a Windows device's ids say about a USB adapter. Pure text work, so it
// is tested on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelm9d {

struct UsbIds {
    std::optional<std::string> vid;  // four lowercase hex digits
    std::optional<std::string> pid;
};

// One to four hex digits in any case ("403", "EA60") as the four lowercase
// digits sysfs and the hardware ids use; nullopt for anything else.
[[nodiscard]] std::optional<std::string> NormalizeUsbId(std::string_view text);

// The VID_xxxx and PID_xxxx parts of a hardware or instance id, in any letter
// case and with any separator: "USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000".
[[nodiscard]] UsbIds ParseUsbIds(std::string_view id);

// The serial number in a USB device's instance id
// ("USB\VID_0403&PID_6001\A50285BI" gives "A50285BI"); nullopt for another bus, and for the made-up
// last part Windows gives devices without a serial number (it holds '&': "6&2C3E1B8A&0&2").
[[nodiscard]] std::optional<std::string> UsbSerialFromInstanceId(std::string_view instanceId);

}  // namespace kelm9d
