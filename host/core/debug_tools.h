// The debug page's tools on raw files: the three checksum lines, and one LZO1X stream per chunk
// written and read back. Shared by the window and vorlen-cli; no plug-in is involved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

using LogLine = std::function<void(const std::string &line)>;

// Upper-case hexadecimal, four digits up to FFFF and eight above: "0062", "024D0127".
std::string Hex4(uint32_t value);

// The crc values over bytes added chunk by chunk, in the order they lie.
class Checksum {
public:
    void Add(std::string_view bytes);
    // "Adler32 = ", "Count = " and, when any byte was added, "Count2 = ".
    std::vector<std::string> Lines() const;

private:
    uint32_t a_ = 1;
    uint32_t b_ = 0;
    uint32_t sum_ = 0;
    uint64_t wideSum_ = 0;
    uint64_t count_ = 0;
};

// The checksum lines of one block of bytes.
std::vector<std::string> ChecksumLines(std::string_view bytes);

// The chosen file's path with `extension` (".lzo", ".unlzo") in place of its own.
std::string DebugOutputPath(const std::string &path, const char *extension);

// The three tools open only plain files (HostFailure for a FIFO, a device or a folder, without
// waiting), read them chunk by chunk with memory that does not grow with the file, and write
// their output under a temporary name beside it that takes the final name once whole.

// crc: reads the file once and logs its checksum lines. Throws HostFailure when it cannot be read.
void CrcFile(const std::string &path, const LogLine &log);

// Compress: each chunk of 32 768 bytes becomes one LZO1X-1 stream, its length logged, the
// streams written back to back to the ".lzo" file.
void CompressFile(const std::string &path, const LogLine &log);

// Uncompress: the whole file as one LZO1X stream into at most 32 768 bytes; only as much of the
// file is read as such a stream can take (a file that goes on past it is refused). Writes the
// ".unlzo" file only when that succeeded; otherwise logs the library's result and writes
// nothing. Returns whether it wrote the file.
bool UncompressFile(const std::string &path, const LogLine &log);

// The messages of the LZO library's result codes; empty for the others.
std::string LzoResultMessage(int code);

} // namespace vorlen
