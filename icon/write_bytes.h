// Writing a drawn icon file out, for the build tools that draw them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kelm9d {

// Writes `bytes` as the whole file `path`; says why on standard error and
// returns false when that failed.
inline bool WriteBytesToFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(path);
        return false;
    }
    return true;
}

}  // namespace kelm9d
