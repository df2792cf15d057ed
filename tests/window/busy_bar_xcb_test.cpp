// Under X (Xvfb in CI): the plug-in's busy bar lands in the window's progress bar, and the bar
// repaints itself once the indicator stops.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <thread>

#include "busy/busy_indicator.h"
#include "session/session.h"
#include "plugin_folder.h"
#include "tvorlen.h"

namespace {

bool HasColour(const QImage &image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    return false;
}

} // namespace

TEST(WindowXcb, BusyBarSweepsAcrossTheProgressBar) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "runs on an X server: ctest's window_xcb";
    testing_support::PluginFolder folder;
    testing_support::WorkingFolder cwd(folder.Path());
    vorlen::TVorlen w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(100);
    ASSERT_NE(w.BusyWindow(), 0u);

    const QRgb bar = qRgb(31, 0, 223); // the listing's colour 0xDF001F as red, green, blue
    auto grab = [&] { return w.screen()->grabWindow(static_cast<WId>(w.BusyWindow())).toImage(); };
    irvane::BusyWindow = w.BusyWindow();
    bool seen = false;
    {
        irvane::BusyScope scope(0xDF001F);
        // The window thread is blocked as it is inside a plug-in call; the bar comes from the thread.
        for (int attempt = 0; attempt < 40 && !seen; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            seen = HasColour(grab(), bar);
        }
    }
    irvane::BusyWindow = 0;
    EXPECT_TRUE(seen);
    bool repainted = false;
    for (int attempt = 0; attempt < 40 && !repainted; ++attempt) {
        QTest::qWait(50);
        repainted = !HasColour(grab(), bar);
    }
    EXPECT_TRUE(repainted);
}
