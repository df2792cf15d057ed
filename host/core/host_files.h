// Files the host itself reads and writes (the debug tools): inputs only when they are plain
// files, read in order; outputs written under a temporary name beside the target and renamed
// into place, in the form every output of the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace vorlen {

// A plain file opened for reading from its start. The open throws HostFailure ("Cannot open
// file "PATH": it is a FIFO, not a plain file.") for anything else, without waiting.
class PlainInput {
public:
    explicit PlainInput(const std::string &path);

    // Up to n bytes from the position on; fewer only at the end. Throws HostFailure when the
    // file cannot be read.
    size_t Read(void *to, size_t n);
    // The size when opened.
    uint64_t Size() const { return size_; }

private:
    platform::NativeFile file_;
    std::string path_;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
};

// ".NAME.PID-COUNTER-ATTEMPT.part" in the folder of `path`: hidden, unique to this process and
// write, and in the one form of every temporary output.
std::string TemporaryOutputName(const std::string &path, unsigned attempt);

// An output created exclusively under a temporary name; Commit() renames it over `path`, so that
// nothing partial ever stands under the final name. Destroyed uncommitted, it removes its file.
// Failures throw HostFailure.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void Write(const void *data, size_t n);
    void Commit();

private:
    [[noreturn]] void Fail() const;

    std::string path_;
    std::string temporary_;
    platform::NativeFile file_;
    uint64_t written_ = 0;
    bool done_ = false;
};

} // namespace vorlen
