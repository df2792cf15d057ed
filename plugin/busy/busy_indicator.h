// The busy indicator: a hatched bar that sweeps across the host's progress bar from a thread of
// its own while an operation works.
#pragma once

#include <cstdint>

#include "vorlen_plugin.h"

namespace irvane {

class TAnimationThread;

// The indicator of the operation now running, or none; written and read on the calling thread.
extern TAnimationThread *BusyIndicator;

// Starts an indicator with `barcolour` (0x00BBGGRR) and the interval 50 ms on BusyWindow and
// keeps it in BusyIndicator; the destructor (or Stop) terminates it. Nothing is started when
// BusyWindow is 0.
class BusyScope {
public:
    explicit BusyScope(uint32_t barcolour);
    ~BusyScope();
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
    void Stop();

private:
    TAnimationThread *thread_ = nullptr;
};

} // namespace irvane
