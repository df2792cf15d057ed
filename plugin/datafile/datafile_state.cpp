#include "datafile/datafile_state.h"

#include <algorithm>
#include <charconv>
#include <climits>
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

DatafileStreamScope::~DatafileStreamScope() { DatafileStream.reset(); }

uint32_t ReadDataU32() { return DatafileStream->U32(); }

uint16_t ReadDataU16() { return DatafileStream->U16(); }

std::string ReadResourceName(uint32_t length, size_t keep) { return ReadResourceName(*DatafileStream, length, keep); }

const binentry *ItemAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= CurrentDatafile.items.size()) {
        Log("! Item " + Decimal(index) + " is not in the list of the loaded datafile.");
        return nullptr;
    }
    return &CurrentDatafile.items[static_cast<size_t>(index)];
}

int64_t ItemLimit(size_t index, uint64_t fileSize) {
    const auto &items = CurrentDatafile.items;
    int64_t limit = index + 1 < items.size() ? items[index + 1].offset : static_cast<int64_t>(fileSize);
    return std::min(limit, static_cast<int64_t>(fileSize));
}

std::string OutputName(const binentry &item, size_t index) {
    return SafeOutputName(item.name, StemOf(CurrentDatafile.path) + "_" + Hex8(static_cast<uint32_t>(index)));
}

namespace {

// (id, item index) of every item, sorted: the first pair with an id holds the first item with it.
struct ItemIdIndex {
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    // The list it was built from; a list changed in place since then has another size or buffer.
    const binentry *builtFrom = nullptr;
    size_t builtCount = 0;
    bool built = false;
};
ItemIdIndex ItemIds;

} // namespace

void ForgetItemIds() { ItemIds = ItemIdIndex{}; }

int32_t FindItemById(uint32_t id) {
    const auto &items = CurrentDatafile.items;
    if (!ItemIds.built || ItemIds.builtFrom != items.data() || ItemIds.builtCount != items.size()) {
        ForgetItemIds();
        // Item indices beyond the signed 32-bit range cannot be handed to the host.
        const size_t count = std::min<size_t>(items.size(), INT32_MAX);
        ItemIds.pairs.reserve(count);
        for (size_t i = 0; i < count; ++i)
            ItemIds.pairs.emplace_back(items[i].id, static_cast<int32_t>(i));
        std::sort(ItemIds.pairs.begin(), ItemIds.pairs.end());
        ItemIds.builtFrom = items.data();
        ItemIds.builtCount = items.size();
        ItemIds.built = true;
    }
    auto found = std::lower_bound(ItemIds.pairs.begin(), ItemIds.pairs.end(), std::pair<uint32_t, int32_t>{id, -1});
    return found != ItemIds.pairs.end() && found->first == id ? found->second : -1;
}

std::string Decimal(int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

} // namespace irvane
