// Files by the platform's own handles: positional reads and writes, 64-bit sizes and offsets,
// bytes exactly as they lie (never a text mode), not inherited by child processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlen::platform {

struct FileInfo {
    bool plain = false;   // a regular file, not a folder or device
    uint64_t size = 0;    // bytes
    int64_t modified = 0; // last write, in the platform's own ticks (compared, never shown)
};

class NativeFile {
public:
    NativeFile() = default;
    ~NativeFile();
    NativeFile(NativeFile &&other) noexcept;
    NativeFile &operator=(NativeFile &&other) noexcept;
    NativeFile(const NativeFile &) = delete;
    NativeFile &operator=(const NativeFile &) = delete;

    // Each returns false on failure, leaving the reason for ErrorText().
    bool OpenRead(const std::string &path);
    // Creates the file, or empties an existing one.
    bool Create(const std::string &path);
    bool IsOpen() const { return handle_ != kNone; }
    bool Info(FileInfo &info) const;
    // Reads up to n bytes at `offset`; the count read (0 at the end), or -1 on failure. Short
    // counts before the end are possible; callers loop.
    int64_t ReadAt(void *dst, size_t n, uint64_t offset) const;
    // Writes up to n bytes at `offset`; the count written, or -1 on failure.
    int64_t WriteAt(const void *src, size_t n, uint64_t offset);
    bool Close();

private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone; // a descriptor or a HANDLE
};

// A file the platform hides from listings: a name beginning with "." here, the hidden or system
// attribute on Windows.
bool IsHiddenFile(const std::string &path);

// The text of the latest failure of a file call on this thread, as the platform words it.
std::string ErrorText();

} // namespace vorlen::platform
