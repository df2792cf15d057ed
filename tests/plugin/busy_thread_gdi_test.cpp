// The indicator thread and BusyScope drawing through GDI into a real Win32 window.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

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

int g_paints = 0;

LRESULT CALLBACK CountPaints(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) ++g_paints;
    return DefWindowProcW(window, message, w, l);
}

// A plain 537 by 17 window of this thread, standing in for the host's progress bar.
class BusyGdi : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CountPaints;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VorlenBusyTest";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassW(&wc);
        window_ = CreateWindowExW(WS_EX_TOPMOST, L"VorlenBusyTest", L"busy", WS_POPUP | WS_VISIBLE, 0, 0, 537, 17,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window_, nullptr) << "no window can be created here (Wine needs an X display)";
        // The first paint after the window is shown is not the indicator's.
        WaitForPaint();
        ValidateRect(window_, nullptr);
        Pump();
        g_paints = 0;
    }
    void TearDown() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }

    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    // Pumps this thread's messages until the window has been repainted.
    bool WaitForPaint(std::chrono::milliseconds timeout = 3s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            if (g_paints > 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The window's pixels as 0x00RRGGBB, copied out through a 32-bit device-independent bitmap.
    std::vector<uint32_t> ReadPixels() {
        std::vector<uint32_t> pixels(537 * 17);
        HDC dc = GetDC(window_);
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 537, 17);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, 537, 17, dc, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 537;
        info.bmiHeader.biHeight = -17;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        if (GetDIBits(memory, bitmap, 0, 17, pixels.data(), &info, DIB_RGB_COLORS) != 17) pixels.clear();
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window_, dc);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }

    HWND window_ = nullptr;
};

// Sets BusyWindow for one test and puts the old value back.
class BusyWindowIs {
public:
    explicit BusyWindowIs(VorlenWindow window) : saved_(irvane::BusyWindow) { irvane::BusyWindow = window; }
    ~BusyWindowIs() { irvane::BusyWindow = saved_; }

private:
    VorlenWindow saved_;
};

VorlenWindow Handle(HWND window) { return reinterpret_cast<VorlenWindow>(window); }

} // namespace

// Stop returns with the window invalidated and nothing of the run drawn after it.
TEST_F(BusyGdi, RunPaintsTheHatchedBarAndInvalidatesOnStop) {
    const uint64_t run = Indicator().Start(Handle(window_), kBarBgr, 20);
    ASSERT_NE(run, 0u);
    std::vector<uint32_t> pixels;
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(50ms);
        pixels = ReadPixels();
        const std::set<uint32_t> seen(pixels.begin(), pixels.end());
        if (seen.count(kBackgroundRgb) && seen.count(kBarRgb)) break;
    }
    Indicator().Stop(run);
    EXPECT_TRUE(WaitForPaint());
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()), (std::set<uint32_t>{kBackgroundRgb, kBarRgb}))
        << "every pixel is background or bar";
    // The backward-diagonal hatch: bar pixels only where (x + y) mod 8 is 7.
    int wrong = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 537; ++x)
            wrong += pixels[static_cast<size_t>(y * 537 + x)] == kBarRgb && (x + y) % 8 != 7;
    EXPECT_EQ(wrong, 0);
    // Repainted black by the window's own class brush, and left so.
    std::this_thread::sleep_for(100ms);
    pixels = ReadPixels();
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()).count(kBarRgb), 0u) << "drawn after Stop";
}

// An operation shorter than one pause leaves the window alone.
TEST_F(BusyGdi, RunStoppedWithinItsFirstPauseDrawsNothing) {
    for (int i = 0; i < 20; ++i)
        Indicator().Stop(Indicator().Start(Handle(window_), kBarBgr, 50));
    std::this_thread::sleep_for(100ms);
    const std::vector<uint32_t> pixels = ReadPixels();
    const std::set<uint32_t> colours(pixels.begin(), pixels.end());
    EXPECT_EQ(colours.count(kBarRgb) + colours.count(kBackgroundRgb), 0u);
}

TEST_F(BusyGdi, ScopeDrawsOnBusyWindowAndWindowsDestroyedMeanwhileAreSkipped) {
    {
        BusyWindowIs busy(Handle(window_));
        irvane::BusyScope scope(kBarBgr);
        EXPECT_NE(irvane::BusyIndicator, nullptr);
        std::vector<uint32_t> pixels;
        for (int attempt = 0; attempt < 40 && std::set<uint32_t>(pixels.begin(), pixels.end()).count(kBarRgb) == 0;
             ++attempt) {
            std::this_thread::sleep_for(50ms);
            pixels = ReadPixels();
        }
        EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()).count(kBarRgb), 1u);
        DestroyWindow(window_);
        window_ = nullptr;
        std::this_thread::sleep_for(120ms);
    }
    EXPECT_EQ(irvane::BusyIndicator, nullptr);
}

// Many operations in a row share one thread.
TEST_F(BusyGdi, ManyScopesInARowKeepOneThread) {
    BusyWindowIs busy(Handle(window_));
    ASSERT_TRUE(TAnimationThread::EndThread(3s));
    const uint64_t before = TAnimationThread::StartedCount();
    for (int i = 0; i < 200; ++i) {
        irvane::BusyScope scope(0x00FF00);
        if (i % 50 == 0) std::this_thread::sleep_for(80ms);
    }
    EXPECT_EQ(TAnimationThread::StartedCount() - before, 1u);
    EXPECT_EQ(TAnimationThread::PeakRunningCount(), 1);
    EXPECT_EQ(TAnimationThread::PeakOpenPresenterCount(), 1);
}

// Handles no window has: nothing is drawn and Stop returns.
TEST(BusyThreadGdi, HandlesThatAreNoWindowAreSkipped) {
    for (VorlenWindow window : {VorlenWindow{0x1234}, VorlenWindow{0x1FFFFFFFFull}}) {
        const uint64_t run = Indicator().Start(window, kBarBgr, 20);
        std::this_thread::sleep_for(60ms);
        Indicator().Stop(run);
    }
    EXPECT_TRUE(TAnimationThread::EndThread(3s));
}
