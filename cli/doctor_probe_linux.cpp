/*
 * Collects the Linux facts the doctor checks against. A device path is followed through its links
 * and stat'ed, and its owner and group are named from the user and group databases. For character
 * devices, udev's stored record is read as well. The user's facts are the effective uid, the
 * effective gid and the supplementary groups. The process scan walks /proc for the resolved device
 * path and is given this program's own pid.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/doctor_probe.h"
#include "platform/serial/process_scan.h"

namespace kelm9d {
namespace {

std::string UserName(uid_t uid) {
    // When the lookup fails, finds no entry or overflows this buffer, the uid is written as a
    // number instead, so uid 1000 with no entry gives "1000".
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
    // The buffer is larger than the one for user names because a group entry carries its member
    // list. If it is still too small, getgrgid_r reports an error and the group falls back to its
    // number with no members.
    std::string buffer(65536, '\0');
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {std::to_string(gid), {}};
    }
    std::vector<std::string> members;
    // gr_mem is a null-terminated array of names; the outer check also covers an entry with no
    // member array at all.
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        members.emplace_back(*member);
    }
    return {entry.gr_name, members};
}

// What udev recorded about the device: whether ID_MM_DEVICE_IGNORE is 1.
std::optional<bool> ModemManagerIgnores(dev_t device) {
    // udev keeps character devices under "c<major>:<minor>", so major 188, minor 0 reads
    // /run/udev/data/c188:0.
    const std::string file =
        "/run/udev/data/c" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Only this exact line counts; a missing property or any other value gives false, not
        // nullopt.
        if (line == "E:ID_MM_DEVICE_IGNORE=1") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<DeviceFacts> PlatformDeviceFacts(const std::string& path) {
    std::error_code error;
    // canonical fails on a path that does not exist, which turns into nullopt: no such device.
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
    // The effective group goes in first, and it may appear again among the supplementary groups.
    user.sessionGroups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        // The second call can fail if the group count grew between the calls. In that case the
        // list shrinks to nothing and only the effective group remains.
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
