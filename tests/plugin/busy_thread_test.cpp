// The indicator thread and BusyScope against a real X server (Xvfb in CI), and without one.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "busy/animation_thread.h"
#include "busy/busy_indicator.h"
#include "session/session.h"

using irvane::TAnimationThread;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kBarBgr = 0xDF001F;
constexpr uint32_t kBarRgb = 0x1F00DF;
constexpr uint32_t kBackgroundRgb = 0xD9D0C8;

TAnimationThread &Indicator() { return TAnimationThread::Indicator(); }

// Sockets the process holds: its connections to the X server among them.
int OpenSockets() {
    int sockets = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkEc;
        sockets += std::filesystem::read_symlink(it->path(), linkEc).string().starts_with("socket:");
    }
    return sockets;
}

// Sets BusyWindow for one test and puts the old value back.
class BusyWindowIs {
public:
    explicit BusyWindowIs(VorlenWindow window) : saved_(irvane::BusyWindow) { irvane::BusyWindow = window; }
    ~BusyWindowIs() { irvane::BusyWindow = saved_; }

private:
    VorlenWindow saved_;
};

class BusyX : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (the test command runs under Xvfb)";
        // The server resets when its last client leaves, as the previous test's did; a connect
        // during the reset is refused.
        for (int attempt = 0; attempt < 100; ++attempt) {
            connection_ = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(connection_) == 0) break;
            xcb_disconnect(connection_);
            connection_ = nullptr;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(connection_, nullptr) << "DISPLAY is set but cannot be opened";
        ASSERT_EQ(xcb_connection_has_error(connection_), 0) << "DISPLAY is set but cannot be opened";
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    void TearDown() override {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }

    // A mapped 537 by 17 window, black until someone draws on it; of the root's visual, or of
    // `visual` at `depth`. Tests run side by side on one server: each process gets its own row of
    // the screen, and backing store keeps what an overlapping window would hide readable.
    xcb_window_t CreateWindow(uint8_t depth = XCB_COPY_FROM_PARENT, xcb_visualid_t visual = 0) {
        xcb_window_t window = xcb_generate_id(connection_);
        uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BACKING_STORE | XCB_CW_OVERRIDE_REDIRECT |
                        XCB_CW_EVENT_MASK;
        std::vector<uint32_t> values = {0, 0, XCB_BACKING_STORE_ALWAYS, 1, XCB_EVENT_MASK_EXPOSURE};
        const auto rows = static_cast<int>(screen_->height_in_pixels / 17);
        const auto y = static_cast<int16_t>(17 * (getpid() % std::max(rows, 1)));
        if (visual == 0) {
            visual = screen_->root_visual;
        } else {
            xcb_colormap_t colormap = xcb_generate_id(connection_);
            xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
            mask |= XCB_CW_COLORMAP;
            values.push_back(colormap);
        }
        xcb_create_window(connection_, depth, window, screen_->root, 0, y, 537, 17, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          visual, mask, values.data());
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        EXPECT_TRUE(WaitForExpose(window)) << "the new window was never exposed";
        return window;
    }

    xcb_visualid_t TrueColorVisualOfDepth(uint8_t depth) {
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            if (d.data->depth == depth)
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
        return 0;
    }

    bool WaitForExpose(xcb_window_t window, std::chrono::milliseconds timeout = 2s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                const bool hit = (event->response_type & 0x7F) == XCB_EXPOSE &&
                                 reinterpret_cast<xcb_expose_event_t *>(event)->window == window;
                std::free(event);
                if (hit) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // True when no exposure of `window` comes within `timeout`.
    bool NoExpose(xcb_window_t window, std::chrono::milliseconds timeout) { return !WaitForExpose(window, timeout); }

    // Polls the window until both the background and the bar show; its last pixels.
    std::vector<uint32_t> WaitForBar(xcb_window_t window) {
        std::vector<uint32_t> pixels;
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::this_thread::sleep_for(50ms);
            pixels = ReadPixels(window);
            const std::set<uint32_t> seen(pixels.begin(), pixels.end());
            if (seen.count(kBackgroundRgb) && seen.count(kBarRgb)) break;
        }
        return pixels;
    }

    // The window's pixels as 0x00RRGGBB; empty when the server's format is not 32 bits a pixel.
    std::vector<uint32_t> ReadPixels(xcb_window_t window) {
        xcb_get_image_cookie_t cookie =
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, 537, 17, ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(connection_, cookie, nullptr);
        std::vector<uint32_t> pixels;
        const xcb_visualtype_t *visual = reply ? FindVisual(reply->visual) : nullptr;
        if (visual != nullptr && xcb_get_image_data_length(reply) == 537 * 17 * 4) {
            const uint8_t *data = xcb_get_image_data(reply);
            const bool msb = xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
            for (int i = 0; i < 537 * 17; ++i, data += 4) {
                const uint32_t v =
                    msb ? (uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3])
                        : (uint32_t{data[3]} << 24 | uint32_t{data[2]} << 16 | uint32_t{data[1]} << 8 | data[0]);
                pixels.push_back(Channel(v, visual->red_mask) << 16 | Channel(v, visual->green_mask) << 8 |
                                 Channel(v, visual->blue_mask));
            }
        }
        std::free(reply);
        return pixels;
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_screen_t *screen_ = nullptr;

