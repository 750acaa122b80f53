// CRC-32 as PNG chunks, zlib and our backup files use it (reflected,
// polynomial 0xEDB88320): one implementation for all of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelm9d {

// `crc` continues an earlier sum over the bytes before these; 0 to start.
[[nodiscard]] std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The same over the bytes of a text.
[[nodiscard]] std::uint32_t Crc32(std::string_view text);

}  // namespace kelm9d
