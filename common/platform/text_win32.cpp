/*
 * Converts between UTF-8 and the wide strings of Win32. Widen and Narrow each call the system
 * twice, first to measure and then to fill; the path functions and ErrorMessage build on them.
 */
#include "platform/text_win32.h"

#include <windows.h>

#include "platform/path_text.h"

namespace vorlen::platform {

std::wstring Widen(const std::string &text) {
    // The system call fails on a length of zero, so empty text returns early.
    if (text.empty()) return std::wstring();
    // The explicit length keeps a terminator out of the count: the two bytes of "é" give n = 1.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring &text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string ErrorMessage(unsigned long code) {
    wchar_t *buffer = nullptr;
    // The system allocates the buffer itself and stores its address through the cast pointer,
    // hence the LocalFree below.
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    // "Access is denied." with its line break becomes "Access is denied", ready to stand inside a
    // longer line.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return Narrow(text);
}

} // namespace vorlen::platform

namespace vorlen::platform {

std::filesystem::path FsPath(const std::string &utf8) { return std::filesystem::path(Widen(utf8)); }

std::string Utf8Path(const std::filesystem::path &path) { return Narrow(path.native()); }

} // namespace vorlen::platform
