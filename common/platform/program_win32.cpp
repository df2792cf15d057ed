/*
 * Finds the program's path through the module API and the data folder through APPDATA, with an
 * empty path for failure.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/program.h"

namespace vorlen::platform {

std::filesystem::path ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::filesystem::path();
        // A result that fills the whole buffer was cut short, so the buffer doubles, from 260 up
        // to 33280 characters, before the search gives up.
        if (n < path.size()) return std::filesystem::path(path.substr(0, n));
        if (path.size() >= 32768) return std::filesystem::path();
        path.resize(path.size() * 2);
    }
}

std::filesystem::path UserDataFolder() {
    // The wide copy of the C runtime's environment, which SetEnvironment keeps up to date.
    const wchar_t *data = _wgetenv(L"APPDATA");
    if (!data || !*data || !std::filesystem::path(data).is_absolute()) return std::filesystem::path();
    return std::filesystem::path(data) / L"Kestrane" / L"Vorlen";
}

} // namespace vorlen::platform
