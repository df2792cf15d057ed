// Coordinates as OBJ text: the rounding table, exact ties, large values, and a check of random
// floats against the exact decimal expansion rounded by hand.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "mesh/mesh.h"

using irvane::ObjNumber;

namespace {

// Half away from zero at the given decimals, done on the exact decimal digits of the float.
std::string Reference(float value) {
    char buf[400];
    double magnitude = std::fabs(static_cast<double>(value));
    auto end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 160).ptr;
    std::string digits(buf, end);
    size_t point = digits.find('.');
    std::string whole = digits.substr(0, point), fraction = digits.substr(point + 1);
    size_t wholeDigits = whole == "0" ? 0 : whole.size();
    size_t decimals = wholeDigits <= 1 ? 6 : 7 - wholeDigits;
    std::string kept = whole + fraction.substr(0, decimals);
    bool up = fraction[decimals] >= '5';
    for (size_t i = kept.size(); up && i-- > 0;) {
        up = kept[i] == '9';
        kept[i] = up ? '0' : static_cast<char>(kept[i] + 1);
    }
    if (up) kept.insert(kept.begin(), '1');
    kept += std::string(6 - decimals, '0');
    std::string text = kept.substr(0, kept.size() - 6);
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
    text += "." + kept.substr(kept.size() - 6);
    bool zero = text.find_first_not_of("0.") == std::string::npos;
    return (value < 0 && !zero ? "-" : "") + text;
}

} // namespace

TEST(ObjNumber, RoundingTable) {
    const std::pair<float, const char *> cases[] = {
        {1.5f, "1.500000"},
        {-0.25f, "-0.250000"},
        {123.456787109375f, "123.456800"},
        {0.0078125f, "0.007813"}, // an exact tie goes away from zero
        {-0.0078125f, "-0.007813"},
        {1234.5625f, "1234.563000"}, // a tie at seven significant digits
        {8388606.5f, "8388607.000000"},
        {-0.0000001f, "0.000000"},
        {-0.0f, "0.000000"},
        {0.0f, "0.000000"},
        {1e-45f, "0.000000"},
        {0.99999994f, "1.000000"},
        {999999.9375f, "999999.900000"},
        {9999999.0f, "9999999.000000"},
        {-32.768f, "-32.768000"},
        {12345678.0f, "12345680.000000"}, // from 10,000,000 on: seven significant digits, same form
        {99999992.0f, "99999990.000000"},
        {99999999999.0f, "100000000000.000000"},
        {-3.4028235e38f, "-340282300000000000000000000000000000000.000000"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(ObjNumber(value), text) << value;
}

TEST(ObjNumber, RandomFloatsMatchTheExactExpansion) {
    std::mt19937 random(2008);
    std::uniform_int_distribution<int> exponent(-30, 23);
    for (int i = 0; i < 200000; ++i) {
        // Uniform over the bits below 2^23 magnitude, plus values spread over the exponents.
        uint32_t bits =
            i % 2
                ? static_cast<uint32_t>(random()) & 0xCB7FFFFF
                : std::bit_cast<uint32_t>(std::ldexp(static_cast<float>(random() % 16777216), exponent(random) - 24)) |
                      (static_cast<uint32_t>(random()) & 0x80000000u);
        float value = std::bit_cast<float>(bits);
        if (!std::isfinite(value) || std::fabs(value) >= 1e7f) continue;
        ASSERT_EQ(ObjNumber(value), Reference(value)) << "bits " << std::hex << bits;
    }
}
