// The datafile as a value: its head and the listed items, which the listing fills and every
// datafile operation and converter reads. A value of this type holds no open file: the bytes come
// from the ByteSource the caller passes beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/diagnostics.h"
#include "formats/datafile_format.h"

namespace irvane {

// The head record as read.
struct binheader {
    uint32_t typeId = 0;
    uint32_t size = 0;
    uint32_t namelength = 0;
    std::string name; // kept whole
    uint32_t id = 0;
};

// A listed item's name: text without zero bytes, held by the item table it was listed into and
// valid until that table is emptied. Reads as a std::string_view and joins texts like a string.
class ItemName {
public:
    ItemName() = default;
    explicit ItemName(const char *text) : text_(text) {}
    const char *c_str() const { return text_; }
    std::string_view view() const { return text_; }
    size_t size() const { return view().size(); }
    bool empty() const { return *text_ == 0; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string substr(size_t pos, size_t count = std::string_view::npos) const {
        return std::string(view().substr(pos, count));
    }
    friend std::string operator+(std::string lhs, const ItemName &rhs) { return lhs.append(rhs.view()); }
    friend std::string operator+(const ItemName &lhs, std::string_view rhs) {
        std::string text(lhs.view());
        return text.append(rhs);
    }
    friend bool operator==(const ItemName &lhs, std::string_view rhs) { return lhs.view() == rhs; }

private:
    const char *text_ = "";
};

// One listed record.
struct binentry {
    int64_t offset = 0; // file position of the record's type id
    int64_t end = 0;    // one past the record's last byte by its size, never beyond the file
    uint32_t typeId = 0;
    uint32_t size = 0; // bytes from the id to the end of the record
    uint32_t namelength = 0;
    uint32_t id = 0;
    ItemName name; // at most kShortNameLength characters
};

// The listed items, in blocks that never move: a listing of any length neither copies earlier
// items as it grows nor reserves much beyond what it holds, and the names sit side by side in
// blocks of their own instead of a string each.
class ItemTable {
public:
    ItemTable() = default;
    ItemTable(const ItemTable &) = delete;
    ItemTable &operator=(const ItemTable &) = delete;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    binentry &operator[](size_t i) { return blocks_[i >> kBlockShift][i & kBlockMask]; }
    const binentry &operator[](size_t i) const { return blocks_[i >> kBlockShift][i & kBlockMask]; }
    binentry &back() { return (*this)[count_ - 1]; }
    // A new item at the end, with every field at its default.
    binentry &emplace_back();
    void pop_back() {
        (*this)[--count_] = binentry{};
        ++generation_;
    }
    // Drops every item and name and frees their memory but the first block of each.
    void clear();
    // A copy of `text` (cut at its first zero byte) held until the table is emptied.
    ItemName KeepName(std::string_view text);
    // Bytes the items and names hold, blocks counted whole.
    size_t HeldBytes() const {
        return blocks_.size() * kBlockItems * sizeof(binentry) + nameBlocks_.size() * kNameBlock;
    }
    // Changes whenever items are added, removed or cleared.
    uint64_t Generation() const { return generation_; }
    // The index of the first item whose id equals `id`, or -1. The index of the items by id is
    // built on the first look-up after a change and kept with the items, so that threads that
    // share the items read-only share it too.
    int32_t FindId(uint32_t id) const;
    // Frees that index until the next look-up.
    void ForgetIds();

    class const_iterator {
    public:
        const_iterator(const ItemTable *table, size_t i) : table_(table), i_(i) {}
        const binentry &operator*() const { return (*table_)[i_]; }
        const binentry *operator->() const { return &(*table_)[i_]; }
        const_iterator &operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return i_ == other.i_; }

    private:
        const ItemTable *table_;
        size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

private:
    static constexpr size_t kBlockShift = 12;
    static constexpr size_t kBlockItems = size_t{1} << kBlockShift;
    static constexpr size_t kBlockMask = kBlockItems - 1;
    static constexpr size_t kNameBlock = 64 * 1024;

    std::vector<std::unique_ptr<binentry[]>> blocks_;
    size_t count_ = 0;
    std::vector<std::unique_ptr<char[]>> nameBlocks_;
    size_t nameUsed_ = kNameBlock; // bytes used in the last name block
    uint64_t generation_ = 0;

    // (id, item index) of every item, sorted: the first pair with an id holds the first item with it.
    mutable std::mutex idsLock_;
    mutable std::vector<std::pair<uint32_t, int32_t>> ids_;
    mutable uint64_t idsGeneration_ = 0;
    mutable bool idsBuilt_ = false;
};

struct binfile {
    std::string path; // exactly as the host passed it
    binheader header;
    ItemTable items; // in listing order: the host's item index
};

constexpr size_t kShortNameLength = 128;
// From a record's first byte to its payload, beyond the name (record without extension block).
constexpr int64_t kPayloadLead = datafile_format::record::kPayloadLead;

// Where the item's payload begins.
inline int64_t PayloadOffset(const binentry &item) { return item.offset + item.namelength + kPayloadLead; }
// The item at `index` of `df`, or none (after a "! " line) when the index is outside the list.
const binentry *ItemOf(const binfile &df, size_t index, Diagnostics &log);
// Where the bytes that belong to item `index` of `df` end: the next item's offset, or the end of
// the file for the last item; never beyond `fileSize`.
int64_t ItemLimit(const binfile &df, size_t index, uint64_t fileSize);
// The name of item `index` of `df` as a file name in the output folder; a fallback made from the
// datafile's name and the item index when nothing usable is left of it.
std::string ItemOutputName(const binfile &df, size_t index);

// Decimal text of an integer, independent of the locale.
std::string Decimal(int64_t value);

} // namespace irvane
