// A forge archive's index as loaded: what every archive operation works from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/forge_format.h"
#include "io/file_stream.h"

namespace irvane {

// One entry-table record, 16 bytes in the file.
struct forgeentry {
    uint32_t dataoffset = 0; // offset of the entry's FILEDATA container
    uint32_t secondword = 0;
    uint32_t thirdword = 0; // copied into a rebuilt FILEDATA header
    uint32_t datasize = 0;  // container bytes from container offset 440 to its end
};

// One record-table record, 188 bytes in the file.
struct scimitarindex2 {
    uint32_t packedsize = 0;
    uint64_t quadword = 0;
    uint32_t headwords[4] = {};
    int32_t next = -1;
    int32_t previous = -1;
    uint32_t auxword = 0;
    double time = 0; // days since 1899-12-30: unixtime / 86400 + 25569
    uint32_t unixtime = 0;
    std::string name; // at most 128 characters
    uint32_t tailwords[4] = {};
};

struct scimitar {
    std::string archivepath;
    uint8_t magic[9] = {};
    uint32_t headerwords[5] = {}; // [1] is the directory offset
    uint32_t filecount = 0;
    uint32_t directorywords[6] = {};
    uint32_t descriptoroffset = 0;
    uint32_t entrytableoffset = 0;
    uint32_t recordtableoffset = 0;
    uint32_t descriptorword = 0;
    std::vector<forgeentry> entries;
    std::vector<scimitarindex2> records;
    FileIdentity loaded; // the file as it was when it was loaded; rebuilds refuse another
};

constexpr size_t kEntryRecordSize = forge_format::entry::kSize;
constexpr size_t kIndexRecordSize = forge_format::record::kSize;
constexpr size_t kNameFieldSize = forge_format::record::kNameSize;

// The index a caller keeps between the operations on one archive.
using ForgeIndex = scimitar;

} // namespace irvane
