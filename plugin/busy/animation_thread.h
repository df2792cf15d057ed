// The busy indicator's thread: draws frames of the sweeping bar into a window until it is told
// to stop, then asks the window's owner to repaint and deletes itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "vorlen_plugin.h"

namespace irvane {

class TAnimationThread {
public:
    // Starts the thread at once; the object belongs to the thread from then on.
    TAnimationThread(VorlenWindow window, uint32_t barcolour, int32_t interval);
    TAnimationThread(const TAnimationThread &) = delete;
    TAnimationThread &operator=(const TAnimationThread &) = delete;

    // Asks the thread to stop and returns without waiting. Call it once; afterwards the object may
    // be gone at any moment.
    void Terminate();

    // Threads started so far, and those whose body has not yet finished.
    static uint64_t StartedCount();
    static int RunningCount();
    // Waits until no indicator thread runs; false when `timeout` passed first.
    static bool WaitUntilNoneRunning(std::chrono::milliseconds timeout);

    const VorlenWindow window;
    const int32_t left = 0, top = 0, right = 537, bottom = 17;
    const uint32_t background; // 0x00BBGGRR, as barcolour
    const uint32_t barcolour;
    const int32_t interval; // milliseconds between frames

private:
    // Shared with Terminate, so that the caller never touches the object after the flag is set.
    struct StopSignal {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
    };

    ~TAnimationThread() = default;
    static void Run(TAnimationThread *self) noexcept;
    void Execute();
    bool Sleep(); // false once the stop flag is set

    std::shared_ptr<StopSignal> signal_;
};

} // namespace irvane
