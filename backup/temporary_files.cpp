/*
 * Names temporary files and finds and removes the stale ones left in a folder. TemporaryName
 * builds a name from random bits. IsTemporaryName accepts exactly that shape, and
 * RemoveStaleTemporaries uses it to decide which folder entries it may delete.
 */
#include "backup/temporary_files.h"

#include <cstdio>
#include <system_error>

#include "backup/utf8_path.h"

namespace kelm9d {
namespace {

constexpr std::string_view kTemporaryPrefix = ".kelm9d-";
constexpr std::size_t kRandomDigits = 16;

bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string TemporaryName(std::uint64_t random) {
    char digits[kRandomDigits + 1];
    // %016llx zero-pads to 16 lowercase hex digits. For example, 255 gives
    // ".kelm9d-00000000000000ff.tmp". The buffer holds the 16 digits plus the terminator.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    return std::string(kTemporaryPrefix) + digits + std::string(kTemporarySuffix);
}

bool IsTemporaryName(std::string_view name) {
    // The length is checked first: 8 + 16 + 4 = 28 bytes. Only lowercase hex is accepted, because
    // that is what TemporaryName writes.
    if (name.size() != kTemporaryPrefix.size() + kRandomDigits + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    for (const char c : name.substr(kTemporaryPrefix.size(), kRandomDigits)) {
        if (!IsLowerHex(c)) {
            return false;
        }
    }
    return true;
}

void RemoveStaleTemporaries(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    const fs::file_time_type now = fs::file_time_type::clock::now();
    // The scan stops quietly at the first error, a missing folder included. An empty folder means
    // the current directory.
    for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code ignored;
        // Not followed: a link with our name is not ours, whatever it points to.
        if (!IsTemporaryName(TextOf(path.filename())) ||
            !fs::is_regular_file(fs::symlink_status(path, ignored))) {
            continue;
        }
        const fs::file_time_type written = fs::last_write_time(path, ignored);
        // Every file is measured against the one `now` taken before the loop. A file whose time
        // cannot be read is kept, and so is one dated in the future.
        if (!ignored && now - written > kStaleTemporaryAge) {
            fs::remove(path, ignored);
        }
    }
}

}  // namespace kelm9d
