// Busy-bar frames into a Win32 window: each frame goes through a device context of the window,
// fetched anew for every frame, as one device-independent bitmap copy.
#include <windows.h>

#include "busy/presenter.h"

namespace irvane {
namespace {

class GdiPresenter final : public WindowPresenter {
public:
    explicit GdiPresenter(HWND window) : window_(window) {}

    bool Present(const OffscreenImage &image, int32_t x, int32_t y) override {
        if (window_ == nullptr || image.Width() <= 0 || image.Height() <= 0 || !IsWindow(window_)) return false;
        HDC dc = GetDC(window_);
        if (dc == nullptr) return false;
        // 32-bit top-down rows: each pixel's bytes are blue, green, red, unused, which is
        // 0x00RRGGBB read as a little-endian word, the image's own layout.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = image.Width();
        info.bmiHeader.biHeight = -image.Height();
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const int rows =
            SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(image.Width()), static_cast<DWORD>(image.Height()), 0, 0, 0,
                              static_cast<UINT>(image.Height()), image.Row(0), &info, DIB_RGB_COLORS);
        ReleaseDC(window_, dc);
        return rows > 0;
    }

    void Invalidate() override {
        if (window_ != nullptr && IsWindow(window_)) InvalidateRect(window_, nullptr, TRUE);
    }

private:
    HWND window_;
};

} // namespace

std::unique_ptr<WindowPresenter> MakeWindowPresenter(VorlenWindow window) {
    return std::make_unique<GdiPresenter>(reinterpret_cast<HWND>(window));
}

} // namespace irvane
