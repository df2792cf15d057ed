/*
 * Stores a datafile's listed items and names in fixed blocks and answers questions about them by
 * index or id. Each change to the list raises generation_, which tells FindId that its sorted
 * index is stale. The mutex covers only that index, so items must not change while other threads
 * look them up.
 */
#include "datafile/binfile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "formats/hex_digits.h"
#include "io/paths.h"

namespace irvane {

binentry &ItemTable::emplace_back() {
    // Item 4096 is the first to need a second block, as 4096 >> 12 equals a block count of 1.
    if ((count_ >> kBlockShift) == blocks_.size()) blocks_.push_back(std::make_unique<binentry[]>(kBlockItems));
    ++generation_;
    binentry &item = (*this)[count_++];
    item = binentry{}; // a kept block holds the items of the listing before
    return item;
}

void ItemTable::clear() {
    // The first blocks stay for the next listing: a fresh block costs more than listing a small
    // datafile, and one block of each is little beside a large listing.
    blocks_.resize(std::min<size_t>(blocks_.size(), 1));
    nameBlocks_.resize(std::min<size_t>(nameBlocks_.size(), 1));
    count_ = 0;
    // With no name block left, a full mark makes the next KeepName allocate one before using
    // back().
    nameUsed_ = nameBlocks_.empty() ? kNameBlock : 0;
    ++generation_;
    ForgetIds();
}

ItemName ItemTable::KeepName(std::string_view text) {
    // Leaves room for the closing zero, so a name always fits in one fresh block.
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

void ItemTable::ForgetIds() {
    std::lock_guard<std::mutex> lock(idsLock_);
    std::vector<std::pair<uint32_t, int32_t>>().swap(ids_);
    idsBuilt_ = false;
}

int32_t ItemTable::FindId(uint32_t id) const {
    std::lock_guard<std::mutex> lock(idsLock_);
    if (!idsBuilt_ || idsGeneration_ != generation_) {
        ids_.clear();
        // Item indices beyond the signed 32-bit range cannot be handed to the host.
        const size_t count = std::min<size_t>(count_, INT32_MAX);
        ids_.reserve(count);
        for (size_t i = 0; i < count; ++i)
            ids_.emplace_back((*this)[i].id, static_cast<int32_t>(i));
        std::sort(ids_.begin(), ids_.end());
        idsGeneration_ = generation_;
        idsBuilt_ = true;
    }
    // Index -1 sorts before every real one, so with id 7 at items 3 and 9 the search lands on (7,
    // 3).
    auto found = std::lower_bound(ids_.begin(), ids_.end(), std::pair<uint32_t, int32_t>{id, -1});
    return found != ids_.end() && found->first == id ? found->second : -1;
}

const binentry *ItemOf(const binfile &df, size_t index, Diagnostics &log) {
    if (index >= df.items.size()) {
        log.Line("! Item " + Decimal(static_cast<int64_t>(index)) + " is not in the list of the loaded datafile.");
        return nullptr;
    }
    return &df.items[index];
}

int64_t ItemLimit(const binfile &df, size_t index, uint64_t fileSize) {
    const auto &items = df.items;
    // The next offset may lie past the end of a file that shrank: offset 250 with 200 bytes left
    // gives 200.
    int64_t limit = index + 1 < items.size() ? items[index + 1].offset : static_cast<int64_t>(fileSize);
    return std::min(limit, static_cast<int64_t>(fileSize));
}

std::string ItemOutputName(const binfile &df, size_t index) {
    char hex[8];
    auto value = static_cast<uint32_t>(index);
    // Fills eight digits from the right, so index 26 ends the fallback name in _0000001A.
    for (int i = 7; i >= 0; --i, value >>= 4)
        hex[i] = kUpperHexDigits[value & 0xF];
    return SafeOutputName(df.items[index].name, StemOf(df.path) + "_" + std::string(hex, sizeof hex));
}

std::string Decimal(int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

} // namespace irvane
