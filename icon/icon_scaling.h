// The icon at other sizes than it is drawn at, for the desktop's icon theme.
#pragma once

#include <cstdint>
#include <vector>

#include "icon/window_icon_pixels.h"

namespace kelm9d {

// The window icon resampled to size x size (straight-alpha 0xAARRGGBB, rows
// top to bottom): each target pixel averages the source area it covers,
// colour weighted by alpha, so that shrinking keeps thin lines and does not
// darken edges, and enlarging by whole factors repeats pixels.
std::vector<std::uint32_t> ScaleIcon(const WindowIconPixels& pixels, int size);

}  // namespace kelm9d