private:
    static uint32_t Channel(uint32_t v, uint32_t mask) { return (v & mask) >> std::countr_zero(mask); }
    const xcb_visualtype_t *FindVisual(xcb_visualid_t id) {
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == id && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data;
        return nullptr;
    }
};

} // namespace

// Stop returns once the bar is off: the window is cleared (to its black background, as no one
// repaints it here) and nothing of the run comes after.
TEST_F(BusyX, RunPaintsTheHatchedBarAndNothingAfterStop) {
    struct Case {
        const char *name;
        uint8_t depth;
        xcb_visualid_t visual;
    } cases[] = {{"root visual", XCB_COPY_FROM_PARENT, 0}, {"32-bit visual", 32, TrueColorVisualOfDepth(32)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.depth == 32 && c.visual == 0) continue; // the server has no such visual
        xcb_window_t window = CreateWindow(c.depth, c.visual);
        const uint64_t run = Indicator().Start(window, kBarBgr, 20);
        ASSERT_NE(run, 0u);
        std::vector<uint32_t> pixels = WaitForBar(window);
        Indicator().Stop(run);
        EXPECT_TRUE(WaitForExpose(window));
        ASSERT_FALSE(pixels.empty()) << "the server's pixel format is not 32 bits a pixel";
        const std::set<uint32_t> colours(pixels.begin(), pixels.end());
        EXPECT_EQ(colours, (std::set<uint32_t>{kBackgroundRgb, kBarRgb})) << "every pixel is background or bar";
        std::this_thread::sleep_for(100ms); // five intervals
        pixels = ReadPixels(window);
        EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()), std::set<uint32_t>{0}) << "drawn after Stop";
    }
}

// An operation shorter than one pause leaves the window alone: no frame, nothing to repaint.
TEST_F(BusyX, RunStoppedWithinItsFirstPauseDrawsNothing) {
    xcb_window_t window = CreateWindow();
    for (int i = 0; i < 20; ++i)
        Indicator().Stop(Indicator().Start(window, kBarBgr, 50));
    EXPECT_TRUE(NoExpose(window, 300ms));
    const std::vector<uint32_t> pixels = ReadPixels(window);
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()), std::set<uint32_t>{0});
}

TEST_F(BusyX, WindowDestroyedWhileDrawingEndsQuietlyAndTheNextWindowIsDrawn) {
    xcb_window_t gone = CreateWindow();
    uint64_t run = Indicator().Start(gone, kBarBgr, 20);
    std::this_thread::sleep_for(100ms);
    xcb_destroy_window(connection_, gone);
    xcb_flush(connection_);
    std::this_thread::sleep_for(100ms);
    Indicator().Stop(run);
    xcb_window_t window = CreateWindow();
    run = Indicator().Start(window, kBarBgr, 20);
    const std::vector<uint32_t> pixels = WaitForBar(window);
    Indicator().Stop(run);
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()).count(kBarRgb), 1u);
}

TEST_F(BusyX, ScopeDrawsOnBusyWindowAndRepaintsWhenItEnds) {
    xcb_window_t window = CreateWindow();
    BusyWindowIs busy(window);
    std::vector<uint32_t> pixels;
    {
        irvane::BusyScope scope(kBarBgr);
        EXPECT_NE(irvane::BusyIndicator, nullptr);
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::this_thread::sleep_for(50ms);
            pixels = ReadPixels(window);
            if (std::count(pixels.begin(), pixels.end(), kBarRgb) > 0) break;
        }
    }
    EXPECT_EQ(irvane::BusyIndicator, nullptr);
    EXPECT_TRUE(WaitForExpose(window));
    ASSERT_FALSE(pixels.empty()) << "the server's pixel format is not 32 bits a pixel";
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()).count(kBarRgb), 1u);
}

