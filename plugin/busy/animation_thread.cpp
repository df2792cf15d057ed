#include "busy/animation_thread.h"

#include <cstdint>
#include <thread>

#include "busy/animation_frame.h"
#include "busy/presenter.h"

namespace irvane {

namespace {

// Never freed: a thread still finishing while the process exits must find it intact.
struct ThreadCensus {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t started = 0;
    int running = 0;
};

ThreadCensus &Census() {
    static ThreadCensus *census = new ThreadCensus;
    return *census;
}

// At library unload or process exit, give threads that were just stopped the moment they need to
// clear the window and close their connection before the code under them goes away.
struct ExitWait {
    ~ExitWait() { TAnimationThread::WaitUntilNoneRunning(std::chrono::milliseconds(500)); }
} exitWait;

} // namespace

TAnimationThread::TAnimationThread(VorlenWindow window_, uint32_t barcolour_, int32_t interval_)
    : window(window_), background(kBusyBackground), barcolour(barcolour_), interval(interval_),
      signal_(std::make_shared<StopSignal>()) {
    ThreadCensus &census = Census();
    {
        std::lock_guard lock(census.mutex);
        ++census.started;
        ++census.running;
    }
    try {
        std::thread(&TAnimationThread::Run, this).detach();
    } catch (...) {
        std::lock_guard lock(census.mutex);
        --census.started;
        --census.running;
        throw;
    }
}

void TAnimationThread::Terminate() {
    std::shared_ptr<StopSignal> signal = signal_;
    std::lock_guard lock(signal->mutex);
    signal->stop = true;
    signal->wake.notify_all();
}

uint64_t TAnimationThread::StartedCount() {
    std::lock_guard lock(Census().mutex);
    return Census().started;
}

int TAnimationThread::RunningCount() {
    std::lock_guard lock(Census().mutex);
    return Census().running;
}

bool TAnimationThread::WaitUntilNoneRunning(std::chrono::milliseconds timeout) {
    ThreadCensus &census = Census();
    std::unique_lock lock(census.mutex);
    return census.changed.wait_for(lock, timeout, [&] { return census.running == 0; });
}

void TAnimationThread::Run(TAnimationThread *self) noexcept {
    try {
        self->Execute();
    } catch (...) {
        // Nothing to report to and no one to report it: the indicator just ends.
    }
    delete self;
    ThreadCensus &census = Census();
    std::lock_guard lock(census.mutex);
    --census.running;
    census.changed.notify_all();
}

bool TAnimationThread::Sleep() {
    std::unique_lock lock(signal_->mutex);
    return !signal_->wake.wait_for(lock, std::chrono::milliseconds(interval), [&] { return signal_->stop; });
}

void TAnimationThread::Execute() {
    BusyAnimation animation(right - left, bottom - top, background, barcolour);
    std::unique_ptr<WindowPresenter> presenter = MakeWindowPresenter(window);
    bool running;
    {
        std::lock_guard lock(signal_->mutex);
        running = !signal_->stop;
    }
    while (running) {
        animation.DrawNextFrame();
        presenter->Present(animation.Image(), left, top);
        running = Sleep();
    }
    presenter->Invalidate();
}

} // namespace irvane
