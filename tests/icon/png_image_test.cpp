/*
 * Checks the CRC-32 routine against fixed values and the PNG encoder against one exact byte
 * stream. It also checks which sizes the encoder refuses, where it returns an empty vector instead
 * of a file.
 */
#include "icon/png_image.h"
#include "platform/checksum/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelm9d {
namespace {

// The span borrows the characters of text without copying them, so it is only usable while that
// storage lives; the literals passed here outlive each call.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The string "123456789" is the customary CRC-32 check input, so a wrong polynomial, bit order,
// initial value or final inversion changes the first result.
TEST(Crc32, MatchesTheStandardCheckValues) {
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926U);
    EXPECT_EQ(Crc32(Bytes("IEND")), 0xAE426082U);  // every PNG ends with this CRC
    // With no input the initial value and the final inversion cancel, which leaves zero.
    EXPECT_EQ(Crc32(Bytes("")), 0U);
}

// The whole stream is spelled out, so any change to chunk order, the compression header, the block
// layout or any checksum shows up as a mismatch.
TEST(EncodePng, OnePixelIsByteExact) {
    const std::vector<std::uint32_t> pixel = {0x80FF2040U};
    const std::vector<std::uint8_t> expected = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                          // signature
        0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01,  // IHDR 1 x
        0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,  // 1, RGBA
        0x89,                                                                    //
        0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x05,  // IDAT
        0x00, 0xFA, 0xFF, 0x00, 0xFF, 0x20, 0x40, 0x80, 0x05, 0x61, 0x01, 0xE0,  // Adler-32
        0x85, 0x26, 0x60, 0xDD,                                                  // CRC
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,  // IEND
    };
    EXPECT_EQ(EncodePng(1, 1, pixel), expected);
}

// The negative case matters because -2 times -2 is 4, which equals the pixel count; only a check
// on the sign can refuse it.
TEST(EncodePng, RefusesSizesThatDoNotMatchThePixels) {
    const std::vector<std::uint32_t> four(4, 0xFF000000U);
    EXPECT_TRUE(EncodePng(3, 1, four).empty());
    EXPECT_TRUE(EncodePng(0, 0, {}).empty());
    EXPECT_TRUE(EncodePng(-2, -2, four).empty());
    EXPECT_FALSE(EncodePng(2, 2, four).empty());
}

}  // namespace
}  // namespace kelm9d
