#include "icon/icon_scaling.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace kelm9d {
namespace {

// Opaque red where x + y is even, fully transparent elsewhere.
WindowIconPixels Checkerboard() {
    WindowIconPixels pixels{};
    for (int y = 0; y < kWindowIconSize; ++y) {
        for (int x = 0; x < kWindowIconSize; ++x) {
            pixels[static_cast<std::size_t>(y * kWindowIconSize + x)] =
                (x + y) % 2 == 0 ? 0xFFFF0000U : 0x00000000U;
        }
    }
    return pixels;
}

TEST(ScaleIcon, TheDrawnSizeIsUnchangedAndDoubleSizeRepeatsEachPixel) {
    const WindowIconPixels icon = DrawWindowIconPixels();
    const auto same = ScaleIcon(icon, kWindowIconSize);
    ASSERT_EQ(same.size(), icon.size());
    for (std::size_t i = 0; i < icon.size(); ++i) {
        ASSERT_EQ(same[i], icon[i]) << i;
    }
    const auto twice = ScaleIcon(icon, 2 * kWindowIconSize);
    ASSERT_EQ(twice.size(), 4 * icon.size());
    for (std::size_t y = 0; y < 2 * kWindowIconSize; ++y) {
        for (std::size_t x = 0; x < 2 * kWindowIconSize; ++x) {
            ASSERT_EQ(twice[y * 2 * kWindowIconSize + x], icon[(y / 2) * kWindowIconSize + x / 2]);
        }
    }
}

TEST(ScaleIcon, ShrinkingWeighsColourByCoverageSoEdgesDoNotDarken) {
    // Half the area covered by pure red: half alpha, and still pure red,
    // not red averaged with the transparent pixels' black.
    for (const int size : {64, 32, 16}) {
        const auto small = ScaleIcon(Checkerboard(), size);
        ASSERT_EQ(small.size(), static_cast<std::size_t>(size * size));
        EXPECT_EQ(small.front(), 0x80FF0000U) << size;
        EXPECT_EQ(small.back(), 0x80FF0000U) << size;
    }
    const WindowIconPixels clear{};
    for (const std::uint32_t pixel : ScaleIcon(clear, 48)) {
        ASSERT_EQ(pixel, 0U);
    }
    EXPECT_TRUE(ScaleIcon(clear, 0).empty());
}

}  // namespace
}  // namespace kelm9d
