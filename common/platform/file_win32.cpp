#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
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

// Windows has no call that starts a file's write-back without waiting for it.
bool NativeFile::StartWriteBack(uint64_t, uint64_t) { return false; }

bool PathInfo(const std::string &path, FileInfo &info, bool followLink) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = Describe(h, info);
    // A symbolic link or a junction is a link, as lstat tells it, not the folder it points to.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (ok && !followLink && GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT))
        info.kind = FileKind::Other;
    CloseHandle(h);
    return ok;
}

namespace {

// FILE_RENAME_INFO as its extended form reads it: a word of flags where the plain form has one
// byte. Spelled out here, since the headers offer it only to builds that require Windows 10.
struct RenameFlagsInfo {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD nameBytes;
    WCHAR name[1];
};
static_assert(offsetof(RenameFlagsInfo, rootDirectory) == offsetof(FILE_RENAME_INFO, RootDirectory) &&
              offsetof(RenameFlagsInfo, nameBytes) == offsetof(FILE_RENAME_INFO, FileNameLength) &&
              offsetof(RenameFlagsInfo, name) == offsetof(FILE_RENAME_INFO, FileName));
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22); // FileRenameInfoEx
constexpr DWORD kRenameReplaceIfExists = 0x1, kRenamePosixSemantics = 0x2;

// The rename that replaces a file other handles hold open (Windows 10 1607 and later, on NTFS):
// they keep the file they opened, as on POSIX, and the name goes to the new one. Handles that do
// not share deletion still keep it from being replaced. False where the system cannot.
bool RenameOverOpenFile(const std::wstring &from, const std::wstring &to) {
    const DWORD length = GetFullPathNameW(to.c_str(), 0, nullptr, nullptr);
    if (length == 0) return false;
    std::vector<unsigned char> buffer(offsetof(RenameFlagsInfo, name) + (size_t(length) + 1) * sizeof(WCHAR));
    auto *info = reinterpret_cast<RenameFlagsInfo *>(buffer.data());
    const DWORD got = GetFullPathNameW(to.c_str(), length, info->name, nullptr);
    if (got == 0 || got >= length) return false;
    info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    info->rootDirectory = nullptr;
    info->nameBytes = got * sizeof(WCHAR);
    HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool renamed = SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buffer.size())) != 0;
    CloseHandle(h);
    return renamed;
}

// Whether a refused replacement may yet succeed: the target is a plain writable file that some
// handle holds (a reader, another thread's look at the name, a virus scanner), not a folder or a
// read-only file that Windows never replaces.
bool HeldOnly(DWORD error, const std::wstring &to) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    const DWORD attributes = GetFileAttributesW(to.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// Renames onto one name by threads of this process take turns. Where replacing a held file is
// refused, the handle that one rename still holds on the file it has just named refuses the next,
// and threads that rename onto one name in a row (handles on one datafile writing its dump) can
// starve each other beyond every try.
std::mutex &RenameTurn(const std::wstring &target) {
    static std::mutex turns[64];
    return turns[std::hash<std::wstring>{}(target) % 64];
}

} // namespace

// A plain rename refuses to replace a file that any handle holds, even one that shares
// deletion: then the rename that leaves open handles their file, and where the system has none
// (older Windows, other file systems, Wine), a few tries over about a second for a handle that is
// only looking.
bool RenameReplacing(const std::string &from, const std::string &to) {
    const std::wstring source = Widen(from), target = Widen(to);
    std::lock_guard<std::mutex> turn(RenameTurn(target));
    constexpr int kTries = 15; // waits of 1, 2, 4 ... 64 ms, then of 100 ms: 0.8 s in all
    DWORD sleep = 1;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        const DWORD error = GetLastError();
        const bool held = HeldOnly(error, target);
        if (held && RenameOverOpenFile(source, target)) return true;
        if (!held || attempt == kTries) {
            SetLastError(error); // the plain rename's reason, not that of the calls after it
            return false;
        }
        Sleep(sleep);
        sleep = std::min<DWORD>(sleep * 2, 100);
    }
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

