// The manifest's checksum against the published XXH64 values, whole and fed in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xxh64.h"

namespace {

struct Vector {
    std::string input;
    uint64_t seed;
    uint64_t expected;
};

std::string Sanmal(size_t n) {
    // Bytes of a multiplicative sequence: no runs, no period within the lengths tested.
    std::string bytes(n, '\0');
    uint64_t byteGen = 2654435761u;
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(byteGen >> 56);
        byteGen *= 11400714785074694797ull;
    }
    return bytes;
}

const std::vector<Vector> &Vectors() {
    static const std::vector<Vector> v = {
        {"", 0, 0xEF46DB3751D8E999ull},
        {"a", 0, 0xD24EC4F1A98C6E5Bull},
        {"abc", 0, 0x44BC2CF5AD770999ull},
        {"Nobody inspects the spammish repetition", 0, 0xFBCEA83C8A378BF1ull},
        {"The quick brown fox jumps over the lazy dog", 0, 0x0B242D361FDA71BCull},
    };
    return v;
}

TEST(Xxh64, PublishedValues) {
    for (const Vector &v : Vectors())
        EXPECT_EQ(vorlen::Xxh64Of(v.input.data(), v.input.size(), v.seed), v.expected) << '"' << v.input << '"';
}

TEST(Xxh64, PiecesGiveTheWholeValue) {
    const std::string data = Sanmal(1000);
    const uint64_t whole = vorlen::Xxh64Of(data.data(), data.size());
    for (size_t piece : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 999u}) {
        vorlen::Xxh64 x;
        for (size_t at = 0; at < data.size(); at += piece)
            x.Update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(x.Digest(), whole) << "pieces of " << piece;
    }
    // Every length around the 32-byte stripe and the 8- and 4-byte tails differs.
    std::vector<uint64_t> seen;
    for (size_t n = 0; n <= 70; ++n)
        seen.push_back(vorlen::Xxh64Of(data.data(), n));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(Xxh64, HexIsSixteenLowercaseDigits) {
    EXPECT_EQ(vorlen::Hex16(0xEF46DB3751D8E999ull), "ef46db3751d8e999");
    EXPECT_EQ(vorlen::Hex16(0x1ull), "0000000000000001");
}

} // namespace
