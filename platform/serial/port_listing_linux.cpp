// The port listing on Linux, read from sysfs and /dev without opening any
// device. sysfs is read directly rather than through libudev: what we need is
// a handful of attribute files, and the batch host is also linked statically
// (it runs inside the adapter test bed's guest), which libudev does not
// support.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/serial/port_listing.h"
#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

// How far up the device chain the listing looks; a USB adapter's own device
// sits two levels above its tty (tty port, interface, device).
constexpr int kMaxChainSteps = 6;

// The first line of a sysfs attribute, without its line end.
std::optional<std::string> ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// The last part of what a sysfs link points at ("ftdi_sio" for a driver
// link); empty when there is no such link.
std::string LinkTargetName(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// Newer kernels put serial_core's own "serial-base" port and controller
// devices between a UART's tty and the device that owns it; their drivers
// ("port", "ctrl") say nothing about the hardware.
fs::path OwningDevice(fs::path device) {
    for (int step = 0; step < kMaxChainSteps; ++step) {
        if (LinkTargetName(device / "subsystem") != "serial-base" || !device.has_parent_path()) {
            break;
        }
        device = device.parent_path();
    }
    return device;
}

// The USB device above a tty: the first device up the chain that carries a
// vendor id.
std::optional<fs::path> UsbDevice(fs::path device) {
    for (int step = 0; step < kMaxChainSteps && device.has_relative_path(); ++step) {
        std::error_code error;
        if (fs::exists(device / "idVendor", error)) {
            return device;
        }
        device = device.parent_path();
    }
    return std::nullopt;
}

// The name the port mapping gives a kernel tty name, when it gives one.
std::optional<std::string> ComNameForTty(const std::string& tty) {
    const std::string device = "/dev/" + tty;
    for (int number = 1; number <= 255; ++number) {
        if (FixedPortDevice(number) == device) {
            return "com" + std::to_string(number);
        }
    }
    return std::nullopt;
}

// The /dev/serial/by-id/ links by the tty name they point at.
std::map<std::string, std::string> ByIdLinks(const fs::path& dev) {
    std::map<std::string, std::string> links;
    std::error_code error;
    const fs::path folder = dev / "serial" / "by-id";
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string target = LinkTargetName(it->path());
        if (!target.empty()) {
            links.emplace(target, it->path().string());
        }
    }
    return links;
}

bool Accessible(const std::string& device) {
    return ::access(device.c_str(), R_OK | W_OK) == 0;
}

// What sysfs says about one tty; nullopt when it is no serial port (a
// virtual console or a pty has no device behind it; a UART placeholder has
// type 0, no hardware).
std::optional<SerialPortInfo> DescribeTty(const fs::path& ttyDir, const std::string& tty,
                                          const fs::path& dev) {
    std::error_code error;
    const fs::path device = fs::canonical(ttyDir / "device", error);
    if (error) {
        return std::nullopt;
    }
    if (ReadAttribute(ttyDir / "type") == "0") {
        return std::nullopt;
    }
    SerialPortInfo info;
    info.device = (dev / tty).string();
    info.name = ComNameForTty(tty).value_or(info.device);
    info.driver = LinkTargetName(OwningDevice(device) / "driver");
    if (const std::optional<fs::path> usb = UsbDevice(device)) {
        info.vid = ReadAttribute(*usb / "idVendor");
        info.pid = ReadAttribute(*usb / "idProduct");
        info.manufacturer = ReadAttribute(*usb / "manufacturer");
        info.product = ReadAttribute(*usb / "product");
        info.serial = ReadAttribute(*usb / "serial");
    }
    info.accessible = Accessible(info.device);
    return info;
}

// With a port folder set, exactly its comN links are the ports (tests, the
// demo on the simulator); a link whose device has gone, or that leads to
// anything but a character device, is left out.
std::vector<SerialPortInfo> ListPortFolder(const fs::path& folder, const PortListingRoots& roots) {
    std::vector<SerialPortInfo> ports;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        const std::optional<int> number = ParseComNumber(entry);
        if (!number || entry != "com" + std::to_string(*number)) {
            continue;  // only the spelling ResolvePortName looks for
        }
        std::error_code ignored;
        if (!fs::exists(it->path(), ignored)) {
            continue;
        }
        const fs::path target = fs::canonical(it->path(), ignored);
        if (!fs::is_character_file(target, ignored)) {
            continue;  // a file, a FIFO or a folder is no port
        }
        SerialPortInfo info;
        if (const std::optional<SerialPortInfo> sysfs = DescribeTty(
                fs::path(roots.sysClassTty) / target.filename(), target.filename(), roots.dev)) {
            info = *sysfs;
        }
        info.name = entry;
        info.device = target.string();
        info.accessible = Accessible(info.device);
        ports.push_back(std::move(info));
    }
    return ports;
}

std::vector<SerialPortInfo> ListSysfs(const PortListingRoots& roots) {
    std::vector<SerialPortInfo> ports;
    const std::map<std::string, std::string> byId = ByIdLinks(roots.dev);
    std::error_code error;
    for (fs::directory_iterator it(roots.sysClassTty, error), end; !error && it != end;
         it.increment(error)) {
        const std::string tty = it->path().filename().string();
        std::optional<SerialPortInfo> info = DescribeTty(it->path(), tty, roots.dev);
        if (!info) {
            continue;
        }
        if (const auto link = byId.find(tty); link != byId.end()) {
            info->byId = link->second;
        }
        ports.push_back(std::move(*info));
    }
    return ports;
}

// comN names first, by number; then the rest by device path.
void SortPorts(std::vector<SerialPortInfo>& ports) {
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        const std::optional<int> na = ParseComNumber(a.name);
        const std::optional<int> nb = ParseComNumber(b.name);
        if (na && nb) {
            return *na < *nb;
        }
        if (na || nb) {
            return na.has_value();
        }
        return a.device < b.device;
    });
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const PortListingRoots& roots) {
    const char* folder = std::getenv(kPortDirVariable);
    std::vector<SerialPortInfo> ports =
        (folder != nullptr && *folder != '\0') ? ListPortFolder(folder, roots) : ListSysfs(roots);
    SortPorts(ports);
    return ports;
}

}  // namespace kelm9d
