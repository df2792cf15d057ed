#include "busy/busy_indicator.h"

#include "busy/animation_thread.h"
#include "core/state.h"

namespace irvane {

TAnimationThread *BusyIndicator = nullptr;

BusyScope::BusyScope(uint32_t barcolour) {
    // Without a window there is nothing to draw on, and a thread per call would only cost time.
    if (BusyWindow != 0) thread_ = new TAnimationThread(BusyWindow, barcolour, 50);
    BusyIndicator = thread_;
}

BusyScope::~BusyScope() { Stop(); }

void BusyScope::Stop() {
    if (thread_ == nullptr) return;
    if (BusyIndicator == thread_) BusyIndicator = nullptr;
    thread_->Terminate();
    thread_ = nullptr;
}

} // namespace irvane
