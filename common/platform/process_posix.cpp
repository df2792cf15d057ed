#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace vorlen::platform {

bool ProcessAlive(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

bool IsTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) != 0; }

} // namespace vorlen::platform
