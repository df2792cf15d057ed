#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file.h"

namespace vorlen::platform {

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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::Create(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::Info(FileInfo &info) const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return false;
    info.plain = S_ISREG(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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

bool NativeFile::Close() {
    if (!IsOpen()) return true;
    int rc = ::close(static_cast<int>(std::exchange(handle_, kNone)));
    return rc == 0;
}

bool IsHiddenFile(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return start < path.size() && path[start] == '.';
}

std::string ErrorText() { return std::strerror(errno); }

} // namespace vorlen::platform
