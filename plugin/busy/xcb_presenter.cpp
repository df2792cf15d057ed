/*
 * Draws offscreen images into an existing X11 window through an XCB connection. Present has
 * Prepare learn the window's pixel layout and create a graphics context once, then PackRows turns
 * each strip of rows into server pixels in buffer_ for a checked request. The layout stays in
 * format_, and the packing helpers need one that IsSupportedFormat accepted. A frame that cannot
 * be drawn ends in a false return.
 */
#include "busy/xcb_presenter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace irvane {

namespace {

// The mask must be one unbroken run of bits. Adding 127 rounds to the nearest level: 128 into mask
// 0xF800 has max 31, gives (3968 + 127) / 255 = 16 and lands as 0x8000.
uint32_t ScaleToMask(uint32_t value8, uint32_t mask) {
    // For zero the shift would be 32, which is undefined on a 32-bit value.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const uint32_t max = mask >> shift;
    return ((value8 * max + 127) / 255) << shift;
}

const xcb_visualtype_t *FindVisual(const xcb_setup_t *setup, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id) return visuals.data;
    return nullptr;
}

const xcb_format_t *FindPixmapFormat(const xcb_setup_t *setup, uint8_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth) return formats.data;
    return nullptr;
}

} // namespace

// Prepare relies on this refusing a default XPixelFormat, whose depth is 0, when no visual or
// pixmap format matched. The scanlinePad tests keep ScanlineBytes from dividing by zero.
bool IsSupportedFormat(const XPixelFormat &f) {
    return (f.depth == 24 || f.depth == 32) && (f.bitsPerPixel == 32 || (f.bitsPerPixel == 24 && f.depth == 24)) &&
           f.redMask != 0 && f.greenMask != 0 && f.blueMask != 0 && f.scanlinePad % 8 == 0 && f.scanlinePad != 0;
}

uint32_t ToXPixel(uint32_t rgb, const XPixelFormat &f) {
    // A shift by 32 is undefined, so depth 32 has its own constant. With masks 0xFF0000, 0xFF00
    // and 0xFF, 0x102030 becomes 0xFF102030 at depth 32 but stays 0x00102030 at depth 24.
    const uint32_t depthBits = f.depth >= 32 ? 0xFFFFFFFFu : (1u << f.depth) - 1;
    return ScaleToMask((rgb >> 16) & 0xFF, f.redMask) | ScaleToMask((rgb >> 8) & 0xFF, f.greenMask) |
           ScaleToMask(rgb & 0xFF, f.blueMask) | (depthBits & ~(f.redMask | f.greenMask | f.blueMask));
}

