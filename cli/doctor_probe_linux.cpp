#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "cli/doctor_probe.h"
#include "cli/process_scan.h"

namespace kelm9d {
namespace {

constexpr std::string_view kPtsFolder = "/dev/pts/";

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
            const std::string value = line.substr(line.find_first_not_of(" \t", kKey.size()));
            return AllDigits(value) ? std::stol(value) : -1;
        }
    }
    return -1;
}

std::string UserName(uid_t uid) {
    std::string buffer(4096, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return entry.pw_name;
    }
    return std::to_string(uid);
}

// The group's name and the users it lists as members.
std::pair<std::string, std::vector<std::string>> GroupOf(gid_t gid) {
    std::string buffer(65536, '\0');
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {std::to_string(gid), {}};
    }
    std::vector<std::string> members;
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        members.emplace_back(*member);
    }
    return {entry.gr_name, members};
}

// What udev recorded about the device: whether ID_MM_DEVICE_IGNORE is 1.
std::optional<bool> ModemManagerIgnores(dev_t device) {
    const std::string file =
        "/run/udev/data/c" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line == "E:ID_MM_DEVICE_IGNORE=1") {
            return true;
        }
    }
    return false;
}

}  // namespace

ProcessScan ScanProcesses(const std::string& procRoot, const std::string& device, int selfPid) {
    namespace fs = std::filesystem;
    ProcessScan scan;
    long ptyIndex = -1;
    if (device.rfind(kPtsFolder, 0) == 0 && AllDigits(device.substr(kPtsFolder.size()))) {
        ptyIndex = std::stol(device.substr(kPtsFolder.size()));
    }
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(procRoot, error)) {
        const std::string name = entry.path().filename().string();
        if (!AllDigits(name) || std::stol(name) == selfPid) {
            continue;
        }
        const ProcessRef process{static_cast<int>(std::stol(name)),
                                 FirstLine(entry.path() / "comm")};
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
            holds = holds || target == device;
            if (ptyIndex >= 0 && target.filename() == "ptmx") {
                peer =
                    peer || PtyIndexOf(entry.path() / "fdinfo" / fd.path().filename()) == ptyIndex;
            }
        }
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

std::optional<DeviceFacts> PlatformDeviceFacts(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    struct stat status {};
    if (error || ::stat(real.c_str(), &status) != 0) {
        return std::nullopt;
    }
    DevicePermissions permissions;
    permissions.mode = status.st_mode;
    permissions.uid = status.st_uid;
    permissions.gid = status.st_gid;
    permissions.owner = UserName(status.st_uid);
    std::tie(permissions.group, permissions.groupMembers) = GroupOf(status.st_gid);
    return DeviceFacts{
        real.string(), permissions,
        S_ISCHR(status.st_mode) ? ModemManagerIgnores(status.st_rdev) : std::nullopt};
}

std::optional<UserFacts> PlatformUserFacts() {
    UserFacts user;
    user.uid = ::geteuid();
    user.name = UserName(user.uid);
    user.sessionGroups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        user.sessionGroups.insert(user.sessionGroups.end(), groups.begin(), groups.end());
    }
    return user;
}

std::optional<ProcessScan> PlatformProcessScan(const DeviceFacts& device) {
    return ScanProcesses("/proc", device.path, static_cast<int>(::getpid()));
}

}  // namespace kelm9d
