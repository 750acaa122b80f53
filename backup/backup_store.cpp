#include "backup/backup_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/checksum/crc32.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupExtension = ".k9backup";
constexpr std::uintmax_t kLargestBackup = 64 * 1024;  // a real one is under 4 KiB

// Paths are UTF-8 texts everywhere in the program.
fs::path PathOf(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Only letters, digits and '-' from the serial number go into a file name.
std::string FileNameSafe(const std::string& text) {
    std::string safe;
    for (const char c : text) {
        const bool plain =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        safe.push_back(plain ? c : '_');
    }
    return safe.empty() ? "no-serial" : safe;
}

std::string BlockTag(const ParameterBlock& block) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x",
                  static_cast<unsigned>(Crc32(std::string_view(
                      reinterpret_cast<const char*>(block.data()), block.size()))));
    return tag;
}

std::string CompactTime(const std::string& timeUtc) {
    std::string compact;
    for (const char c : timeUtc) {
        if (c != '-' && c != ':') {
            compact.push_back(c);
        }
    }
    return compact;
}

}  // namespace

std::string DefaultBackupFolder() {
#ifdef _WIN32
    const std::string base = Env("LOCALAPPDATA");
    return base.empty() ? "" : TextOf(PathOf(base) / "kelm9dmaster" / "backups");
#else
    std::string base = Env("XDG_STATE_HOME");
    if (base.empty()) {
        const std::string home = Env("HOME");
        if (home.empty()) {
            return "";
        }
        base = (fs::path(home) / ".local" / "state").string();
    }
    return (fs::path(base) / "kelm9dmaster" / "backups").string();
#endif
}

std::string UtcTimeText(std::time_t when) {
    // By the calendar, not the C library: the same on every platform.
    using namespace std::chrono;
    const sys_seconds time{seconds{static_cast<long long>(when)}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

BackupRead LoadBackup(const std::string& path) {
    BackupRead read;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(PathOf(path), error);
    if (error || size > kLargestBackup) {
        read.error = error ? "cannot read " + path + ": " + error.message()
                           : path + " is too large to be a backup";
        return read;
    }
    std::ifstream file(PathOf(path), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file) {
        read.error = "cannot read " + path;
        return read;
    }
    read = ParseBackup(content.str());
    if (!read.backup) {
        read.error = path + ": " + read.error;
    }
    return read;
}

SavedBackup SaveBackupAs(const std::string& path, const Backup& backup,
                         const BeforeRename& beforeRename) {
    SavedBackup saved;
    saved.path = path;
    saved.error = WriteFileAtomically(path, FormatBackup(backup), beforeRename);
    return saved;
}

SavedBackup SaveBackupInFolder(const std::string& folder, const Backup& backup,
                               const BeforeRename& beforeRename) {
    SavedBackup saved;
    if (folder.empty()) {
        saved.error = "no folder for backups: neither the state folder nor the home folder is set";
        return saved;
    }
    std::error_code error;
    fs::create_directories(PathOf(folder), error);
    if (error) {
        saved.error = "cannot create " + folder + ": " + error.message();
        return saved;
    }
    // Same detector, same block: the file is already there. The name only
    // narrows the search; the content decides.
    const std::string prefix =
        FileNameSafe(BlockSerialText(backup.block)) + "_" + BlockTag(backup.block) + "_";
    for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(folder), error)) {
        const std::string name = TextOf(entry.path().filename());
        if (name.rfind(prefix, 0) != 0 || entry.path().extension() != kBackupExtension) {
            continue;
        }
        const BackupRead existing = LoadBackup(TextOf(entry.path()));
        if (existing.backup && existing.backup->block == backup.block) {
            saved.path = TextOf(entry.path());
            saved.reused = true;
            return saved;
        }
    }
    const std::string name = prefix + CompactTime(backup.timeUtc) + kBackupExtension;
    return SaveBackupAs(TextOf(PathOf(folder) / PathOf(name)), backup, beforeRename);
}

}  // namespace kelm9d
