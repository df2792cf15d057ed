/*
 * Gives converter code free functions over the session's current datafile, so that it needs no
 * datafile argument. The Read functions go through DatafileStream and so need a live
 * DatafileStreamScope; the look-ups work on CurrentDatafile alone.
 */
#include "session/converter_bridge.h"

#include "datafile/resource_types.h"
#include "io/paths.h"
#include "session/session.h"

namespace irvane {

std::unique_ptr<FileReader> DatafileStream;

DatafileStreamScope::DatafileStreamScope(const std::string &path) {
    DatafileStream = std::make_unique<FileReader>(path);
}

// Scopes share the one pointer, so they must not nest: the end of an inner scope would leave the
// outer one without a stream.
DatafileStreamScope::~DatafileStreamScope() { DatafileStream.reset(); }

uint32_t ReadDataU32() { return DatafileStream->U32(); }

uint16_t ReadDataU16() { return DatafileStream->U16(); }

std::string ReadResourceName(uint32_t length, size_t keep) { return ReadResourceName(*DatafileStream, length, keep); }

const binentry *ItemAt(int32_t index) {
    if (!CheckItemIndex(CurrentDatafile, index, HostLines())) return nullptr;
    return &CurrentDatafile.items[static_cast<size_t>(index)];
}

int64_t ItemLimit(size_t index, uint64_t fileSize) { return ItemLimit(CurrentDatafile, index, fileSize); }

std::string OutputName(const binentry &item, size_t index) {
    return SafeOutputName(item.name, StemOf(CurrentDatafile.path) + "_" + Hex8(static_cast<uint32_t>(index)));
}

int32_t FindItemById(uint32_t id) { return CurrentDatafile.items.FindId(id); }

void ForgetItemIds() { CurrentDatafile.items.ForgetIds(); }

} // namespace irvane
