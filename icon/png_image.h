// A PNG encoder small enough to read in one sitting: 8-bit RGBA, no
// filtering, the image data in stored (uncompressed) deflate blocks. Icons
// are a few hundred kilobytes at most, so compression is not worth a
// dependency.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelm9d {

// `pixels` holds width * height straight-alpha 0xAARRGGBB values, rows top
// to bottom. Empty when the sizes do not match or are zero.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint32_t> pixels);

}  // namespace kelm9d
