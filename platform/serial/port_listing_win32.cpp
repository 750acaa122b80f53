// The port listing on Windows: the serial ports the system has announced in
// HARDWARE\DEVICEMAP\SERIALCOMM, read from the registry without opening any
// of them.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"
#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

// Closes a registry key when it goes out of scope.
class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const PortListingRoots& /*roots*/) {
    std::vector<SerialPortInfo> ports;
    RegistryKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        key.Out()) != ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        char valueName[256] = {};
        DWORD valueNameSize = sizeof valueName;
        char data[256] = {};
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = ::RegEnumValueA(key.Get(), index, valueName, &valueNameSize, nullptr,
                                            &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        // The value's data is the port's name ("COM3"); its name is the
        // kernel device behind it ("\Device\Serial0").
        const std::string portName = LowerCase(std::string(data, ::strnlen(data, dataSize)));
        const std::optional<int> number = ParseComNumber(portName);
        if (!number) {
            continue;
        }
        SerialPortInfo info;
        info.name = portName;
        info.device = FixedPortDevice(*number).value_or(portName);
        info.driver = valueName;
        // Serial devices grant every user access; whether another program
        // holds it shows only on opening.
        info.accessible = true;
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return ParseComNumber(a.name) < ParseComNumber(b.name);
    });
    return ports;
}

}  // namespace kelm9d
