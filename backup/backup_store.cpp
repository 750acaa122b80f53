/*
 * Finds the program's state folder and loads and saves backup files in it. SaveBackupInFolder
 * first looks for a file that already holds the same block and returns it as reused. Otherwise it
 * writes a new file named from the serial, a CRC tag of the block and the compact time, trying
 * numbered variants when a name is taken. Every write goes through SaveBackupAs, which never
 * replaces an existing file, and LoadBackup refuses oversized or damaged files before ParseBackup
 * reads them.
 */
#include "backup/backup_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "backup/utf8_path.h"
#include "platform/checksum/crc32.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

// The extension that names are built with and that the reuse search matches on.
constexpr const char* kBackupExtension = ".k9backup";
// LoadBackup refuses a larger file before reading any of it.
constexpr std::uintmax_t kLargestBackup = 64 * 1024;  // a real one is under 4 KiB

// The names tried are stem, stem-2 and so on up to stem-16.
constexpr int kNamesPerBackup = 16;

// A relative base folder would move with the working folder: the XDG rules
// say to ignore it, and the same holds for LOCALAPPDATA.
std::string AbsoluteFolderFromEnv(const char* name) {
    // An unset or relative value gives an empty text, and the caller then falls back or gives up.
    const char* value = std::getenv(name);
    return value != nullptr && PathOf(value).is_absolute() ? value : "";
}

// The CRC-32 of the raw block bytes as 8 lowercase hex digits. Equal tags only suggest equal
// blocks, so HoldsBlock still compares the content.
std::string BlockTag(const ParameterBlock& block) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x",
                  static_cast<unsigned>(Crc32(std::string_view(
                      reinterpret_cast<const char*>(block.data()), block.size()))));
    return tag;
}

// "2024-05-01T12:00:00Z" becomes "20240501T120000Z", which keeps colons out of file names.
std::string CompactTime(const std::string& timeUtc) {
    std::string compact;
    for (const char c : timeUtc) {
        if (c != '-' && c != ':') {
            compact.push_back(c);
        }
    }
    return compact;
}

// A backup at `path` that holds exactly `block`.
bool HoldsBlock(const std::string& path, const ParameterBlock& block) {
    // Any load or parse failure counts as not holding the block.
    const BackupRead existing = LoadBackup(path);
    return existing.backup && existing.backup->block == block;
}

}  // namespace

// LOCALAPPDATA/kelm9dmaster on Windows; elsewhere XDG_STATE_HOME/kelm9dmaster, or
// HOME/.local/state/kelm9dmaster as the fallback. The result is empty when no base is set.
std::string ProgramStateFolder() {
#ifdef _WIN32
    const std::string base = AbsoluteFolderFromEnv("LOCALAPPDATA");
    return base.empty() ? "" : TextOf(PathOf(base) / "kelm9dmaster");
#else
    std::string base = AbsoluteFolderFromEnv("XDG_STATE_HOME");
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            return "";
        }
        base = (fs::path(home) / ".local" / "state").string();
    }
    return (fs::path(base) / "kelm9dmaster").string();
#endif
}

std::string ProgramStateSubfolder(const std::string& name) {
    const std::string state = ProgramStateFolder();
    // Stays empty when there is no state folder, which SaveBackupInFolder reports as having no
    // folder.
    return state.empty() ? "" : TextOf(PathOf(state) / PathOf(name));
}

std::string DefaultBackupFolder() {
    return ProgramStateSubfolder("backups");
}

// Everything but ASCII letters, digits and '-' becomes '_', so "KX/23.1" gives "KX_23_1" and no
// separator or dot reaches the path.
std::string SerialFileStem(std::string_view text) {
    std::string safe;
    for (const char c : text) {
        const bool plain =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        safe.push_back(plain ? c : '_');
    }
    return safe.empty() ? "no-serial" : safe;
}

// Flooring to whole days also works before 1970, keeping time - day within one day. For example,
// 86399 gives "1970-01-01T23:59:59Z".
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
    // Fails for a missing path as well, with the system's reason in the message.
    const std::uintmax_t size = fs::file_size(PathOf(path), error);
    if (error || size > kLargestBackup) {
        read.error = error ? "cannot read " + path + ": " + error.message()
                           : path + " is too large to be a backup";
        return read;
    }
    std::ifstream file(PathOf(path), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    // Catches a file that could not be opened, even though its size was read just before.
    if (!file) {
        read.error = "cannot read " + path;
        return read;
    }
    read = ParseBackup(content.str());
    if (!read.backup) {
        // Prefixes the path to ParseBackup's reason so the operator knows which file was refused.
        read.error = path + ": " + read.error;
    }
    return read;
}

// Gives an existing path its own message, because a backup is never allowed to replace a file.
SavedBackup SaveBackupAs(const std::string& path, const Backup& backup,
                         const BeforeRename& beforeRename) {
    const FileWrite write = WriteNewFileAtomically(path, FormatBackup(backup), beforeRename);
    SavedBackup saved;
    saved.path = path;
    saved.exists = write.exists;
    saved.error =
        write.exists ? path + " already exists; a backup never replaces a file" : write.error;
    return saved;
}

SavedBackup SaveBackupInFolder(const std::string& folder, const Backup& backup,
                               const BeforeRename& beforeRename) {
    SavedBackup saved;
    // An empty folder is what DefaultBackupFolder returns when no state or home folder is set.
    if (folder.empty()) {
        saved.error = "no folder for backups: neither the state folder nor the home folder is set";
        return saved;
    }
    saved.error = CreatePrivateFolders(folder);
    if (!saved.error.empty()) {
        return saved;
    }
    // Same detector, same block: the file is already there. The name only
    // narrows the search; the content decides.
    const std::string prefix =
        SerialFileStem(BlockSerialText(backup.block)) + "_" + BlockTag(backup.block) + "_";
    std::error_code error;
    // A failed listing just ends the search, and saving goes on under a new name.
    for (fs::directory_iterator it(PathOf(folder), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = TextOf(it->path().filename());
        // The name prefix and the extension only narrow the search; HoldsBlock loads the file and
        // compares the whole block.
        if (name.starts_with(prefix) && it->path().extension() == kBackupExtension &&
            HoldsBlock(TextOf(it->path()), backup.block)) {
            saved.path = TextOf(it->path());
            saved.reused = true;
            return saved;
        }
    }
    // A name taken since the search is another save of the same set, or a
    // file that is not ours to replace: then the next name.
    const std::string stem = prefix + CompactTime(backup.timeUtc);
    for (int n = 1; n <= kNamesPerBackup; ++n) {
        // For example "KX23110500017_1a2b3c4d_20240501T120000Z.k9backup", then the same name with
        // "-2" before the extension.
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + kBackupExtension;
        saved = SaveBackupAs(TextOf(PathOf(folder) / PathOf(name)), backup, beforeRename);
        // Success and failures other than a taken name both return as they are, with the error
        // left in place on failure.
        if (!saved.exists) {
            return saved;
        }
        // A taken name that holds the same block came from another save of this set, so that file
        // is reused.
        if (HoldsBlock(saved.path, backup.block)) {
            saved.error.clear();
            saved.exists = false;
            saved.reused = true;
            return saved;
        }
    }
    saved.error = "every name for this backup in " + folder + " is taken";
    // The last attempt left exists set, so it is cleared and only the error reports the failure.
    saved.exists = false;
    return saved;
}

}  // namespace kelm9d
