// The floor of `vorlen-cli data-list -v`: a bare program that reads a well-formed datafile whole,
// walks its records and writes the same lines ("index, tab, id - name - type") with stdio, each
// line put together in a small buffer rather than through printf's format parsing.
// datafile_bench runs it beside vorlen-cli; it checks nothing the bench's files do not need.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/resource_types.h"

namespace {

uint32_t U32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: datafile_walk DATAFILE\n");
        return 2;
    }
    std::FILE *f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<unsigned char> buf(static_cast<size_t>(n) + 16);
    if (std::fread(buf.data(), 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) return 1;
    std::fclose(f);

    const unsigned char *p = buf.data();
    long pos = 12 + static_cast<long>(U32(p + 8));
    if (p[pos] == 0) ++pos;
    const long headEnd = pos + 8 + (static_cast<long>(U32(p + 4)) - 8);
    pos = headEnd < n - 5 ? headEnd : 0;
    // The few type names of a datafile, looked up once per change of type.
    uint32_t lastType = 0;
    std::string typeName = irvane::ResourceTypeName(0);
    size_t index = 0;
    char line[512];
    do {
        const uint32_t typeId = U32(p + pos), size = U32(p + pos + 4), nameLength = U32(p + pos + 8);
        pos += 12;
        const char *name = nameLength == 0 ? "Unnamed" : reinterpret_cast<const char *>(p + pos);
        const size_t nameLen = nameLength == 0 ? 7 : strnlen(name, nameLength < 128 ? nameLength : 128);
        pos += nameLength;
        if (p[pos++] != 0) pos += 7 + 12 * static_cast<long>(U32(p + pos + 3));
        const uint32_t id = U32(p + pos);
        pos += 8 + (static_cast<long>(size) - 8);
        if (typeId != lastType) {
            typeName = irvane::ResourceTypeName(typeId);
            lastType = typeId;
        }
        char *out = line;
        char digits[24];
        char *d = digits + sizeof digits;
        size_t v = index++;
        do
            *--d = static_cast<char>('0' + v % 10);
        while ((v /= 10) != 0);
        std::memcpy(out, d, static_cast<size_t>(digits + sizeof digits - d));
        out += digits + sizeof digits - d;
        *out++ = '\t';
        for (int shift = 28; shift >= 0; shift -= 4)
            *out++ = "0123456789ABCDEF"[(id >> shift) & 15];
        std::memcpy(out, " - ", 3);
        std::memcpy(out + 3, name, nameLen);
        out += 3 + nameLen;
        std::memcpy(out, " - ", 3);
        std::memcpy(out + 3, typeName.data(), typeName.size());
        out += 3 + typeName.size();
        *out++ = '\n';
        std::fwrite(line, 1, static_cast<size_t>(out - line), stdout);
    } while (pos < n - 5);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
