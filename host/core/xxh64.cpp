/*
 * Turns checksums into text and computes them for files, reading block by block so that memory use
 * does not grow with file size.
 */
#include "xxh64.h"

#include <cstring>
#include <vector>

#include "platform/file.h"

namespace vorlen {

std::string Hex16(uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the right, four bits a digit: 0x1f writes f, then 1, then zeros in the other
    // places.
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = kDigits[value & 15];
    return text;
}

bool HashFile(const std::string &path, uint64_t &size, uint64_t &checksum) {
    std::vector<unsigned char> buffer;
    return HashFile(path, size, checksum, buffer);
}

bool HashFile(const std::string &path, uint64_t &size, uint64_t &checksum, std::vector<unsigned char> &buffer) {
    platform::NativeFile file;
    if (!file.OpenRead(path)) return false;
    // Small enough to stay in the core's cache between the read and the checksum.
    buffer.resize(256 << 10);
    Xxh64 x;
    uint64_t at = 0;
    while (true) {
        const int64_t got = file.ReadAt(buffer.data(), buffer.size(), at);
        if (got < 0) return false;
        if (got == 0) break;
        x.Update(buffer.data(), static_cast<size_t>(got));
        at += static_cast<uint64_t>(got);
    }
    // Set only once the whole file has been read, so a failure leaves both results untouched.
    size = at;
    checksum = x.Digest();
    return true;
}

} // namespace vorlen
