/*
 * Sets a file's last-write time, through the handle a NativeFile holds or one opened on a path for
 * that call alone. Both turn seconds into a FILETIME first and pass null for the creation and
 * access times, which leaves those unchanged.
 */
#include <windows.h>

#include "platform/file.h"
#include "platform/file_time.h"
#include "platform/text_win32.h"

namespace vorlen::platform {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01 00:00 UTC.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsBefore1970 = 11644473600;

// The file itself, also when it is a reparse point; opened to change its attributes only.
HANDLE OpenAttributes(const std::string &path) {
    // Without backup semantics CreateFileW would not open a folder.
    return CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FILETIME FileTimeOf(int64_t seconds) {
    // One second after 1970 gives 11644473601 * 10000000 = 116444736010000000 ticks, then split
    // into two 32-bit halves.
    const uint64_t ticks = static_cast<uint64_t>((seconds + kSecondsBefore1970) * kTicksPerSecond);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

bool NativeFile::SetModifiedTime(int64_t seconds) {
    const FILETIME written = FileTimeOf(seconds);
    return SetFileTime(reinterpret_cast<HANDLE>(handle_), nullptr, nullptr, &written) != 0;
}

bool SetModifiedTime(const std::string &path, int64_t seconds) {
    HANDLE h = OpenAttributes(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    const FILETIME written = FileTimeOf(seconds);
    const bool done = SetFileTime(h, nullptr, nullptr, &written) != 0;
    // Saved because CloseHandle may change the last error that ErrorText() reads.
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return done;
}

} // namespace vorlen::platform
