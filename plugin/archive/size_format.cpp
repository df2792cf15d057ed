/*
 * Turns byte counts and day-based times into display text. Sizes use integer arithmetic
 * throughout: the short form cuts exact hundredths of a chosen unit, the kilobyte form rounds up.
 * Times become whole Unix seconds before the platform layer formats them.
 */
#include "archive/size_format.h"

#include <charconv>
#include <cmath>

#include "platform/local_time.h"

namespace irvane {
namespace {

std::string Digits(uint64_t v) { return std::to_string(v); }

void AppendDigits(std::string &out, uint64_t v) {
    // UINT64_MAX has 20 digits, and to_chars writes no terminator.
    char text[20];
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    out.append(text, end);
}

std::string Grouped(uint64_t v) {
    std::string digits = Digits(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counted from the right: "1234" gets its comma at i = 1, with three digits left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// floor(bytes * 100 / 1024^unit), exact, for a unit in which the value stays below 1000.
uint64_t Hundredths(uint64_t bytes, int unit) {
    int shift = 10 * unit - 10;
    // bytes * 100 could overflow, so the part above the shift and the remainder are scaled apart:
    // 1560 in KB gives 156000 / 1024 = 152, shown as 1.52.
    uint64_t high = bytes >> shift;
    uint64_t low = bytes & ((uint64_t{1} << shift) - 1);
    return (high * 100 + ((low * 100) >> shift)) / 1024;
}

} // namespace

void AppendByteSizeText(std::string &out, uint64_t bytes) {
    if (bytes < 1024) {
        AppendDigits(out, bytes);
        out += " bytes";
        return;
    }
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 1;
    // A value of 1000 or more moves on to the next unit, so three digits always suffice.
    while (unit < 6 && (bytes >> (10 * unit)) >= 1000)
        ++unit;
    uint64_t h = Hundredths(bytes, unit);
    AppendDigits(out, h / 100);
    if (h < 1000) {
        out += '.';
        out += static_cast<char>('0' + h / 10 % 10);
        out += static_cast<char>('0' + h % 10);
    } else if (h < 10000) {
        out += '.';
        out += static_cast<char>('0' + h / 10 % 10);
    }
    out += ' ';
    out += units[unit - 1];
}

std::string ByteSizeText(uint64_t bytes) {
    std::string out;
    AppendByteSizeText(out, bytes);
    return out;
}

std::string KiloByteSizeText(uint64_t bytes) {
    // Adding 1023 before dividing would wrap near the top of the range.
    uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return Grouped(kb) + " KB";
}

std::string DateTimeText(double time) {
    if (!std::isfinite(time)) return std::string();
    // 25569 is 1970-01-01 in this day count; rounding absorbs the binary error of the day
    // fraction.
    double seconds = std::round((time - 25569.0) * 86400.0);
    // Keeps the cast to int64_t defined.
    if (seconds < -1e15 || seconds > 1e15) return std::string();
    auto whole = static_cast<int64_t>(seconds);
    return vorlen::platform::LocaleDateTimeText(whole, whole % 86400 != 0);
}

} // namespace irvane