bool NameAliased(const std::string &name) {
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return true;
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

namespace {

// Whether every "/"-separated component of `rel` names a folder of its own, never one above.
bool PlainComponents(const std::string &base, const std::string &rel, std::string &problem) {
    for (size_t start = 0; start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string name = rel.substr(start, end - start);
        // A drive or stream prefix would lead out of the folder as a separator does.
        if (name.empty() || name == "." || name == ".." || name.find_first_of("\\:") != std::string::npos) {
            problem = "\"" + rel.substr(0, end) + "\" is no folder name below \"" + base + "\".";
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Windows opens no folder relative to a handle through its plain calls: each component is made
// and then looked at, a reparse point (symbolic link, junction, mount point) refused.
bool WalkFoldersBelow(const std::string &base, const std::string &rel, bool make, std::string &problem,
                      bool *missing = nullptr) {
    if (missing) *missing = false;
    if (!PlainComponents(base, rel, problem)) return false;
    std::string path = base.empty() ? std::string(".") : base;
    const DWORD top = GetFileAttributesW(Widen(path).c_str());
    if (top == INVALID_FILE_ATTRIBUTES || !(top & FILE_ATTRIBUTE_DIRECTORY)) {
        problem = "Cannot open the folder \"" + base + "\": " + ErrorMessage(GetLastError());
        return false;
    }
    for (size_t start = 0; start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string name = rel.substr(start, end - start);
        if (path.back() != '\\' && path.back() != '/') path += '\\';
        path += name;
        const std::wstring wide = Widen(path);
        if (make && !CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            problem = "Cannot make the folder \"" + path + "\": " + ErrorMessage(GetLastError());
            return false;
        }
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (missing) *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            SetLastError(error);
            problem = "Cannot open the folder \"" + path + "\": " + ErrorMessage(GetLastError());
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            problem = "\"" + path + "\" is a link; nothing is written through links.";
            return false;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            problem = "\"" + path + "\" is no folder.";
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Removes `path` and, when it is a folder, everything in it. A reparse point is removed itself
// (a link to a folder and a junction as a folder, a link to a file as a file), never entered.
bool RemovePath(const std::wstring &path, const std::string &shown, std::string &problem) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        problem = "Cannot remove \"" + shown + "\": " + ErrorMessage(error);
        return false;
    }
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            bool ok = true;
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                ok = RemovePath(path + L"\\" + name, shown + "\\" + Narrow(name), problem);
            } while (ok && FindNextFileW(search, &found));
            FindClose(search);
            if (!ok) return false;
        }
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))) {
        problem = "Cannot remove \"" + shown + "\": " + ErrorMessage(GetLastError());
        return false;
    }
    return true;
}

} // namespace

bool RemoveBelow(const std::string &base, const std::string &rel, std::string &problem) {
    if (!PlainComponents(base, rel, problem)) return false;
    if (rel.empty()) {
        problem = "No path below \"" + base + "\" to remove.";
        return false;
    }
    const size_t slash = rel.rfind('/');
    bool missing = false;
    if (slash != std::string::npos && !WalkFoldersBelow(base, rel.substr(0, slash), false, problem, &missing))
        return missing;
    std::string path = base.empty() ? std::string(".") : base;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    for (char c : rel)
        path += c == '/' ? '\\' : c;
    return RemovePath(Widen(path), path, problem);
}

namespace {

// base/from renamed to, or (link) given the second name base/to, through folders checked below base.
bool TwoNamesBelow(const std::string &base, const std::string &from, const std::string &to, bool link,
                   std::string &problem) {
    if (!PlainComponents(base, from, problem) || !PlainComponents(base, to, problem)) return false;
    auto folderOf = [](const std::string &rel) {
        const size_t slash = rel.rfind('/');
        return slash == std::string::npos ? std::string() : rel.substr(0, slash);
    };
    if (from.empty() || to.empty()) {
        problem = "No file below \"" + base + "\" to rename.";
        return false;
    }
    if (!WalkFoldersBelow(base, folderOf(from), false, problem) ||
        !WalkFoldersBelow(base, folderOf(to), false, problem))
        return false;
    auto full = [&](const std::string &rel) {
        std::string path = base.empty() ? std::string(".") : base;
        if (path.back() != '\\' && path.back() != '/') path += '\\';
        for (char c : rel)
            path += c == '/' ? '\\' : c;
        return path;
    };
    const bool done = link ? CreateHardLinkW(Widen(full(to)).c_str(), Widen(full(from)).c_str(), nullptr) != 0
                           : RenameReplacing(full(from), full(to));
    if (!done) {
        problem = "Cannot give \"" + full(from) + "\" " + (link ? "also " : "") + "the name \"" + full(to) +
                  "\": " + ErrorText();
        return false;
    }
    return true;
}

} // namespace

bool RenameBelow(const std::string &base, const std::string &from, const std::string &to, std::string &problem) {
    return TwoNamesBelow(base, from, to, false, problem);
}

bool LinkBelow(const std::string &base, const std::string &from, const std::string &to, std::string &problem) {
    return TwoNamesBelow(base, from, to, true, problem);
}

bool MakeFoldersBelow(const std::string &base, const std::string &rel, std::string &problem) {
    return WalkFoldersBelow(base, rel, true, problem);
}

bool FoldersBelow(const std::string &base, const std::string &rel, std::string &problem) {
    return WalkFoldersBelow(base, rel, false, problem);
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
