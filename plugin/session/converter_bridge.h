// What the texture and mesh converters still reach for while they read the session's datafile
// themselves: a stream on it that each operation opens and frees, look-ups over CurrentDatafile
// and their calls by item index. Engine code never includes this; it goes once the converters
// take the datafile value, its bytes and their outputs as the datafile operations do.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/binfile.h"
#include "datafile/datafile_ops.h"
#include "io/file_stream.h"
#include "session/datafile_session.h"

namespace irvane {

// Open only while a converter runs.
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
// ReadResourceName on DatafileStream.
std::string ReadResourceName(uint32_t length, size_t keep = std::numeric_limits<size_t>::max());

// The item at `index` of CurrentDatafile, or none (after logging why).
const binentry *ItemAt(int32_t index);
// ItemLimit and ItemOutputName over CurrentDatafile.
int64_t ItemLimit(size_t index, uint64_t fileSize);
std::string OutputName(const binentry &item, size_t index);
// The index of the first item of CurrentDatafile whose id equals `id`, or -1.
int32_t FindItemById(uint32_t id);
void ForgetItemIds();

// The converters by item index of CurrentDatafile, writing to the working folder.
bool ExtractTextureDds(int32_t index);
bool ReplaceTextureFromDds(const std::string &ddsPath, MemoryWriter &result, int32_t index);
bool ExportMesh(int32_t index);

} // namespace irvane
