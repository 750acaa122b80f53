/*
 * Turns the text of Windows device ids into USB vendor and product ids and serial numbers, using
 * plain string scanning and no platform calls. NormalizeUsbId pads and lowercases a short hex id.
 * ParseUsbIds lowercases the whole id once and then looks for each key through IdAfter.
 * UsbSerialFromInstanceId splits on backslashes and keeps the part after the second one.
 */
#include "platform/serial/usb_ids.h"

namespace kelm9d {
namespace {

char Lower(char c) {
    // Only ASCII 'A' to 'Z' change; every other byte, non-ASCII ones included, comes back
    // unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsHexDigit(char c) {
    const char lower = Lower(c);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = Lower(c);
    }
    return lower;
}

// The four hex digits after `key` ("vid_"), where the key starts a part of
// the id (at its start or after a separator).
std::optional<std::string> IdAfter(const std::string& lowerId, const std::string& key) {
    for (std::size_t at = lowerId.find(key); at != std::string::npos;
         at = lowerId.find(key, at + 1)) {
        // A key at the very start of the id is treated as following a separator.
        const char before = at == 0 ? '\\' : lowerId[at - 1];
        // A letter or digit before the key means it sits inside a word, so "xvid_0403" is skipped;
        // '\', '&', '+' or '_' start a part.
        const bool startsPart =
            !(before >= 'a' && before <= 'z') && !(before >= '0' && before <= '9');
        // substr stops at the end, so a key near the end gives fewer than four characters and
        // fails the size check, and the search moves on from at + 1. Only four digits are taken:
        // "vid_04031" gives "0403".
        const std::string digits = lowerId.substr(at + key.size(), 4);
        if (startsPart && digits.size() == 4 && IsHexDigit(digits[0]) && IsHexDigit(digits[1]) &&
            IsHexDigit(digits[2]) && IsHexDigit(digits[3])) {
            return digits;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> NormalizeUsbId(std::string_view text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    // Leading zeros pad to four: "403" gives "0" + "403" = "0403"; "EA60" gives "ea60".
    std::string id(4 - text.size(), '0');
    for (const char c : text) {
        if (!IsHexDigit(c)) {
            return std::nullopt;
        }
        id += Lower(c);
    }
    return id;
}

UsbIds ParseUsbIds(std::string_view id) {
    const std::string lower = LowerCase(id);
    return UsbIds{IdAfter(lower, "vid_"), IdAfter(lower, "pid_")};
}

std::optional<std::string> UsbSerialFromInstanceId(std::string_view instanceId) {
    const std::size_t first = instanceId.find('\\');
    if (first == std::string_view::npos || LowerCase(instanceId.substr(0, first)) != "usb") {
        return std::nullopt;
    }
    const std::size_t second = instanceId.find('\\', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view serial = instanceId.substr(second + 1);
    // A last part holding '&' or a further '\' is refused.
    if (serial.empty() || serial.find_first_of("&\\") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(serial);
}

}  // namespace kelm9d