size_t ScanlineBytes(int32_t width, const XPixelFormat &f) {
    const size_t bits = static_cast<size_t>(width) * f.bitsPerPixel;
    const size_t pad = f.scanlinePad;
    // Rounds up to the pad: five pixels of 24 bits take 120 bits, which a pad of 32 makes 128, or
    // 16 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

void PackRows(const OffscreenImage &image, int32_t firstRow, int32_t rows, const XPixelFormat &f,
              std::vector<uint8_t> &out) {
    const size_t stride = ScanlineBytes(image.Width(), f);
    const int bytes = f.bitsPerPixel / 8;
    // The zeros also fill the padding at each row's end, which the loop does not write.
    out.assign(stride * static_cast<size_t>(rows), 0);
    // Runs of one colour are the rule, so the last conversion is kept.
    uint32_t lastRgb = 0, lastPixel = ToXPixel(0, f);
    for (int32_t r = 0; r < rows; ++r) {
        const uint32_t *src = image.Row(firstRow + r);
        uint8_t *dst = out.data() + stride * static_cast<size_t>(r);
        for (int32_t x = 0; x < image.Width(); ++x, dst += bytes) {
            if (src[x] != lastRgb) {
                lastRgb = src[x];
                lastPixel = ToXPixel(lastRgb, f);
            }
            for (int i = 0; i < bytes; ++i) {
                // In three bytes, pixel 0x102030 is stored as 30 20 10, or as 10 20 30 when
                // msbFirst is set.
                const int shift = 8 * (f.msbFirst ? bytes - 1 - i : i);
                dst[i] = static_cast<uint8_t>(lastPixel >> shift);
            }
        }
    }
}

XcbPresenter::XcbPresenter(xcb_window_t window) : window_(window) {
    if (window_ == 0) return;
    // xcb_connect returns an object even on failure, so Usable asks for its error state and the
    // destructor must still disconnect it.
    connection_ = xcb_connect(nullptr, nullptr);
}

XcbPresenter::~XcbPresenter() {
    if (connection_ == nullptr) return;
    if (gc_ != 0 && !xcb_connection_has_error(connection_)) xcb_free_gc(connection_, gc_);
    xcb_disconnect(connection_);
}

bool XcbPresenter::Usable() const { return connection_ != nullptr && !xcb_connection_has_error(connection_); }

bool XcbPresenter::Healthy() const { return window_ == 0 || Usable(); }

bool XcbPresenter::Check(xcb_void_cookie_t cookie) {
    // Waits for the server's verdict on a checked request; a null result means no error was
    // reported.
    xcb_generic_error_t *error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
}

// Looks up the window's pixel format once; retried on the next frame while the window cannot be
// asked, and given up for good when the format is one this code does not write.
bool XcbPresenter::Prepare() {
    if (prepared_) return true;
    if (unsupported_) return false;
    xcb_generic_error_t *error = nullptr;
    // Both requests go out before either reply is awaited, which saves a round trip.
    auto geometryCookie = xcb_get_geometry(connection_, window_);
    auto attributesCookie = xcb_get_window_attributes(connection_, window_);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection_, geometryCookie, &error);
    std::free(error);
    error = nullptr;
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection_, attributesCookie, &error);
    std::free(error);
    if (geometry == nullptr || attributes == nullptr) {
        std::free(geometry);
        std::free(attributes);
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection_);
    const xcb_visualtype_t *visual = FindVisual(setup, attributes->visual);
    const xcb_format_t *pixmapFormat = FindPixmapFormat(setup, geometry->depth);
    if (visual != nullptr && pixmapFormat != nullptr && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
        format_.depth = geometry->depth;
        format_.bitsPerPixel = pixmapFormat->bits_per_pixel;
        format_.scanlinePad = pixmapFormat->scanline_pad;
        format_.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        format_.redMask = visual->red_mask;
        format_.greenMask = visual->green_mask;
        format_.blueMask = visual->blue_mask;
    }
    std::free(geometry);
    std::free(attributes);
    if (!IsSupportedFormat(format_)) {
        unsupported_ = true;
        return false;
    }
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    if (!Check(xcb_create_gc_checked(connection_, gc, window_, 0, nullptr))) return false;
    // Stored only once creation succeeded, so the destructor does not free an id the server
    // refused. After a refusal prepared_ stays false and the next frame tries again.
    gc_ = gc;
    prepared_ = true;
    return true;
}

bool XcbPresenter::Present(const OffscreenImage &image, int32_t x, int32_t y) {
    if (!Usable() || image.Width() == 0 || image.Height() == 0 || !Prepare()) return false;
    const size_t stride = ScanlineBytes(image.Width(), format_);
    // A put_image request has a 24-byte head; larger images go in strips of whole rows.
    const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4;
    // The request limit counts 4-byte units: 65535 units are 262140 bytes, so a stride of 4000
    // fits 65 rows, and 200 rows go as 65, 65, 65 and 5. The minimum of one row keeps the loop in
    // Present advancing.
    const size_t fitRows = maxBytes > 24 + stride ? (maxBytes - 24) / stride : 1;
    const int32_t stripRows =
        fitRows < static_cast<size_t>(image.Height()) ? static_cast<int32_t>(fitRows) : image.Height();
    bool ok = true;
    for (int32_t row = 0; row < image.Height() && ok; row += stripRows) {
        const int32_t rows = std::min(stripRows, image.Height() - row);
        PackRows(image, row, rows, format_, buffer_);
        ok = Check(xcb_put_image_checked(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                                         static_cast<uint16_t>(image.Width()), static_cast<uint16_t>(rows),
                                         static_cast<int16_t>(x), static_cast<int16_t>(y + row), 0, format_.depth,
                                         static_cast<uint32_t>(buffer_.size()), buffer_.data()));
    }
    return ok;
}

void XcbPresenter::Invalidate() {
    if (!Usable()) return;
    // Zero width and height reach to the window's edges, and the 1 requests Expose events.
    Check(xcb_clear_area_checked(connection_, 1, window_, 0, 0, 0, 0));
}

std::unique_ptr<WindowPresenter> MakeWindowPresenter(VorlenWindow window) {
    // Window ids have 32 bits. A larger value becomes 0, giving a presenter that never connects,
    // instead of being cut down to some other window's id.
    const bool fits = window <= std::numeric_limits<xcb_window_t>::max();
    return std::make_unique<XcbPresenter>(fits ? static_cast<xcb_window_t>(window) : 0);
}

} // namespace irvane