// Operations in a row, short and long, one after another and one inside another (a rebuild
// stops one bar and starts the next), share one thread and one connection to the server.
TEST_F(BusyX, ManyScopesInARowKeepOneThreadAndOneConnection) {
    xcb_window_t window = CreateWindow();
    BusyWindowIs busy(window);
    ASSERT_TRUE(TAnimationThread::EndThread(3s));
    const uint64_t startedBefore = TAnimationThread::StartedCount();
    const int socketsBefore = OpenSockets();
    int mostSockets = socketsBefore;
    for (int i = 0; i < 300; ++i) {
        irvane::BusyScope scope(0x00FF00);
        if (i % 50 == 0) std::this_thread::sleep_for(120ms); // long enough to draw
        if (i % 3 == 0) scope.Stop();                        // Stop, then the destructor: one stop only
        if (i % 7 == 0) {
            irvane::BusyScope inner(0x7F7F7F);
            if (i % 49 == 0) std::this_thread::sleep_for(80ms);
        }
        mostSockets = std::max(mostSockets, OpenSockets());
        EXPECT_LE(TAnimationThread::RunningCount(), 1);
    }
    EXPECT_EQ(TAnimationThread::StartedCount() - startedBefore, 1u);
    EXPECT_EQ(TAnimationThread::PeakRunningCount(), 1);
    EXPECT_EQ(TAnimationThread::PeakOpenPresenterCount(), 1);
    EXPECT_LE(mostSockets, socketsBefore + 1);
    EXPECT_EQ(irvane::BusyIndicator, nullptr);
}

// An idle indicator lets its thread and its connection go, and the next operation starts anew.
TEST_F(BusyX, IdleThreadEndsAndTheNextScopeStartsOne) {
    xcb_window_t window = CreateWindow();
    BusyWindowIs busy(window);
    const int socketsBefore = OpenSockets();
    {
        irvane::BusyScope scope(kBarBgr);
        std::this_thread::sleep_for(80ms);
    }
    EXPECT_EQ(TAnimationThread::RunningCount(), 1);
    std::this_thread::sleep_for(TAnimationThread::kIdleLife + 500ms);
    EXPECT_EQ(TAnimationThread::RunningCount(), 0);
    EXPECT_EQ(TAnimationThread::OpenPresenterCount(), 0);
    EXPECT_LE(OpenSockets(), socketsBefore);
    const uint64_t started = TAnimationThread::StartedCount();
    { irvane::BusyScope scope(kBarBgr); }
    EXPECT_EQ(TAnimationThread::StartedCount(), started + 1);
    EXPECT_EQ(TAnimationThread::PeakRunningCount(), 1);
}

// Window 0, and a window id nobody created: nothing is drawn, Stop returns, and the process lives.
TEST(BusyThread, WindowsThatCannotBeDrawnOnAreSkipped) {
    for (VorlenWindow window : {VorlenWindow{0}, VorlenWindow{0x1FFFFFFF}, VorlenWindow{0x1FFFFFFFFull}}) {
        const uint64_t run = TAnimationThread::Indicator().Start(window, kBarBgr, 20);
        std::this_thread::sleep_for(80ms);
        const auto start = std::chrono::steady_clock::now();
        TAnimationThread::Indicator().Stop(run);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << std::hex << window;
    }
    EXPECT_TRUE(TAnimationThread::EndThread(3s));
}

TEST(BusyThread, ScopesWithoutBusyWindowStartNoThread) {
    BusyWindowIs busy(0);
    ASSERT_TRUE(TAnimationThread::EndThread(3s));
    const uint64_t before = TAnimationThread::StartedCount();
    for (int i = 0; i < 200; ++i) {
        irvane::BusyScope scope(0xFFFFFF);
        EXPECT_EQ(irvane::BusyIndicator, nullptr);
    }
    EXPECT_EQ(TAnimationThread::StartedCount(), before);
    EXPECT_EQ(TAnimationThread::RunningCount(), 0);
}

TEST(BusyThread, StopWakesTheThreadWithoutWaitingForThePause) {
    const uint64_t run = TAnimationThread::Indicator().Start(0, kBarBgr, 10000);
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    TAnimationThread::Indicator().Stop(run);
    EXPECT_TRUE(TAnimationThread::EndThread(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}
