// The loaded datafile, the stream every data operation reads it through and its readers.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/datafile_format.h"
#include "io/file_stream.h"

namespace irvane {

// The head record as read.
struct binheader {
    uint32_t typeId = 0;
    uint32_t size = 0;
    uint32_t namelength = 0;
    std::string name; // kept whole
    uint32_t id = 0;
};

// One listed record.
struct binentry {
    int64_t offset = 0; // file position of the record's type id
    uint32_t typeId = 0;
    uint32_t size = 0; // bytes from the id to the end of the record
    uint32_t namelength = 0;
    std::string name; // at most kShortNameLength characters
    uint32_t id = 0;
    int64_t end = 0; // one past the record's last byte by its size, never beyond the file
};

struct binfile {
    std::string path; // exactly as the host passed it
    binheader header;
    std::vector<binentry> items; // in listing order: the host's item index
};

constexpr size_t kShortNameLength = 128;
// From a record's first byte to its payload, beyond the name (record without extension block).
constexpr int64_t kPayloadLead = datafile_format::record::kPayloadLead;

extern binfile CurrentDatafile;
// Open only while a data operation runs.
extern std::unique_ptr<FileReader> DatafileStream;

// Opens DatafileStream read-only for the lifetime of the scope and frees it after, also when
// the operation ends by an exception.
class DatafileStreamScope {
public:
    explicit DatafileStreamScope(const std::string &path);
    ~DatafileStreamScope();
    DatafileStreamScope(const DatafileStreamScope &) = delete;
    DatafileStreamScope &operator=(const DatafileStreamScope &) = delete;
};

// Little-endian values from DatafileStream; bytes past the end read as zero.
uint32_t ReadDataU32();
uint16_t ReadDataU16();
// Consumes exactly `length` bytes and returns the text before the first zero byte, looked for
// among the first `keep` bytes only; "Unnamed" for a length of 0.
std::string ReadResourceName(uint32_t length, size_t keep = std::numeric_limits<size_t>::max());
template <class Reader> std::string ReadResourceName(Reader &in, uint32_t length, size_t keep) {
    if (length == 0) return "Unnamed";
    return in.ReadText(length, keep);
}

// The item at `index`, or none (after logging why) when the index is outside the list.
const binentry *ItemAt(int32_t index);
// Where the item's payload begins.
inline int64_t PayloadOffset(const binentry &item) { return item.offset + item.namelength + kPayloadLead; }
// Where the bytes that belong to the item in the file end: the next item's offset, or the end
// of the file for the last item.
int64_t ItemLimit(size_t index, uint64_t fileSize);
// A name from the datafile as a file name in the working folder; a fallback made from the
// datafile's name and the item index when nothing usable is left of it.
std::string OutputName(const binentry &item, size_t index);

// The index of the first item whose id equals `id`, or -1. Looked up through an index of the items
// by id, built on the first call after a load.
int32_t FindItemById(uint32_t id);
// Drops that index; the listing calls it whenever it refills the items.
void ForgetItemIds();

// Decimal text of an integer, independent of the locale.
std::string Decimal(int64_t value);

} // namespace irvane
