// The engine's own XXH64, which a run reports of every output, against the published values,
// whole and fed in the pieces a writer feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/xxh64.h"

namespace {

TEST(EngineXxh64, PublishedValues) {
    const std::vector<std::pair<std::string, uint64_t>> vectors = {
        {"", 0xEF46DB3751D8E999ull},
        {"a", 0xD24EC4F1A98C6E5Bull},
        {"abc", 0x44BC2CF5AD770999ull},
        {"Nobody inspects the spammish repetition", 0xFBCEA83C8A378BF1ull},
        {"The quick brown fox jumps over the lazy dog", 0x0B242D361FDA71BCull},
    };
    for (const auto &[input, expected] : vectors)
        EXPECT_EQ(irvane::Xxh64Of(input.data(), input.size()), expected) << '"' << input << '"';
}

TEST(EngineXxh64, PiecesGiveTheWholeValue) {
    std::string data(1000, '\0');
    uint64_t gen = 2654435761u;
    for (char &c : data) {
        c = static_cast<char>(gen >> 56);
        gen *= 11400714785074694797ull;
    }
    const uint64_t whole = irvane::Xxh64Of(data.data(), data.size());
    for (size_t piece : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 999u}) {
        irvane::Xxh64 x;
        for (size_t at = 0; at < data.size(); at += piece)
            x.Update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(x.Digest(), whole) << "pieces of " << piece;
        EXPECT_EQ(x.Length(), data.size());
    }
}

} // namespace
