/*
 * Defines globals shared across the session; Log drops lines while HostLog is null, and
 * LastErrorText returns one static string.
 */
#include "core/state.h"

#include "core/guard.h"

namespace irvane {

LogCallback HostLog = nullptr;
VorlenWindow BusyWindow = 0;
NumberFormatSettings NumberFormat;

void Log(const std::string &line) {
    if (HostLog) HostLog(line.c_str());
}

std::string &LastErrorText() {
    static std::string text;
    return text;
}

} // namespace irvane
