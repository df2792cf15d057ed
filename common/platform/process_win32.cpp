/*
 * Answers the process and terminal questions through Win32 and the C runtime, keeping no state
 * between calls.
 */
#include <io.h>
#include <windows.h>

#include <cwchar>
#include <cstdlib>

#include "platform/process.h"

namespace vorlen::platform {

bool ProcessAlive(long pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while another handle to it exists, so the exit code is
    // checked too.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

void IgnoreFileSizeSignal() {}

bool IsTerminal(std::FILE *stream) { return ::_isatty(::_fileno(stream)) != 0; }

bool TerminalTakesEscapes(std::FILE *stream) {
    const wchar_t *term = _wgetenv(L"TERM");
    return IsTerminal(stream) && !(term && std::wcscmp(term, L"dumb") == 0);
}

} // namespace vorlen::platform
