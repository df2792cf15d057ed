// Copies busy-bar frames into the host's window with the platform's own drawing service; the
// build picks the implementation (X11 here, GDI on Windows).
#pragma once

#include <cstdint>
#include <memory>

#include "busy/animation_frame.h"
#include "vorlen_plugin.h"

namespace irvane {

class WindowPresenter {
public:
    virtual ~WindowPresenter() = default;
    // Copies the whole image to (x, y) of the window; false when the frame was skipped.
    virtual bool Present(const OffscreenImage &image, int32_t x, int32_t y) = 0;
    // Asks the window's owner to repaint the whole window, background erased.
    virtual void Invalidate() = 0;
    // False once the presenter can draw no more (its connection broke); a new one may.
    virtual bool Healthy() const { return true; }
};

// A presenter for `window`; one that skips every frame when the window is 0 or cannot be used.
std::unique_ptr<WindowPresenter> MakeWindowPresenter(VorlenWindow window);

} // namespace irvane
