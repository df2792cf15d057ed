/*
 * Asks Windows for the program's path, data folder and arguments through its wide calls, and
 * switches the console to UTF-8 for an object's lifetime.
 */
#include <windows.h>
// shellapi.h needs the types windows.h declares
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "platform/program.h"
#include "platform/text_win32.h"

namespace vorlen::platform {

std::filesystem::path ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::filesystem::path();
        // A path that does not fit fills the buffer and gives n equal to its size, so only a
        // smaller n is a whole path. The buffer grows from 260 to 520 and so on, up to 33280,
        // before the search gives up.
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

std::vector<std::string> ProgramArguments(int argc, char **argv) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Narrow(wide[i]));
    // The array and its strings are one block, freed once after the copying.
    LocalFree(wide);
    return arguments;
}

Utf8Console::Utf8Console() : saved_(GetConsoleOutputCP()) {
    // Zero means no code page was obtained, so neither this nor the destructor sets one.
    if (saved_ != 0) SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
    if (saved_ != 0) SetConsoleOutputCP(saved_);
}

} // namespace vorlen::platform
