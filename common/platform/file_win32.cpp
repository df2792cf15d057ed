#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/file.h"
#include "platform/text_win32.h"

namespace vorlen::platform {
namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// One call moves at most this much, as DWORD counts demand.
constexpr size_t kMaxChunk = 1u << 30;

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Describe(HANDLE h, FileInfo &info) {
    BY_HANDLE_FILE_INFORMATION data{};
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        info = FileInfo();
        info.kind = type == FILE_TYPE_PIPE   ? FileKind::Fifo
                    : type == FILE_TYPE_CHAR ? FileKind::Device
                                             : FileKind::Other;
        return true;
    }
    if (!GetFileInformationByHandle(h, &data)) return false;
    info.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Plain;
    info.device = data.dwVolumeSerialNumber;
    info.file = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    info.modified = static_cast<int64_t>(ticks * 100); // 100-nanosecond ticks
    return true;
}

} // namespace

const char *const kPathSeparators = "/\\";

NativeFile::~NativeFile() {
    if (IsOpen()) CloseHandle(AsHandle(handle_));
}

NativeFile::NativeFile(NativeFile &&other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

NativeFile &NativeFile::operator=(NativeFile &&other) noexcept {
    if (this != &other) {
        if (IsOpen()) CloseHandle(AsHandle(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

bool NativeFile::OpenRead(const std::string &path) {
    // Others may read and even write meanwhile, as a POSIX descriptor allows.
    // Backup semantics open folders too, so that Info() can say what the path is.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    *this = NativeFile();
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool NativeFile::Create(const std::string &path) {
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    *this = NativeFile();
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool NativeFile::CreateNew(const std::string &path) {
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    *this = NativeFile();
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

// Windows names every file it creates; writers take a temporary name there.
bool NativeFile::CreateUnnamed(const std::string &) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool NativeFile::LinkNew(const std::string &) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool NativeFile::Info(FileInfo &info) const { return Describe(AsHandle(handle_), info); }

bool NativeFile::Sync() { return FlushFileBuffers(AsHandle(handle_)) != 0; }

bool PathInfo(const std::string &path, FileInfo &info, bool followLink) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = Describe(h, info);
    CloseHandle(h);
    return ok;
}

bool RenameReplacing(const std::string &from, const std::string &to) {
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const std::string &path) { return DeleteFileW(Widen(path).c_str()) != 0; }

std::vector<std::string> FolderNames(const std::string &folder) {
    std::vector<std::string> names;
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(Widen(pattern + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool NameTaken() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

int64_t NativeFile::ReadAt(void *dst, size_t n, uint64_t offset) const {
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), dst, static_cast<DWORD>(std::min(n, kMaxChunk)), &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return -1;
    }
    return got;
}

int64_t NativeFile::WriteAt(const void *src, size_t n, uint64_t offset) {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle_), src, static_cast<DWORD>(std::min(n, kMaxChunk)), &put, &at)) return -1;
    return put;
}

bool NativeFile::Close() {
    if (!IsOpen()) return true;
    return CloseHandle(AsHandle(std::exchange(handle_, kNone))) != 0;
}

bool IsHiddenFile(const std::string &path) {
    const size_t slash = path.find_last_of("\\/");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (start < path.size() && path[start] == '.') return true; // as elsewhere, for files copied over
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

std::string ErrorText() { return ErrorMessage(GetLastError()); }

} // namespace vorlen::platform
