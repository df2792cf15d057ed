// Coordinates as OBJ text. A float is m * 2^e exactly, so the rounding is done on integers:
// exact ties (0.0078125) go away from zero, which the C++ formatters (half to even) do not do.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "mesh/mesh.h"

namespace irvane {
namespace {

constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr uint32_t kSignificant = 7;
constexpr uint32_t kDecimals = 6;

char *PutFraction(char *p, uint32_t fraction) {
    for (int i = static_cast<int>(kDecimals) - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return p + kDecimals;
}

// 10,000,000 and above: the exact integer, rounded to seven significant digits, in the same
// fixed form, so that every reader of OBJ text still takes it.
size_t FormatLarge(double magnitude, bool negative, char *out) {
    char digits[48];
    auto result = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, 0);
    size_t count = static_cast<size_t>(result.ptr - digits);
    char *p = out;
    if (negative) *p++ = '-';
    if (count > kSignificant) {
        bool up = digits[kSignificant] >= '5';
        std::memset(digits + kSignificant, '0', count - kSignificant);
        for (size_t i = kSignificant; up && i-- > 0;) {
            up = digits[i] == '9';
            digits[i] = up ? '0' : static_cast<char>(digits[i] + 1);
        }
        if (up) *p++ = '1';
    }
    std::memcpy(p, digits, count);
    p += count;
    *p++ = '.';
    std::memset(p, '0', kDecimals);
    return static_cast<size_t>(p + kDecimals - out);
}

} // namespace

size_t FormatObjNumber(float value, char *out) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const uint32_t biased = (bits >> 23) & 0xFF;
    if (biased == 0xFF) {
        const char *text = (bits & 0x7FFFFF) ? "nan" : negative ? "-inf" : "inf";
        size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        return n;
    }
    if (std::fabs(value) >= 1e7f) return FormatLarge(std::fabs(static_cast<double>(value)), negative, out);

    const uint64_t mantissa = biased ? (bits & 0x7FFFFF) | 0x800000 : (bits & 0x7FFFFF);
    const int exponent = biased ? static_cast<int>(biased) - 150 : -149;
    const int shift = -exponent; // > 0: the value has binary fraction digits

    uint64_t whole = exponent >= 0 ? mantissa << exponent : shift < 64 ? mantissa >> shift : 0;
    uint32_t wholeDigits = 0;
    for (uint64_t w = whole; w > 0; w /= 10)
        ++wholeDigits;
    // Seven significant digits keep fewer decimals than six only from two whole digits on.
    const uint32_t decimals = wholeDigits <= 1 ? kDecimals : kSignificant - wholeDigits;

    uint64_t scaled = mantissa * kPow10[decimals];
    if (exponent >= 0) {
        scaled <<= exponent;
    } else if (shift >= 64) {
        scaled = 0; // below 2^-20 of a unit in the last decimal kept
    } else {
        uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
        scaled >>= shift;
        if (rest >= (uint64_t{1} << (shift - 1))) ++scaled;
    }
    scaled *= kPow10[kDecimals - decimals];

    char *p = out;
    if (negative && scaled != 0) *p++ = '-';
    p = std::to_chars(p, p + 16, scaled / kPow10[kDecimals]).ptr;
    *p++ = '.';
    p = PutFraction(p, static_cast<uint32_t>(scaled % kPow10[kDecimals]));
    return static_cast<size_t>(p - out);
}

std::string ObjNumber(float value) {
    char text[kObjNumberMax];
    return std::string(text, FormatObjNumber(value, text));
}

} // namespace irvane
