/*
 * Answers each question about processes and terminals with one POSIX call, keeping no state.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace vorlen::platform {

bool ProcessAlive(long pid) {
    // For kill, zero and negative numbers name process groups, so they are turned away first.
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

bool IsTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) != 0; }

bool TerminalTakesEscapes(std::FILE *stream) {
    const char *term = std::getenv("TERM");
    return IsTerminal(stream) && !(term && std::strcmp(term, "dumb") == 0);
}

} // namespace vorlen::platform
