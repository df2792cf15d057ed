// The busy indicator's thread: one for the whole plug-in, drawing frames of the sweeping bar into
// a window while an operation runs, idle between operations, and gone after a while without one.
#pragma once

#include <chrono>
#include <cstdint>

#include "vorlen_plugin.h"

namespace irvane {

class TAnimationThread {
public:
    // The plug-in's one indicator. Its thread starts with the first run and ends once no run has
    // come for kIdleLife, so that a string of operations (an extraction loop) keeps one thread and
    // one window-system connection, and an idle plug-in keeps none.
    static TAnimationThread &Indicator();
    static constexpr std::chrono::milliseconds kIdleLife{2000};

    TAnimationThread(const TAnimationThread &) = delete;
    TAnimationThread &operator=(const TAnimationThread &) = delete;

    // Starts a run: after each `interval` milliseconds a frame of the bar in `barcolour`
    // (0x00BBGGRR) goes to `window`, the first one after the first pause, so that an operation
    // shorter than that leaves the window as it is. A run still going is ended first. Returns
    // the run's number for Stop; 0 when no thread could be started (then nothing is drawn).
    uint64_t Start(VorlenWindow window, uint32_t barcolour, int32_t interval);

    // Ends run `run` unless a later one took its place. Returns once its last frame is out and,
    // when it drew any, its window has been asked to repaint: nothing of the run is drawn after.
    void Stop(uint64_t run);

    // Indicator threads started so far, running now, and the most that ever ran at once; window
    // presenters (for X, connections to the server) open now and the most ever open at once.
    static uint64_t StartedCount();
    static int RunningCount();
    static int PeakRunningCount();
    static int OpenPresenterCount();
    static int PeakOpenPresenterCount();
    // Ends the thread now, a run included, and waits until it has let go of everything; false
    // when `timeout` passed first. With `join` it also waits for the thread itself to be gone.
    static bool EndThread(std::chrono::milliseconds timeout, bool join = true);

    // The drawing rectangle, the size of the host's progress bar, and the bar's background.
    static constexpr int32_t left = 0, top = 0, right = 537, bottom = 17;
    static constexpr uint32_t background = 0xC8D0D9; // 0x00BBGGRR

private:
    TAnimationThread() = default;
    struct State;
    static State &Shared();
    static void Run() noexcept;
    static void Execute(State &state);
};

} // namespace irvane
