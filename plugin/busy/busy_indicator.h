// The busy indicator: a hatched bar that sweeps across the host's progress bar from a thread of
// its own while an operation works.
#pragma once

#include <cstdint>

#include "vorlen_plugin.h"

namespace irvane {

class TAnimationThread;

// The indicator while an operation shows it, or none; written and read on the calling thread.
extern TAnimationThread *BusyIndicator;

// Runs the plug-in's one indicator with `barcolour` (0x00BBGGRR) and the interval 50 ms on
// BusyWindow and keeps it in BusyIndicator; the destructor (or Stop) ends the run and returns
// once the bar is off the window. Nothing is started when BusyWindow is 0. A scope started while
// another one runs takes the bar over; the earlier one's Stop then does nothing.
class BusyScope {
public:
    explicit BusyScope(uint32_t barcolour);
    ~BusyScope();
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
    void Stop();

private:
    uint64_t run_ = 0;
};

} // namespace irvane
