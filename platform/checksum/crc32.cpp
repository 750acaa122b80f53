/*
 * Computes CRC-32 one byte at a time through a 256-entry table that is built once, on the first
 * call. The text overload views its characters as bytes and passes them to the span overload, so
 * equal bytes always give equal sums.
 */
#include "platform/checksum/crc32.h"

#include <array>

namespace kelm9d {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    // The sum is inverted on the way in and again on the way out. A returned sum can therefore be
    // passed back as `crc` to continue over more bytes, because the two inversions cancel between
    // calls.
    crc = ~crc;
    for (const std::uint8_t byte : bytes) {
        crc = table[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
    }
    return ~crc;
}

std::uint32_t Crc32(std::string_view text) {
    // A char and an unsigned char may alias each other: no copy needed.
    return Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace kelm9d
