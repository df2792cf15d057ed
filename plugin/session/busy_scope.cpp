// The busy bar around an export: shown in the host's busy window, which only the session knows.
#include "busy/busy_indicator.h"

#include "busy/animation_thread.h"
#include "session/session.h"

namespace irvane {

TAnimationThread *BusyIndicator = nullptr;

namespace {
uint64_t g_currentRun = 0; // the run BusyIndicator stands for
} // namespace

BusyScope::BusyScope(uint32_t barcolour) {
    // Without a window there is nothing to draw on.
    if (BusyWindow == 0) return;
    try {
        run_ = TAnimationThread::Indicator().Start(BusyWindow, barcolour, 50);
    } catch (...) {
        run_ = 0; // the bar is only a sign of work; the work goes on without it
    }
    if (run_ != 0) {
        g_currentRun = run_;
        BusyIndicator = &TAnimationThread::Indicator();
    }
}

BusyScope::~BusyScope() { Stop(); }

void BusyScope::Stop() {
    if (run_ == 0) return;
    try {
        TAnimationThread::Indicator().Stop(run_);
    } catch (...) {
    }
    if (g_currentRun == run_) {
        g_currentRun = 0;
        BusyIndicator = nullptr;
    }
    run_ = 0;
}

} // namespace irvane
