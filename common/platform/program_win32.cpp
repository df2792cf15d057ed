#include <windows.h>

#include <string>

#include "platform/program.h"

namespace vorlen::platform {

std::filesystem::path ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::filesystem::path();
        if (n < path.size()) return std::filesystem::path(path.substr(0, n));
        if (path.size() >= 32768) return std::filesystem::path();
        path.resize(path.size() * 2);
    }
}

} // namespace vorlen::platform
