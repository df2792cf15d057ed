/*
 * Holds the current index and the single open stream that the read helpers share, so call those
 * helpers only while an ArchiveStreamScope is alive.
 */
#include "archive/archive_state.h"

namespace irvane {

scimitar CurrentArchive;
std::unique_ptr<FileReader> ArchiveStream;

ArchiveStreamScope::ArchiveStreamScope(const std::string &path) { ArchiveStream = std::make_unique<FileReader>(path); }

ArchiveStreamScope::~ArchiveStreamScope() { ArchiveStream.reset(); }

uint32_t ReadArchiveU32() { return ArchiveStream->U32(); }

uint16_t ReadArchiveU16() { return ArchiveStream->U16(); }

std::string ReadFixedName(size_t count) { return ArchiveStream->ReadText(count); }

} // namespace irvane
