// Our PNG files read back through Qt's decoder, pixel for pixel, including
// an image large enough to need several stored deflate blocks.
#include <gtest/gtest.h>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "icon/icon_scaling.h"
#include "icon/png_image.h"

namespace kelm9d {
namespace {

TEST(PngDecode, EveryIconSizeReadsBackAsDrawn) {
    const WindowIconPixels icon = DrawWindowIconPixels();
    for (const int size : {16, 48, 256}) {
        const std::vector<std::uint32_t> pixels = ScaleIcon(icon, size);
        const std::vector<std::uint8_t> png = EncodePng(size, size, pixels);
        QImage image;
        ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) << size;
        image = image.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.width(), size);
        ASSERT_EQ(image.height(), size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                ASSERT_EQ(image.pixel(x, y),
                          pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                 static_cast<std::size_t>(x)])
                    << size << ": " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace kelm9d
