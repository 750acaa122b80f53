/*
 * Resamples the window icon with a box filter. Each target pixel covers a step-wide square of the
 * source, and every source pixel it touches contributes in proportion to the overlapping area.
 * Colour is summed premultiplied by alpha and divided by the alpha sum at the end, so transparent
 * pixels add no colour to their neighbours.
 */
#include "icon/icon_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kelm9d {

std::vector<std::uint32_t> ScaleIcon(const WindowIconPixels& pixels, int size) {
    if (size <= 0) {
        return {};
    }
    const auto n = static_cast<std::size_t>(size);
    std::vector<std::uint32_t> out(n * n, 0);
    // Source pixels per target pixel. For a source twice the target's size, step is 2, and each
    // target pixel averages a 2x2 block, each with weight 1.
    const double step = static_cast<double>(kWindowIconSize) / size;
    // How much of source pixel `s` lies in [from, to).
    const auto overlap = [](int s, double from, double to) {
        // For s = 3, the range [2.5, 4.5) gives 1 and [3.5, 5) gives 0.5. A pixel outside the
        // range gives 0, never a negative weight.
        return std::max(0.0, std::min(to, s + 1.0) - std::max(from, static_cast<double>(s)));
    };
    for (int y = 0; y < size; ++y) {
        const double top = y * step;
        const double bottom = top + step;
        for (int x = 0; x < size; ++x) {
            const double left = x * step;
            const double right = left + step;
            double area = 0, a = 0, r = 0, g = 0, b = 0;  // colour sums premultiplied
            for (int py = static_cast<int>(top); py < kWindowIconSize && py < bottom; ++py) {
                const double wy = overlap(py, top, bottom);
                for (int px = static_cast<int>(left); px < kWindowIconSize && px < right; ++px) {
                    const double w = wy * overlap(px, left, right);
                    const std::uint32_t argb =
                        pixels[static_cast<std::size_t>(py * kWindowIconSize + px)];
                    const double alpha = w * (argb >> 24) / 255.0;
                    area += w;
                    a += alpha;
                    r += ((argb >> 16) & 0xFFU) * alpha;
                    g += ((argb >> 8) & 0xFFU) * alpha;
                    b += (argb & 0xFFU) * alpha;
                }
            }
            // a is 0 when every covered pixel had zero alpha; the output then stays 0, transparent
            // black.
            if (a <= 0 || area <= 0) {
                continue;  // fully transparent
            }
            const auto channel = [](double value) {
                return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 255.0)));
            };
            // Alpha is the covered area's average opacity. Each colour is divided by a, which
            // undoes the premultiplication.
            out[static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)] =
                channel(a / area * 255.0) << 24 | channel(r / a) << 16 | channel(g / a) << 8 |
                channel(b / a);
        }
    }
    return out;
}

}  // namespace kelm9d
