#include "archive/size_format.h"

#include <cmath>

#include "platform/local_time.h"

namespace irvane {
namespace {

std::string Digits(uint64_t v) { return std::to_string(v); }

std::string Grouped(uint64_t v) {
    std::string digits = Digits(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// floor(bytes * 100 / 1024^unit), exact, for a unit in which the value stays below 1000.
uint64_t Hundredths(uint64_t bytes, int unit) {
    int shift = 10 * unit - 10;
    uint64_t high = bytes >> shift;
    uint64_t low = bytes & ((uint64_t{1} << shift) - 1);
    return (high * 100 + ((low * 100) >> shift)) / 1024;
}

} // namespace

std::string ByteSizeText(uint64_t bytes) {
    if (bytes < 1024) return Digits(bytes) + " bytes";
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 1;
    // A value of 1000 or more moves on to the next unit, so three digits always suffice.
    while (unit < 6 && (bytes >> (10 * unit)) >= 1000)
        ++unit;
    uint64_t h = Hundredths(bytes, unit);
    std::string number;
    if (h < 1000) {
        std::string frac = Digits(h % 100);
        number = Digits(h / 100) + "." + (frac.size() < 2 ? "0" : "") + frac;
    } else if (h < 10000) {
        number = Digits(h / 100) + "." + Digits(h / 10 % 10);
    } else {
        number = Digits(h / 100);
    }
    return number + " " + units[unit - 1];
}

std::string KiloByteSizeText(uint64_t bytes) {
    uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return Grouped(kb) + " KB";
}

std::string DateTimeText(double time) {
    if (!std::isfinite(time)) return std::string();
    double seconds = std::round((time - 25569.0) * 86400.0);
    if (seconds < -1e15 || seconds > 1e15) return std::string();
    auto whole = static_cast<int64_t>(seconds);
    return vorlen::platform::LocaleDateTimeText(whole, whole % 86400 != 0);
}

} // namespace irvane
