// The loaded datafile, the stream every data operation reads it through and its readers.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/binfile.h"
#include "io/file_stream.h"

namespace irvane {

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
// Where the bytes that belong to the item in the file end: the next item's offset, or the end
// of the file for the last item.
int64_t ItemLimit(size_t index, uint64_t fileSize);
// A name from the datafile as a file name in the working folder; a fallback made from the
// datafile's name and the item index when nothing usable is left of it.
std::string OutputName(const binentry &item, size_t index);

// The index of the first item of CurrentDatafile whose id equals `id`, or -1 (ItemTable::FindId).
int32_t FindItemById(uint32_t id);
// Frees the items' id index; the listing calls it whenever it refills the items.
void ForgetItemIds();

} // namespace irvane
