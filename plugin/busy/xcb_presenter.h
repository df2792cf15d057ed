// Copies busy-bar frames into an X11 window over a connection of the indicator's own, and asks
// the window's owner to repaint when the indicator ends. Every X error skips the frame quietly.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "busy/animation_frame.h"
#include "busy/presenter.h"

namespace irvane {

// How the X server wants the pixels of a window: its depth, visual masks and ZPixmap layout.
struct XPixelFormat {
    uint8_t depth = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t scanlinePad = 0;
    bool msbFirst = false;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// TrueColor at depth 24 or 32, stored as 24 or 32 bits per pixel.
bool IsSupportedFormat(const XPixelFormat &format);

// 0x00RRGGBB to the server's pixel value; bits of the depth outside the colour masks (alpha of a
// 32-bit visual) are set, so that the bar is opaque.
uint32_t ToXPixel(uint32_t rgb, const XPixelFormat &format);

size_t ScanlineBytes(int32_t width, const XPixelFormat &format);

// Rows [firstRow, firstRow + rows) of `image` as ZPixmap data for xcb_put_image.
void PackRows(const OffscreenImage &image, int32_t firstRow, int32_t rows, const XPixelFormat &format,
              std::vector<uint8_t> &out);

class XcbPresenter final : public WindowPresenter {
public:
    // Connects to the display of DISPLAY, and only when `window` is not 0.
    explicit XcbPresenter(xcb_window_t window);
    ~XcbPresenter() override;
    XcbPresenter(const XcbPresenter &) = delete;
    XcbPresenter &operator=(const XcbPresenter &) = delete;

    // Copies the whole image to (x, y) of the window; false when the frame was skipped.
    bool Present(const OffscreenImage &image, int32_t x, int32_t y) override;

    // Clears the whole window with exposures, so that its owner repaints it, and flushes.
    void Invalidate() override;

    // False once the connection failed or broke; true without a window, which never connects.
    bool Healthy() const override;

private:
    bool Usable() const;
    bool Prepare();
    bool Check(xcb_void_cookie_t cookie);

    xcb_window_t window_;
    xcb_connection_t *connection_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    bool prepared_ = false;
    bool unsupported_ = false;
    XPixelFormat format_;
    std::vector<uint8_t> buffer_;
};

} // namespace irvane
