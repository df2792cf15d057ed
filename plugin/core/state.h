// Plug-in-wide state shared by every operation: the host's log and busy window, and the
// plug-in's own number format.
#pragma once

#include <string>
#include <string_view>

#include "vorlen_plugin.h"

namespace irvane {

extern LogCallback HostLog;
extern VorlenWindow BusyWindow;

// Decimal and thousands separators of the plug-in's own number output; never the C locale's.
struct NumberFormatSettings {
    char decimalSeparator = 0;
    char thousandSeparator = 0;
};
extern NumberFormatSettings NumberFormat;

// One line to the host's log pane; silently dropped before VorlenInfo gave a callback.
void Log(const std::string &line);

} // namespace irvane
