/*
 * Implements LockedLogFile on Windows behind the same interface as the POSIX file. Open takes a
 * handle and a waiting LockFileEx on one byte, shared for readers and exclusive for appenders.
 * Close releases that lock before closing the handle. ReadAt reads at explicit offsets through
 * OVERLAPPED, and Append writes through a handle opened with append rights, then flushes it.
 */
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "backup/utf8_path.h"
#include "history/locked_log_file.h"

namespace kelm9d {
namespace {

std::string Failure(const char* step, const std::string& path, DWORD error) {
    return std::string(step) + " " + path + ": error " + std::to_string(error);
}

// The lock covers one byte far beyond any log's end: Windows locks keep
// others from reading the range they cover, and readers must still read.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEU;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFU;

// Each call builds a fresh OVERLAPPED naming the same byte, because lock and unlock must name the
// same range.
OVERLAPPED LockPlace() {
    OVERLAPPED place{};
    place.Offset = kLockOffsetLow;
    place.OffsetHigh = kLockOffsetHigh;
    return place;
}

}  // namespace

LockedLogFile::~LockedLogFile() {
    Close();
}

void LockedLogFile::Close() {
    if (handle_ != nullptr) {
        // Unlocks the byte explicitly before the handle is closed.
        OVERLAPPED place = LockPlace();
        ::UnlockFileEx(handle_, 0, 1, 0, &place);
        ::CloseHandle(handle_);
        handle_ = nullptr;
    }
}

std::string LockedLogFile::Open(const std::string& path, LogAccess access, bool* missing) {
    Close();
    path_ = path;
    const bool append = access == LogAccess::kAppend;
    // Append access alone: every write lands at the end, whatever happens.
    const DWORD rights = append ? GENERIC_READ | FILE_APPEND_DATA : GENERIC_READ;
    // The share flags let other programs open the file for reading, writing or deleting at the
    // same time; the byte lock, not the sharing mode, keeps them apart. OPEN_ALWAYS creates the
    // log for appenders, while OPEN_EXISTING makes a reader fail on a missing file.
    HANDLE file = ::CreateFileW(
        PathOf(path).c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, append ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (missing != nullptr) {
            *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        }
        return Failure("cannot open", path, error);
    }
    OVERLAPPED place = LockPlace();
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the lock is granted. On failure the
    // handle is closed and handle_ stays null.
    if (!::LockFileEx(file, append ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &place)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        return Failure("cannot lock", path, error);
    }
    handle_ = file;
    return {};
}

std::uint64_t LockedLogFile::Size() const {
    LARGE_INTEGER size{};
    return handle_ != nullptr && ::GetFileSizeEx(handle_, &size)
               ? static_cast<std::uint64_t>(size.QuadPart)
               : 0;
}

std::string LockedLogFile::ReadAt(std::uint64_t offset, std::size_t count, std::string& out) const {
    const std::size_t start = out.size();
    out.resize(start + count);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at{};
        // The 64-bit offset is split into the two 32-bit halves OVERLAPPED takes; for example,
        // offset 4294967296 gives Offset 0 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        // Each call asks for at most 1 GiB, so the count always fits a DWORD.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1U << 30));
        DWORD got = 0;
        if (!::ReadFile(handle_, out.data() + start + done, want, &got, &at)) {
            const DWORD error = ::GetLastError();
            out.resize(start + done);
            // Reading at or past the end reports ERROR_HANDLE_EOF. That ends the read without an
            // error, as a zero-byte read does below.
            return error == ERROR_HANDLE_EOF ? std::string() : Failure("cannot read", path_, error);
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    out.resize(start + done);
    return {};
}

std::string LockedLogFile::Append(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
        // No OVERLAPPED offset is given: with append rights each write goes to the current end. A
        // zero-byte write counts as a failure, so the loop cannot spin.
        if (!::WriteFile(handle_, bytes.data() + done, want, &written, nullptr) || written == 0) {
            return Failure("cannot write", path_, ::GetLastError());
        }
        done += written;
    }
    if (!::FlushFileBuffers(handle_)) {
        return Failure("cannot flush", path_, ::GetLastError());
    }
    return {};
}

}  // namespace kelm9d
