// Inputs of the engine: bytes read by position, so that any number of cursors (FileReader) on
// any number of threads share one open file or one block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/file.h"

namespace irvane {

// An unexpected failure of the file functions; the exports turn it into VorlenLastError.
struct IoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Identity of a file on disk, as the loaded archive's rebuilds compare it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

// ReadAt may be called from several threads at once; a source never changes its own state.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The size when the source was opened.
    virtual uint64_t Size() const = 0;
    // Copies up to n bytes from `pos` to dst and returns how many there were: fewer at the end,
    // or when the file shrank since it was opened. Throws IoError when the file cannot be read.
    virtual size_t ReadAt(uint64_t pos, void *dst, size_t n) const = 0;
    // The file as it was when it was opened; all zero for memory.
    virtual FileIdentity Identity() const { return {}; }
    // The whole source, when it lies in memory; empty otherwise.
    virtual std::span<const uint8_t> Memory() const { return {}; }
};

// A plain file, opened read-only.
class FileSource : public ByteSource {
public:
    // Throws IoError when `path` cannot be opened or is not a plain file.
    explicit FileSource(const std::string &path);
    uint64_t Size() const override { return identity_.size; }
    size_t ReadAt(uint64_t pos, void *dst, size_t n) const override;
    FileIdentity Identity() const override { return identity_; }
    const std::string &Path() const { return path_; }

private:
    vorlen::platform::NativeFile file_;
    std::string path_;
    FileIdentity identity_;
};

// Bytes in memory that outlive the source.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    size_t ReadAt(uint64_t pos, void *dst, size_t n) const override;
    std::span<const uint8_t> Memory() const override { return bytes_; }

private:
    std::span<const uint8_t> bytes_;
};

} // namespace irvane
