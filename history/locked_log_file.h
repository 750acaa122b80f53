// The service log file as the programs share it: every reader and writer
// holds a lock on it while it looks (shared to read, exclusive to append),
// so that two programs never interleave their lines and a reader never sees
// a line half written. flock() on Linux, LockFileEx() on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm9d {

enum class LogAccess { kRead, kAppend };

class LockedLogFile {
  public:
    LockedLogFile() = default;
    ~LockedLogFile();
    LockedLogFile(const LockedLogFile&) = delete;
    LockedLogFile& operator=(const LockedLogFile&) = delete;

    // Opens `path` and waits for its lock. kAppend creates the file,
    // readable and writable by the user only, when it is missing. Returns
    // why it failed, or an empty text; `missing` tells a log that is not
    // there yet (kRead).
    [[nodiscard]] std::string Open(const std::string& path, LogAccess access,
                                   bool* missing = nullptr);

    [[nodiscard]] std::uint64_t Size() const;
    // Up to `count` bytes from `offset`, appended to `out`; an error text or empty.
    [[nodiscard]] std::string ReadAt(std::uint64_t offset, std::size_t count,
                                     std::string& out) const;
    // Writes `bytes` at the end in one write and flushes them to the disk.
    [[nodiscard]] std::string Append(std::string_view bytes);

  private:
    void Close();

    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace kelm9d
