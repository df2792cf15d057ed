/*
 * Draws the busy bar frame by frame into a pixel buffer. Each frame clears the buffer, moves the
 * bar's edges one step through a four-phase cycle and hatches the span between them. The fills
 * clip first, so rectangles may reach outside the image.
 */
#include "busy/animation_frame.h"

#include <algorithm>

namespace irvane {

// Negative sides become 0, giving an empty image.
OffscreenImage::OffscreenImage(int32_t width, int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {}

PixelRect OffscreenImage::Clip(const PixelRect &rect) const {
    // A rectangle wholly outside comes out empty or inverted, and the fill loops then do nothing.
    return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width_),
            std::min(rect.bottom, height_)};
}

void OffscreenImage::FillSolid(const PixelRect &rect, uint32_t rgb) {
    PixelRect r = Clip(rect);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            pixels_[Index(x, y)] = rgb;
}

void OffscreenImage::FillHatch(const PixelRect &rect, uint32_t rgb) {
    PixelRect r = Clip(rect);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // First x at or after r.left with (x + y) mod 8 == 7.
        int32_t x = r.left + ((7 - (r.left + y) % 8) + 8) % 8;
        // Steps of 8 keep (x + y) mod 8 at 7: with left 3 and y 2 the row starts at x = 5.
        for (; x < r.right; x += 8)
            pixels_[Index(x, y)] = rgb;
    }
}

void AdvanceBar(BarState &bar, int32_t step, int32_t width) {
    switch (bar.phase) {
    case 0:
        bar.b += step;
        // Overshoot is clamped as the phase changes: at width 537 and step 10, b goes from 530 to
        // 540, cut to 537.
        if (bar.b > width) {
            bar.b = width;
            bar.phase = 1;
        }
        break;
    case 1:
        bar.a += step;
        if (bar.a >= bar.b) {
            bar.a = bar.b;
            bar.phase = 2;
        }
        break;
    case 2:
        bar.a -= step;
        if (bar.a <= 0) {
            bar.a = 0;
            bar.phase = 3;
        }
        break;
    default:
        bar.b -= step;
        if (bar.b <= 0) {
            bar.b = 0;
            bar.phase = 0;
        }
        break;
    }
}

BusyAnimation::BusyAnimation(int32_t width, int32_t height, uint32_t background, uint32_t barcolour)
    : image_(width, height), background_(BgrToRgb(background)), barcolour_(BgrToRgb(barcolour)),
      step_(image_.Width() / 50) {}

void BusyAnimation::DrawNextFrame() {
    const int32_t w = image_.Width(), h = image_.Height();
    // Hatching leaves its gaps untouched, so the previous frame must be erased first.
    image_.FillSolid({0, 0, w, h}, background_);
    AdvanceBar(bar_, step_, w);
    image_.FillHatch({bar_.a, 0, bar_.b, h}, barcolour_);
}

} // namespace irvane
