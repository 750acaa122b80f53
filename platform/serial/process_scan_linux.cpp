/*
 * Implements ScanProcesses by walking each numeric entry of a /proc-like tree, reading its comm
 * and resolving every fd link. FindPortHolder runs that scan on the live /proc for a device path
 * with its links followed. A process with a ptmx descriptor whose fdinfo tty-index equals the
 * device's /dev/pts number counts as the pty's peer, even if it also holds the device; otherwise a
 * link equal to the device makes it a holder. Both lists come back sorted by pid.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/serial/process_scan.h"

namespace kelm9d {
namespace {

constexpr std::string_view kPtsFolder = "/dev/pts/";

// An unreadable file gives an empty string, because getline on a failed stream leaves the line
// empty.
std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The index of the pseudo-terminal a master descriptor serves, from its
// fdinfo; -1 when it does not say.
long PtyIndexOf(const std::filesystem::path& fdinfo) {
    std::ifstream in(fdinfo);
    std::string line;
    constexpr std::string_view kKey = "tty-index:";
    while (std::getline(in, line)) {
        if (line.rfind(kKey, 0) == 0) {
            // Blanks after the key are skipped: "tty-index:\t3" gives 3.
            const std::string value = line.substr(line.find_first_not_of(" \t", kKey.size()));
            return AllDigits(value) ? std::stol(value) : -1;
        }
    }
    return -1;
}

}  // namespace

ProcessScan ScanProcesses(const std::string& procRoot, const std::string& device, int selfPid) {
    namespace fs = std::filesystem;
    ProcessScan scan;
    long ptyIndex = -1;
    // "/dev/pts/7" gives 7. Any other device leaves -1, and the ptmx check below never runs.
    if (device.rfind(kPtsFolder, 0) == 0 && AllDigits(device.substr(kPtsFolder.size()))) {
        ptyIndex = std::stol(device.substr(kPtsFolder.size()));
    }
    std::error_code error;
    // If procRoot cannot be opened, the error overload yields an empty range, so the scan comes
    // back empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(procRoot, error)) {
        const std::string name = entry.path().filename().string();
        if (!AllDigits(name) || std::stol(name) == selfPid) {
            continue;
        }
        const ProcessRef process{static_cast<int>(std::stol(name)),
                                 FirstLine(entry.path() / "comm")};
        // Noted whether or not it holds the device; of several, the last one iterated wins.
        if (process.command == "ModemManager") {
            scan.modemManager = process;
        }
        std::error_code fdError;
        fs::directory_iterator fds(entry.path() / "fd", fdError);
        if (fdError) {
            // Gone meanwhile, or another user's: only the latter hides something.
            scan.unreadable += fdError == std::errc::permission_denied ? 1 : 0;
            continue;
        }
        bool holds = false;
        bool peer = false;
        for (const fs::directory_entry& fd : fds) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd.path(), linkError);
            if (linkError) {
                continue;
            }
            // An exact path comparison: the device must already have its links followed, as
            // FindPortHolder ensures with canonical.
            holds = holds || target == device;
            if (ptyIndex >= 0 && target.filename() == "ptmx") {
                peer =
                    peer || PtyIndexOf(entry.path() / "fdinfo" / fd.path().filename()) == ptyIndex;
            }
        }
        // Peer wins over holder, so the far end of a pty is never reported as a rival.
        if (peer) {
            scan.ptyPeers.push_back(process);
        } else if (holds) {
            scan.holders.push_back(process);
        }
    }
    const auto byPid = [](const ProcessRef& a, const ProcessRef& b) { return a.pid < b.pid; };
    std::sort(scan.holders.begin(), scan.holders.end(), byPid);
    std::sort(scan.ptyPeers.begin(), scan.ptyPeers.end(), byPid);
    return scan;
}

std::optional<ProcessRef> FindPortHolder(const std::string& device) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(device, error);
    if (error) {
        return std::nullopt;
    }
    const ProcessScan scan = ScanProcesses("/proc", real.string(), static_cast<int>(::getpid()));
    if (scan.holders.empty()) {
        return std::nullopt;
    }
    // The lowest pid, since the holders are sorted.
    return scan.holders.front();
}

}  // namespace kelm9d
