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

DatafileStreamScope::~DatafileStreamScope() { DatafileStream.reset(); }

uint32_t ReadDataU32() { return DatafileStream->U32(); }

uint16_t ReadDataU16() { return DatafileStream->U16(); }

std::string ReadResourceName(uint32_t length, size_t keep) { return ReadResourceName(*DatafileStream, length, keep); }

binentry &ItemTable::emplace_back() {
    if ((count_ >> kBlockShift) == blocks_.size()) blocks_.push_back(std::make_unique<binentry[]>(kBlockItems));
    ++generation_;
    return (*this)[count_++];
}

void ItemTable::clear() {
    blocks_.clear();
    nameBlocks_.clear();
    count_ = 0;
    nameUsed_ = kNameBlock;
    ++generation_;
}

ItemName ItemTable::KeepName(std::string_view text) {
    text = text.substr(0, std::min(text.find('\0'), kNameBlock - 1));
    if (kNameBlock - nameUsed_ < text.size() + 1) {
        nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kNameBlock));
        nameUsed_ = 0;
    }
    char *kept = nameBlocks_.back().get() + nameUsed_;
    std::memcpy(kept, text.data(), text.size());
    kept[text.size()] = '\0';
    nameUsed_ += text.size() + 1;
    return ItemName(kept);
}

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
    // The state of the list it was built from.
    uint64_t builtGeneration = 0;
    bool built = false;
};
ItemIdIndex ItemIds;

} // namespace

void ForgetItemIds() { ItemIds = ItemIdIndex{}; }

int32_t FindItemById(uint32_t id) {
    const auto &items = CurrentDatafile.items;
    if (!ItemIds.built || ItemIds.builtGeneration != items.Generation()) {
        ForgetItemIds();
        // Item indices beyond the signed 32-bit range cannot be handed to the host.
        const size_t count = std::min<size_t>(items.size(), INT32_MAX);
        ItemIds.pairs.reserve(count);
        for (size_t i = 0; i < count; ++i)
            ItemIds.pairs.emplace_back(items[i].id, static_cast<int32_t>(i));
        std::sort(ItemIds.pairs.begin(), ItemIds.pairs.end());
        ItemIds.builtGeneration = items.Generation();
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
