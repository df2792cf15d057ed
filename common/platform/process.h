// Other processes and the signals that would end this one.
#pragma once

#include <cstdio>

namespace vorlen::platform {

// Whether a process with the number `pid` runs now; one that exists but that this process may
// not inspect counts as running.
bool ProcessAlive(long pid);

// A write past the file size limit then fails like one on a full disk, instead of ending the
// process; nothing to do where the system has no such signal.
void IgnoreFileSizeSignal();

// Whether `stream` is a terminal (a console on Windows).
bool IsTerminal(std::FILE *stream);
// Whether a progress bar's escape sequences may be written to `stream`: it is a terminal and
// the environment's TERM does not say "dumb".
bool TerminalTakesEscapes(std::FILE *stream);

} // namespace vorlen::platform
