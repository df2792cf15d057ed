// A check list's items kept as one run of bytes, the end of each line in it and one tick per
// line: no allocation per line and the lines side by side in memory, whatever their number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host_ui.h"

namespace vorlen {

class LineList {
public:
    void Clear() {
        bytes_.clear();
        ends_.clear();
        ticks_.clear();
    }
    void Add(std::string_view line) {
        bytes_.append(line);
        ends_.push_back(bytes_.size());
        ticks_.push_back(0);
    }
    size_t Size() const { return ends_.size(); }
    std::string_view Text(size_t i) const {
        size_t end = ends_.at(i), begin = i > 0 ? ends_[i - 1] : 0;
        return std::string_view(bytes_).substr(begin, end - begin);
    }
    bool Ticked(size_t i) const { return ticks_.at(i) != 0; }
    void SetTicked(size_t i, bool on) { ticks_.at(i) = on ? 1 : 0; }
    void ChangeAllTicks(TickChange change) {
        for (uint8_t &tick : ticks_)
            tick = change == TickChange::All ? 1 : change == TickChange::None ? 0 : !tick;
    }
    // The first line from `from` on that `match` accepts, or -1.
    template <class Match> long Find(size_t from, const Match &match) const {
        size_t begin = from > 0 && from <= ends_.size() ? ends_[from - 1] : 0;
        for (size_t i = from; i < ends_.size(); ++i) {
            if (match(std::string_view(bytes_.data() + begin, ends_[i] - begin))) return static_cast<long>(i);
            begin = ends_[i];
        }
        return -1;
    }

private:
    std::string bytes_;
    std::vector<size_t> ends_;
    std::vector<uint8_t> ticks_;
};

} // namespace vorlen
