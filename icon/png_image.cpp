/*
 * Builds a PNG file in memory. The pixels become RGBA rows with filter type none, the rows go into
 * one zlib stream of uncompressed deflate blocks, and that stream becomes the only IDAT chunk
 * between IHDR and IEND. Each chunk carries its length, type, data and a CRC-32 over type and
 * data; the zlib stream ends with the Adler-32 of the raw rows.
 */
#include "icon/png_image.h"

#include "platform/checksum/crc32.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kelm9d {
namespace {

// A stored block's length is a 16-bit field, so larger data is split. For example, 100000 bytes
// become blocks of 65535 and 34465 bytes.
constexpr std::size_t kStoredBlockLimit = 65535;

// Big-endian, as both PNG chunks and the zlib trailer require.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFU));
    }
}

void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              const std::vector<std::uint8_t>& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers type and data but not the length, so the offset of the type is noted before
    // appending it.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const std::span<const std::uint8_t> covered(out.data() + typeAt, 4 + data.size());
    PutBig32(out, Crc32(covered));
}

// 65521 is the Adler-32 modulus; reducing after each byte keeps both sums below it, so neither
// overflows.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521U;
        b = (b + a) % 65521U;
    }
    return (b << 16) | a;
}

// A zlib stream of stored deflate blocks.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
    // The zlib header: deflate with a 32K window, and check bits that make the two bytes a
    // multiple of 31 (0x7801 = 30721 = 31 * 991).
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    // A do-while, so that empty input still produces one final, empty block.
    do {
        const std::size_t length = std::min(kStoredBlockLimit, raw.size() - at);
        const bool last = at + length == raw.size();
        // The BFINAL bit is set only on the last block, with BTYPE 00 (stored); LEN and its
        // complement NLEN follow, each least significant byte first.
        out.push_back(last ? 1 : 0);
        const auto len = static_cast<std::uint16_t>(length);
        const auto nlen = static_cast<std::uint16_t>(~len);
        out.push_back(static_cast<std::uint8_t>(len & 0xFFU));
        out.push_back(static_cast<std::uint8_t>(len >> 8));
        out.push_back(static_cast<std::uint8_t>(nlen & 0xFFU));
        out.push_back(static_cast<std::uint8_t>(nlen >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    PutBig32(out, Adler32(raw));
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint32_t> pixels) {
    // Rejects a mismatch, for example 16x16 sizes with 255 pixels.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return {};
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Each row: filter type 0 (none), then R, G, B, A.
    std::vector<std::uint8_t> raw;
    // Each row is one filter byte plus 4 bytes per pixel, so a 16x16 icon gives 16 * 65 = 1040
    // bytes.
    raw.reserve(h * (1 + 4 * w));
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t argb = pixels[y * w + x];
            raw.push_back(static_cast<std::uint8_t>((argb >> 16) & 0xFFU));
            raw.push_back(static_cast<std::uint8_t>((argb >> 8) & 0xFFU));
            raw.push_back(static_cast<std::uint8_t>(argb & 0xFFU));
            // Alpha moves from the top byte to the last place, as RGBA order requires.
            raw.push_back(static_cast<std::uint8_t>(argb >> 24));
        }
    }
    std::vector<std::uint8_t> header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", StoredZlib(raw));
    PutChunk(out, "IEND", {});
    return out;
}

}  // namespace kelm9d
