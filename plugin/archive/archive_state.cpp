#include "archive/archive_state.h"

namespace irvane {

scimitar CurrentArchive;
std::unique_ptr<FileReader> ArchiveStream;

ArchiveStreamScope::ArchiveStreamScope(const std::string &path) { ArchiveStream = std::make_unique<FileReader>(path); }

ArchiveStreamScope::~ArchiveStreamScope() { ArchiveStream.reset(); }

uint32_t ReadArchiveU32() { return ArchiveStream->U32(); }

uint16_t ReadArchiveU16() { return ArchiveStream->U16(); }

std::string ReadFixedName(size_t count) {
    std::string name;
    size_t i = 0;
    while (i < count) {
        uint8_t b = ArchiveStream->U8();
        ++i;
        if (b == 0) break;
        name.push_back(static_cast<char>(b));
    }
    ArchiveStream->Skip(count - i);
    return name;
}

} // namespace irvane
