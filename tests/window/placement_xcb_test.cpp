// Under X (Xvfb in CI, also with a screen of 1024 by 700): the window opens at its designed place
// where it fits, and otherwise wholly on the screen, its log pane included.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "plugin_folder.h"
#include "tvorlen.h"

TEST(WindowXcb, OpensAtItsPlaceOrWhollyOnTheScreen) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "runs on an X server: ctest's window_xcb";
    testing_support::PluginFolder folder;
    testing_support::WorkingFolder cwd(folder.Path());
    vorlen::TVorlen w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(100);
    const QRect available = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    // Without a manager no frame is drawn and any place is granted: nothing would be tested.
    EXPECT_GT(frame.height(), w.height()) << "no window manager framed the window";
    if (available.contains(QRect(vorlen::TVorlen::kDesignedPosition, frame.size())))
        EXPECT_EQ(frame.topLeft(), vorlen::TVorlen::kDesignedPosition);
    EXPECT_TRUE(available.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
        << available.width() << "x" << available.height();
    const QRect log(w.InfoBox->mapToGlobal(QPoint(0, 0)), w.InfoBox->size());
    EXPECT_TRUE(available.contains(log)) << "the log pane is cut";
}
