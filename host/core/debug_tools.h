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

// "Adler32 = ", "Count = " and, for a file that is not empty, "Count2 = " lines for the bytes.
std::vector<std::string> ChecksumLines(std::string_view bytes);

// The chosen file's path with `extension` (".lzo", ".unlzo") in place of its own.
std::string DebugOutputPath(const std::string &path, const char *extension);

// crc: reads the file and logs its checksum lines. Throws HostFailure when it cannot be read.
void CrcFile(const std::string &path, const LogLine &log);

// Compress: each chunk of 32 768 bytes becomes one LZO1X-1 stream, its length logged, the
// streams written back to back to the ".lzo" file.
void CompressFile(const std::string &path, const LogLine &log);

// Uncompress: the whole file as one LZO1X stream into at most 32 768 bytes. Writes the
// ".unlzo" file only when that succeeded; otherwise logs the library's result and writes
// nothing. Returns whether it wrote the file.
bool UncompressFile(const std::string &path, const LogLine &log);

// The messages of the LZO library's result codes; empty for the others.
std::string LzoResultMessage(int code);

} // namespace vorlen
