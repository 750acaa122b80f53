// The time to list the serial ports of a machine like a technician's laptop:
// 32 placeholder 8250 ports (what the kernel makes by default), 64 virtual
// consoles, an on-board UART and four USB adapters, in a sysfs tree and a
// /dev made here. The listing reads attribute files and links only.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial/port_listing.h"

namespace {

namespace fs = std::filesystem;

// Parent directories are made first, so any attribute path can be written in one call; each file
// ends with a newline.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

void Tty(const fs::path& root, const std::string& name, const fs::path& device,
         const std::string& driver) {
    fs::create_directories(device);
    // The driver link points at a directory that is never created, so only the link and its
    // target's name exist.
    fs::create_directory_symlink(root / "sys/bus/drivers" / driver, device / "driver");
    fs::create_directories(root / "sys/class/tty" / name);
    fs::create_directory_symlink(device, root / "sys/class/tty" / name / "device");
    // The /dev entry is an empty regular file, not a device node.
    Write(root / "dev" / name, "");
}

void MakeMachine(const fs::path& root) {
    for (int i = 0; i < 32; ++i) {
        const std::string name = "ttyS" + std::to_string(i);
        Tty(root, name, root / "sys/devices/platform/serial8250" / name, "serial8250");
        // Only ttyS0 gets a nonzero type; the other 31 write 0.
        Write(root / "sys/class/tty" / name / "type", i == 0 ? "4" : "0");
    }
    for (int i = 0; i < 64; ++i) {
        // Consoles get a dev attribute and no device link, unlike every other tty made here.
        Write(root / "sys/class/tty" / ("tty" + std::to_string(i)) / "dev", "4:0");
    }
    for (int i = 0; i < 4; ++i) {
        const fs::path usb = root / "sys/devices/pci0000:00/usb1" / ("1-" + std::to_string(i));
        Write(usb / "idVendor", "0403");
        Write(usb / "idProduct", "6001");
        Write(usb / "manufacturer", "FTDI");
        Write(usb / "product", "FT232R USB UART");
        Write(usb / "serial", "A5028" + std::to_string(i));
        const std::string name = "ttyUSB" + std::to_string(i);
        // The tty sits in an interface directory such as 1-0:1.0 below the USB device, so
        // idVendor, serial and the other attributes are two levels above the directory the device
        // link names.
        Tty(root, name, usb / (usb.filename().string() + ":1.0") / name, "ftdi_sio");
        fs::create_directories(root / "dev/serial/by-id");
        // The relative target resolves from dev/serial/by-id to dev/ttyUSBn.
        fs::create_symlink("../../" + name, root / "dev/serial/by-id" / ("usb-FTDI-" + name));
    }
}

}  // namespace

int main() {
    ::unsetenv("KELM9D_PORT_DIR");
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's writable buffer is
    // passed.
    std::string pattern = (fs::temp_directory_path() / "kelm9d-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const fs::path root = pattern;
    MakeMachine(root);
    const kelm9d::PortListingRoots roots{(root / "sys/class/tty").string(),
                                         (root / "dev").string()};

    // An odd count makes ms[ms.size() / 2] the true median: index 25 of the 51 sorted times.
    constexpr int kRuns = 51;
    std::vector<double> ms;
    std::size_t listed = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // Only the last run's count is kept, for the report and the exit code.
        listed = kelm9d::ListSerialPorts(roots).size();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("listing.ports %zu\n", listed);
    std::printf("listing.median_ms %.3f\n", ms[ms.size() / 2]);
    std::printf("listing.max_ms %.3f\n", ms.back());
    fs::remove_all(root);
    // Exit code 2 sets a wrong count apart from 1, the failed temporary directory; the tree holds
    // one on-board port and four adapters.
    return listed == 5 ? 0 : 2;
}
