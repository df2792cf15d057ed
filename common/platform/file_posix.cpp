#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/file.h"

namespace vorlen::platform {
namespace {

void Describe(const struct stat &st, FileInfo &info) {
    info.kind = S_ISREG(st.st_mode)                          ? FileKind::Plain
                : S_ISDIR(st.st_mode)                        ? FileKind::Folder
                : S_ISFIFO(st.st_mode)                       ? FileKind::Fifo
                : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileKind::Device
                : S_ISSOCK(st.st_mode)                       ? FileKind::Socket
                                                             : FileKind::Other;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.file = static_cast<uint64_t>(st.st_ino);
    info.size = static_cast<uint64_t>(st.st_size);
    info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

const char *const kPathSeparators = "/";

NativeFile::~NativeFile() {
    if (IsOpen()) ::close(static_cast<int>(handle_));
}

NativeFile::NativeFile(NativeFile &&other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

NativeFile &NativeFile::operator=(NativeFile &&other) noexcept {
    if (this != &other) {
        if (IsOpen()) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

bool NativeFile::OpenRead(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::Create(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::CreateNew(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::CreateUnnamed(const std::string &folder) {
#ifdef O_TMPFILE
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return false;
#endif
}

bool NativeFile::LinkNew(const std::string &path) {
    // The descriptor's entry in /proc names the file for an unprivileged link; AT_EMPTY_PATH,
    // which needs a capability, only where /proc is missing.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(handle_));
    if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        return ::linkat(static_cast<int>(handle_), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
#endif
    return false;
}

bool NativeFile::Info(FileInfo &info) const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return false;
    Describe(st, info);
    return true;
}

int64_t NativeFile::ReadAt(void *dst, size_t n, uint64_t offset) const {
    for (;;) {
        ssize_t got = ::pread(static_cast<int>(handle_), dst, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

int64_t NativeFile::WriteAt(const void *src, size_t n, uint64_t offset) {
    for (;;) {
        ssize_t put = ::pwrite(static_cast<int>(handle_), src, n, static_cast<off_t>(offset));
        if (put >= 0) return put;
        if (errno != EINTR) return -1;
    }
}

bool NativeFile::Sync() { return ::fsync(static_cast<int>(handle_)) == 0; }

bool NativeFile::StartWriteBack(uint64_t offset, uint64_t n) {
#ifdef __linux__
    return ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(offset), static_cast<off_t>(n),
                             SYNC_FILE_RANGE_WRITE) == 0;
#else
    (void)offset;
    (void)n;
    return false;
#endif
}

bool NativeFile::Close() {
    if (!IsOpen()) return true;
    return ::close(static_cast<int>(std::exchange(handle_, kNone))) == 0;
}

bool PathInfo(const std::string &path, FileInfo &info, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    Describe(st, info);
    return true;
}

bool RenameReplacing(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> FolderNames(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool IsHiddenFile(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return start < path.size() && path[start] == '.';
}

bool NameAliased(const std::string &) { return false; }

long ProcessId() { return static_cast<long>(::getpid()); }

namespace {

// strerror_r comes in two forms: the GNU one returns its text, the POSIX one fills the buffer.
[[maybe_unused]] std::string ErrorTextOf(const char *text, const char *) { return text; }
[[maybe_unused]] std::string ErrorTextOf(int failed, const char *buffer) {
    return failed == 0 ? std::string(buffer) : std::string("Unknown error");
}

} // namespace

// Not strerror, whose buffer threads writing files at once would share.
std::string ErrorText() {
    const int code = errno;
    char buffer[256] = {};
    return ErrorTextOf(strerror_r(code, buffer, sizeof buffer), buffer);
}

bool NameTaken() { return errno == EEXIST; }

} // namespace vorlen::platform
