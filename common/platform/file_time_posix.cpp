/*
 * Sets a file's modification time, by path or through the descriptor a NativeFile holds; a failure
 * leaves its reason in errno.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file.h"
#include "platform/file_time.h"

namespace vorlen::platform {

bool SetModifiedTime(const std::string &path, int64_t seconds) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT; // the access time stays as it is
    // tv_nsec stays 0 from the initializer, so the time falls on a whole second.
    times[1].tv_sec = static_cast<time_t>(seconds);
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool NativeFile::SetModifiedTime(int64_t seconds) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    return ::futimens(static_cast<int>(handle_), times) == 0;
}

} // namespace vorlen::platform
