// Datafile values for the engine's converters without the datafile side: the records of a
// datafile the fixtures built (none with an extension block), listed as the listing lists them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "formats/datafile_format.h"

namespace engine_datafile {

inline uint32_t U32At(const std::vector<uint8_t> &bytes, uint64_t at) {
    if (at + 4 > bytes.size()) return 0;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Lists the records after the head record of `bytes` into `df`: every whole record up to the
// first one that does not fit. The items `df` held are written over, and their names kept where
// they stay the same, so that a fuzz target listing one datafile after another allocates nothing.
inline void List(const std::vector<uint8_t> &bytes, const std::string &path, irvane::binfile &df) {
    namespace rec = irvane::datafile_format::record;
    df.path = path;
    size_t count = 0;
    uint64_t at = 0;
    bool head = true;
    while (at + rec::kName <= bytes.size()) {
        const uint32_t typeId = U32At(bytes, at + rec::kTypeId), size = U32At(bytes, at + rec::kSize),
                       nameLength = U32At(bytes, at + rec::kNameLength);
        const uint64_t length = rec::kOverhead + uint64_t{nameLength} + size;
        if (size < rec::kIdToPayload || length > bytes.size() - at) break;
        if (!head) {
            irvane::binentry &item = count < df.items.size() ? df.items[count] : df.items.emplace_back();
            ++count;
            item.offset = static_cast<int64_t>(at);
            item.end = static_cast<int64_t>(at + length);
            item.typeId = typeId;
            item.size = size;
            item.namelength = nameLength;
            item.id = U32At(bytes, at + rec::kOverhead + nameLength);
            const auto name = bytes.begin() + static_cast<std::ptrdiff_t>(at + rec::kName);
            const std::string text(name, name + std::min<uint32_t>(nameLength, 128));
            if (item.name.view() != std::string_view(text).substr(0, text.find('\0')))
                item.name = df.items.KeepName(text);
        }
        head = false;
        at += length;
    }
    while (df.items.size() > count)
        df.items.pop_back();
    df.items.ForgetIds(); // items were written over in place
}

} // namespace engine_datafile
