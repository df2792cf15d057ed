#include <windows.h>

#include "platform/library.h"
#include "platform/module_name.h"
#include "platform/text_win32.h"

namespace vorlen::platform {

const char *const kLibrarySuffix = ".dll";
const std::vector<std::string> kSkippedLibraryNames = {"LZO.DLL"};

void *OpenLibrary(const std::string &path) {
    // Takes the working folder out of the search for the libraries a plug-in needs: the folder a
    // user stands in must not supply code. The plug-in's own folder is searched first anyway.
    static const bool searchSet = SetDllDirectoryW(L"") != 0;
    (void)searchSet;
    // A library that is missing a dependency must fail quietly, not stop the scan with a box.
    DWORD previous = 0;
    const bool changed = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != 0;
    HMODULE library = LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (changed) SetThreadErrorMode(previous, nullptr);
    return reinterpret_cast<void *>(library);
}

void *FindSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace vorlen::platform

extern "C" const char *VorlenModuleFileName(const void *address) {
    static thread_local std::string name;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return "?";
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "?";
    std::wstring full(path, length);
    size_t slash = full.find_last_of(L"\\/");
    name = vorlen::platform::Narrow(slash == std::wstring::npos ? full : full.substr(slash + 1));
    return name.c_str();
}
