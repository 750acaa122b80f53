// The port listing on Windows, without opening any port: SetupAPI's COM port
// devices (the COM port interface, and the Ports class for drivers that do
// not register it) with their port name, friendly name, hardware id and
// driver service; then any port in the registry's SERIALCOMM map
// (HARDWARE\DEVICEMAP\SERIALCOMM) that SetupAPI did not show (virtual
// ports, older drivers).
#include <windows.h>
//
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"
#include "platform/serial/port_names.h"
#include "platform/serial/usb_ids.h"

namespace kelm9d {
namespace {

// The COM port device interface and the Ports device class, spelled out:
// their headers are meant for drivers.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Closes a registry key when it goes out of scope.
class RegistryKey {
  public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) : key_(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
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

// Frees a SetupAPI device list when it goes out of scope.
class DeviceInfoSet {
  public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~DeviceInfoSet() {
        if (Valid()) {
            ::SetupDiDestroyDeviceInfoList(set_);
        }
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }

  private:
    HDEVINFO set_;
};

std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A string value of a registry key; nullopt when there is none.
std::optional<std::string> RegistryString(HKEY key, const char* name) {
    char data[256] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return std::string(data, ::strnlen(data, size));
}

// A device's registry property as text (the first string of a list);
// nullopt when it has none.
std::optional<std::string> DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    char data[1024] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(data), sizeof data - 2,
                                             nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return std::nullopt;
    }
    std::string text(data, ::strnlen(data, sizeof data));
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> InstanceId(DEVINST instance) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDA(instance, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
        return std::nullopt;
    }
    return std::string(id);
}

// "USB Serial Port (COM3)" without the port it names.
std::string WithoutPortSuffix(std::string name) {
    const std::size_t open = name.rfind(" (");
    if (open != std::string::npos && name.back() == ')' &&
        ParseComNumber(name.substr(open + 2, name.size() - open - 3))) {
        name.erase(open);
    }
    return name;
}

// The USB device behind a port: its own instance id, or its parent's for
// drivers that put a bus of their own between (FTDIBUS\...).
void DescribeUsb(SP_DEVINFO_DATA& device, HDEVINFO set, SerialPortInfo& info) {
    const std::optional<std::string> hardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
    const UsbIds ids = ParseUsbIds(hardwareId.value_or(""));
    if (!ids.vid || !ids.pid) {
        return;
    }
    info.vid = ids.vid;
    info.pid = ids.pid;
    std::optional<std::string> serial;
    if (const std::optional<std::string> own = InstanceId(device.DevInst)) {
        serial = UsbSerialFromInstanceId(*own);
    }
    DEVINST parent = 0;
    if (!serial && ::CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
        if (const std::optional<std::string> parentId = InstanceId(parent)) {
            serial = UsbSerialFromInstanceId(*parentId);
        }
    }
    info.serial = serial;
    info.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
    if (const std::optional<std::string> friendly =
            DeviceProperty(set, device, SPDRP_FRIENDLYNAME)) {
        info.product = WithoutPortSuffix(*friendly);
    } else {
        info.product = DeviceProperty(set, device, SPDRP_DEVICEDESC);
    }
}

SerialPortInfo PortNamed(const std::string& portName, int number) {
    SerialPortInfo info;
    info.name = portName;
    info.device = FixedPortDevice(number).value_or(portName);
    // Serial devices grant every user access; whether another program
    // holds it shows only on opening.
    info.accessible = true;
    return info;
}

void ListSetupApi(const GUID& guid, DWORD flags, std::vector<SerialPortInfo>& ports,
                  std::set<int>& seen) {
    const DeviceInfoSet set(::SetupDiGetClassDevsA(&guid, nullptr, nullptr, flags));
    if (!set.Valid()) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiEnumDeviceInfo(set.Get(), index, &device)) {
            break;  // ERROR_NO_MORE_ITEMS
        }
        const RegistryKey key(
            ::SetupDiOpenDevRegKey(set.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
        if (key.Get() == nullptr) {
            continue;
        }
        const std::string portName = LowerCase(RegistryString(key.Get(), "PortName").value_or(""));
        const std::optional<int> number = ParseComNumber(portName);
        if (!number || !seen.insert(*number).second) {
            continue;  // a printer port of the Ports class, or listed already
        }
        SerialPortInfo info = PortNamed(portName, *number);
        info.driver = DeviceProperty(set.Get(), device, SPDRP_SERVICE).value_or("");
        DescribeUsb(device, set.Get(), info);
        ports.push_back(std::move(info));
    }
}

void ListSerialComm(std::vector<SerialPortInfo>& ports, std::set<int>& seen) {
    RegistryKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        key.Out()) != ERROR_SUCCESS) {
        return;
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
        if (!number || !seen.insert(*number).second) {
            continue;
        }
        SerialPortInfo info = PortNamed(portName, *number);
        info.driver = valueName;
        ports.push_back(std::move(info));
    }
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const PortListingRoots& /*roots*/) {
    std::vector<SerialPortInfo> ports;
    std::set<int> seen;
    ListSetupApi(kComPortInterface, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, ports, seen);
    ListSetupApi(kPortsClass, DIGCF_PRESENT, ports, seen);
    ListSerialComm(ports, seen);
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return ParseComNumber(a.name) < ParseComNumber(b.name);
    });
    return ports;
}

}  // namespace kelm9d
