#include "busy/animation_thread.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "busy/animation_frame.h"
#include "busy/presenter.h"

namespace irvane {

struct TAnimationThread::State {
    std::mutex mutex;
    std::condition_variable wake; // to the thread: a run, its end, or the end of the thread
    std::condition_variable done; // from the thread: a run is over, or the thread is
    std::thread thread;
    bool alive = false;    // the thread takes runs
    bool exiting = false;  // it has stopped taking them and is letting go of its presenter
    bool quit = false;     // asked to end now
    uint64_t lastRun = 0;  // the latest run started
    bool active = false;   // and it is to be drawn
    uint64_t finished = 0; // every run up to this one is over
    VorlenWindow window = 0;
    uint32_t barcolour = 0;
    int32_t interval = 50;

    uint64_t started = 0;
    int running = 0, peakRunning = 0;
    int presenters = 0, peakPresenters = 0;
};

static_assert(TAnimationThread::background == kBusyBackground);

namespace {

#ifdef _WIN32
// Unloading runs under the loader's lock, which a thread needs to end: waiting for the thread
// to be gone would never return. It has done all it does once it says it ended.
constexpr bool kJoinAtExit = false;
#else
constexpr bool kJoinAtExit = true;
#endif

// At library unload or process exit, the thread ends before the code under it goes away.
struct ExitWait {
    ~ExitWait() { TAnimationThread::EndThread(std::chrono::milliseconds(500), kJoinAtExit); }
} exitWait;

// A frame may never come when the window system does not answer; the operation goes on then.
constexpr std::chrono::seconds kStopWait{2};

} // namespace

TAnimationThread &TAnimationThread::Indicator() {
    static TAnimationThread *indicator = new TAnimationThread;
    return *indicator;
}

TAnimationThread::State &TAnimationThread::Shared() {
    // Never freed: a thread still finishing while the process exits must find it intact.
    static State *state = new State;
    return *state;
}

uint64_t TAnimationThread::Start(VorlenWindow window, uint32_t barcolour, int32_t interval) {
    State &s = Shared();
    std::unique_lock lock(s.mutex);
    // Never two threads: one that is ending finishes before the next begins.
    s.done.wait(lock, [&] { return !s.exiting; });
    if (!s.alive) {
        if (s.thread.joinable()) s.thread.join(); // it takes the lock no more
        s.quit = false;
        s.alive = true;
        try {
            s.thread = std::thread(&TAnimationThread::Run);
        } catch (...) {
            s.alive = false;
            return 0;
        }
        ++s.started;
        s.peakRunning = std::max(s.peakRunning, ++s.running);
    }
    s.window = window;
    s.barcolour = barcolour;
    s.interval = std::max(interval, 1);
    s.active = true;
    const uint64_t run = ++s.lastRun;
    s.wake.notify_all();
    return run;
}

void TAnimationThread::Stop(uint64_t run) {
    if (run == 0) return;
    State &s = Shared();
    std::unique_lock lock(s.mutex);
    if (s.lastRun == run && s.active) {
        s.active = false;
        s.wake.notify_all();
    }
    s.done.wait_for(lock, kStopWait, [&] { return s.finished >= run || !s.alive; });
}

void TAnimationThread::Run() noexcept {
    State &s = Shared();
    try {
        Execute(s);
    } catch (...) {
        // Nothing to report to and no one to report it: the indicator just ends.
    }
    std::lock_guard lock(s.mutex);
    s.alive = false;
    s.exiting = false;
    s.active = false;
    s.finished = s.lastRun;
    --s.running;
    s.done.notify_all();
}

void TAnimationThread::Execute(State &s) {
    // The presenter, and with it the connection to the window system, lasts as long as the
    // thread; a run on another window, or after the connection broke, gets a new one.
    std::unique_ptr<WindowPresenter> presenter;
    VorlenWindow presenting = 0;
    auto release = [&] {
        if (!presenter) return;
        presenter.reset();
        std::lock_guard lock(s.mutex);
        --s.presenters;
    };
    struct Release {
        decltype(release) &fn;
        ~Release() { fn(); }
    } releaseOnExit{release};

    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!s.active || s.quit) {
            // Every run so far is over, also one started and stopped before this thread saw it.
            s.finished = s.lastRun;
            s.done.notify_all();
            const bool woken =
                s.wake.wait_for(lock, kIdleLife, [&] { return s.active || s.quit || s.finished != s.lastRun; });
            if (!woken || s.quit) {
                s.alive = false;
                s.exiting = true;
                break;
            }
            continue;
        }
        const uint64_t run = s.lastRun;
        const VorlenWindow window = s.window;
        const uint32_t barcolour = s.barcolour;
        const auto interval = std::chrono::milliseconds(s.interval);
        lock.unlock();
        if (!presenter || presenting != window || !presenter->Healthy()) {
            release();
            presenter = MakeWindowPresenter(window);
            presenting = window;
            std::lock_guard count(s.mutex);
            s.peakPresenters = std::max(s.peakPresenters, ++s.presenters);
        }
        BusyAnimation animation(right - left, bottom - top, background, barcolour);
        bool drew = false;
        lock.lock();
        auto over = [&] { return s.lastRun != run || !s.active || s.quit; };
        while (!s.wake.wait_for(lock, interval, over)) {
            lock.unlock();
            animation.DrawNextFrame();
            presenter->Present(animation.Image(), left, top);
            drew = true;
            lock.lock();
        }
        if (drew) {
            lock.unlock();
            presenter->Invalidate();
            lock.lock();
        }
        s.finished = std::max(s.finished, run);
        s.done.notify_all();
    }
    lock.unlock();
}

uint64_t TAnimationThread::StartedCount() {
    std::lock_guard lock(Shared().mutex);
    return Shared().started;
}

int TAnimationThread::RunningCount() {
    std::lock_guard lock(Shared().mutex);
    return Shared().running;
}

int TAnimationThread::PeakRunningCount() {
    std::lock_guard lock(Shared().mutex);
    return Shared().peakRunning;
}

int TAnimationThread::OpenPresenterCount() {
    std::lock_guard lock(Shared().mutex);
    return Shared().presenters;
}

int TAnimationThread::PeakOpenPresenterCount() {
    std::lock_guard lock(Shared().mutex);
    return Shared().peakPresenters;
}

bool TAnimationThread::EndThread(std::chrono::milliseconds timeout, bool join) {
    State &s = Shared();
    std::unique_lock lock(s.mutex);
    if (s.alive) {
        s.quit = true;
        s.wake.notify_all();
    }
    const bool ended = s.done.wait_for(lock, timeout, [&] { return !s.alive && !s.exiting; });
    if (ended && s.thread.joinable()) {
        if (join)
            s.thread.join();
        else
            s.thread.detach();
    }
    return ended;
}

} // namespace irvane
