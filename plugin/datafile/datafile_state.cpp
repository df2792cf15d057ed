/*
 * Keeps one current datafile and one reader over its file, and offers free functions that read,
 * look up and name items through them. The read functions dereference the reader unchecked, so
 * they may run only while a DatafileStreamScope is alive; the lookups need just the listing.
 */
#include "datafile/datafile_state.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>

#include "core/state.h"
#include "datafile/resource_types.h"
#include "io/paths.h"

namespace irvane {

binfile CurrentDatafile;
std::unique_ptr<FileReader> DatafileStream;

DatafileStreamScope::DatafileStreamScope(const std::string &path) {
    DatafileStream = std::make_unique<FileReader>(path);
}

// Scopes must not overlap: they share one reader, and the first to end closes it for both.
DatafileStreamScope::~DatafileStreamScope() { DatafileStream.reset(); }

uint32_t ReadDataU32() { return DatafileStream->U32(); }

uint16_t ReadDataU16() { return DatafileStream->U16(); }

std::string ReadResourceName(uint32_t length, size_t keep) { return ReadResourceName(*DatafileStream, length, keep); }

const binentry *ItemAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= CurrentDatafile.items.size()) {
        Log("! Item " + Decimal(index) + " is not in the list of the loaded datafile.");
        return nullptr;
    }
    // Points into the listing itself, so it must not be kept across a reload.
    return &CurrentDatafile.items[static_cast<size_t>(index)];
}

int64_t ItemLimit(size_t index, uint64_t fileSize) { return ItemLimit(CurrentDatafile, index, fileSize); }

std::string OutputName(const binentry &item, size_t index) {
    // Index 26 gives the suffix "_0000001A".
    return SafeOutputName(item.name, StemOf(CurrentDatafile.path) + "_" + Hex8(static_cast<uint32_t>(index)));
}

void ForgetItemIds() { CurrentDatafile.items.ForgetIds(); }

int32_t FindItemById(uint32_t id) { return CurrentDatafile.items.FindId(id); }

} // namespace irvane
