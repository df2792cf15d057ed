// The busy bar's frames: the sweep of its edges and the drawing into an off-screen image, with no
// window system involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace irvane {

// Colours as the plug-in's callers give them: 0x00BBGGRR.
constexpr uint32_t kBusyBackground = 0xC8D0D9;

// 0x00BBGGRR to 0x00RRGGBB, the order the off-screen image keeps.
constexpr uint32_t BgrToRgb(uint32_t colour) {
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

// Left and top inclusive, right and bottom exclusive.
struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Pixels 0x00RRGGBB, row by row from the top; the image's origin is the window's origin.
class OffscreenImage {
public:
    OffscreenImage(int32_t width, int32_t height);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[Index(x, y)]; }
    const uint32_t *Row(int32_t y) const { return pixels_.data() + Index(0, y); }

    // Both fills clip `rect` to the image. FillHatch paints 1-pixel lines at 45 degrees rising to
    // the right, 8 pixels apart, where (x + y) mod 8 is 7, and leaves the pixels between them.
    void FillSolid(const PixelRect &rect, uint32_t rgb);
    void FillHatch(const PixelRect &rect, uint32_t rgb);

private:
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * width_ + x; }
    PixelRect Clip(const PixelRect &rect) const;

    int32_t width_, height_;
    std::vector<uint32_t> pixels_;
};

// The bar's edges: it grows from the left to full width (phase 0), shrinks towards the right
// (1), grows back from the right (2) and shrinks towards the left (3).
struct BarState {
    int32_t a = 0, b = 0;
    int phase = 0;
};

void AdvanceBar(BarState &bar, int32_t step, int32_t width);

// One indicator's frame sequence; colours 0x00BBGGRR.
class BusyAnimation {
public:
    BusyAnimation(int32_t width, int32_t height, uint32_t background, uint32_t barcolour);
    void DrawNextFrame();
    const OffscreenImage &Image() const { return image_; }
    const BarState &Bar() const { return bar_; }

private:
    OffscreenImage image_;
    uint32_t background_, barcolour_;
    int32_t step_;
    BarState bar_;
};

} // namespace irvane
