/*
 * Builds the mip chain below an RGBA picture and turns single levels into texture bytes.
 * BuildMipChain feeds the top level's rows to Downsample as floats, then makes each further level
 * from the float form of the one above; ToBytes rounds only the copy put into the chain.
 * EncodeLevel works on one level at a time, writing grey directly and DXT through libsquish, with
 * threads claiming rows of blocks from a shared counter.
 */
#include "texture/dxt_encode.h"

#include <squish.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

namespace irvane {
namespace {

constexpr unsigned kMostThreads = 16;
// Fewer blocks than this per thread are encoded sooner than a thread starts.
constexpr size_t kBlocksPerThread = 512;

// The sRGB decoding curve, a straight line near black and a power above it: 0.5 becomes about
// 0.214.
double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The 8-bit values' linear light and the boundaries between them, for the Colour filter.
struct SrgbTables {
    std::array<float, 256> linear{};
    std::array<float, 255> between{}; // linear light halfway (in sRGB) between value i and i + 1
    SrgbTables() {
        for (int i = 0; i < 256; ++i)
            linear[static_cast<size_t>(i)] = static_cast<float>(SrgbToLinear(i / 255.0));
        for (int i = 0; i < 255; ++i)
            between[static_cast<size_t>(i)] = static_cast<float>(SrgbToLinear((i + 0.5) / 255.0));
    }
};

const SrgbTables &Tables() {
    static const SrgbTables tables; // constant once built: no state shared between calls
    return tables;
}

// Source columns (or rows) and their weights for each destination one, as an area average.
struct Taps {
    std::vector<uint32_t> first; // per destination: index into `source` and `weight`
    std::vector<uint32_t> source;
    std::vector<float> weight;
};

// Each destination covers from / to source cells, and a cell's weight is the covered part of it
// over that width, so the weights of one destination sum to 1. From 5 to 2 the scale is 2.5:
// destination 0 takes cells 0, 1, 2 at 0.4, 0.4, 0.2 and destination 1 takes cells 2, 3, 4 at 0.2,
// 0.4, 0.4.
Taps AreaTaps(uint32_t from, uint32_t to) {
    Taps taps;
    const double scale = static_cast<double>(from) / to;
    for (uint32_t d = 0; d < to; ++d) {
        taps.first.push_back(static_cast<uint32_t>(taps.source.size()));
        const double lo = d * scale, hi = (d + 1) * scale;
        for (auto s = static_cast<uint32_t>(lo); s < from && s < hi; ++s) {
            const double overlap = std::min<double>(s + 1, hi) - std::max<double>(s, lo);
            if (overlap <= 0) continue;
            taps.source.push_back(s);
            taps.weight.push_back(static_cast<float>(overlap / scale));
        }
    }
    // A closing entry, so that the taps of destination d end at first[d + 1] for the last one too.
    taps.first.push_back(static_cast<uint32_t>(taps.source.size()));
    return taps;
}

// A level in floating point: colour as the filter averages it (linear light or stored value,
// 0 to 1), alpha 0 to 1.
struct FloatLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    // Four floats a pixel, row after row without padding.
    std::vector<float> values;
};

// The level below, `width` by `height`, from a source whose row y is given by `row(y, out)` as
// width * 4 floats.
template <class RowOf>
FloatLevel Downsample(uint32_t fromWidth, uint32_t fromHeight, uint32_t width, uint32_t height, RowOf &&row) {
    // The filter is separable: a source row is averaged across into `filtered`, then added to the
    // destination row by its weight down. A source row shared by two destination rows is therefore
    // fetched and filtered twice.
    const Taps across = AreaTaps(fromWidth, width), down = AreaTaps(fromHeight, height);
    FloatLevel out{width, height, std::vector<float>(size_t{width} * height * 4, 0.0f)};
    std::vector<float> source(size_t{fromWidth} * 4), filtered(size_t{width} * 4);
    for (uint32_t y = 0; y < height; ++y) {
        float *dst = out.values.data() + size_t{y} * width * 4;
        for (uint32_t t = down.first[y]; t < down.first[y + 1]; ++t) {
            row(down.source[t], source.data());
            std::fill(filtered.begin(), filtered.end(), 0.0f);
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t k = across.first[x]; k < across.first[x + 1]; ++k) {
                    const float w = across.weight[k];
                    const float *s = source.data() + size_t{across.source[k]} * 4;
                    for (int c = 0; c < 4; ++c)
                        filtered[size_t{x} * 4 + static_cast<size_t>(c)] += w * s[c];
                }
            const float wy = down.weight[t];
            for (size_t i = 0; i < filtered.size(); ++i)
                dst[i] += wy * filtered[i];
        }
    }
    return out;
}

// The clamp keeps the cast in range when rounded weights sum to slightly more than 1; 0.5 becomes
// 128.
uint8_t ByteOfUnit(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

RgbaLevel ToBytes(const FloatLevel &level, MipFilter filter) {
    const SrgbTables &t = Tables();
    RgbaLevel out{level.width, level.height, std::vector<uint8_t>(level.values.size())};
    for (size_t i = 0; i < level.values.size(); ++i) {
        const float v = level.values[i];
        // The number of boundaries at or below v is the nearest sRGB value, 0 to 255, without
        // computing a power per pixel. Black and white averaged equally give 0.5, which becomes
        // 188 here but 128 under Data. Every fourth value is alpha and takes the plain rounding.
        if (filter == MipFilter::Colour && i % 4 != 3)
            out.rgba[i] =
                static_cast<uint8_t>(std::upper_bound(t.between.begin(), t.between.end(), v) - t.between.begin());
        else
            out.rgba[i] = ByteOfUnit(v);
    }
    return out;
}

} // namespace

std::vector<RgbaLevel> BuildMipChain(RgbaLevel top, uint32_t levels, MipFilter filter) {
    std::vector<RgbaLevel> chain;
    const uint32_t topWidth = top.width, topHeight = top.height;
    chain.push_back(std::move(top));
    // The top comes back even for `levels` 0, and a picture with an empty side gets no levels
    // below it, whatever was asked.
    if (levels <= 1 || topWidth == 0 || topHeight == 0) return chain;
    const SrgbTables &t = Tables();
    // This refers into `chain`, so a push_back may leave it dangling: topRow must not be called
    // once the loop below starts adding levels.
    const RgbaLevel &first = chain.front();
    const auto topRow = [&](uint32_t y, float *out) {
        const uint8_t *p = first.rgba.data() + size_t{y} * topWidth * 4;
        for (size_t i = 0; i < size_t{topWidth} * 4; ++i)
            out[i] = (filter == MipFilter::Colour && i % 4 != 3) ? t.linear[p[i]] : p[i] / 255.0f;
    };
    // Odd sides halve rounding down, so 5 by 1 is followed by 2 by 1 and 1 by 1; levels asked for
    // beyond that repeat 1 by 1.
    FloatLevel current =
        Downsample(topWidth, topHeight, std::max(1u, topWidth / 2), std::max(1u, topHeight / 2), topRow);
    for (uint32_t level = 1; level < levels; ++level) {
        chain.push_back(ToBytes(current, filter));
        // `current` now holds the last level wanted, so no further one is computed.
        if (level + 1 == levels) break;
        // `above` is `current` itself, so the next level must be complete before it is moved in.
        const FloatLevel &above = current;
        FloatLevel next = Downsample(above.width, above.height, std::max(1u, above.width / 2),
                                     std::max(1u, above.height / 2), [&](uint32_t y, float *out) {
                                         std::memcpy(out, above.values.data() + size_t{y} * above.width * 4,
                                                     size_t{above.width} * 16);
                                     });
        current = std::move(next);
    }
    return chain;
}

int SquishFlags(DdsPixelFormat format) {
    const int kind = format == DdsPixelFormat::Dxt1   ? squish::kDxt1
                     : format == DdsPixelFormat::Dxt3 ? squish::kDxt3
                                                      : squish::kDxt5;
    return kind | squish::kColourClusterFit;
}

// hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1.
unsigned DefaultEncodeThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads); }

std::vector<uint8_t> EncodeLevel(const RgbaLevel &level, DdsPixelFormat format, unsigned threads) {
    const uint32_t width = level.width, height = level.height;
    if (format == DdsPixelFormat::Grey) {
        std::vector<uint8_t> grey(size_t{width} * height);
        for (size_t i = 0; i < grey.size(); ++i) {
            // The 5000 rounds to nearest: pure red 255 gives 547130 / 10000, so 54.
            const uint8_t *p = level.rgba.data() + i * 4;
            // Integer weights summing to 10000, so that red = green = blue gives that value back.
            grey[i] = static_cast<uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2] + 5000u) / 10000u);
        }
        return grey;
    }
    const size_t blockBytes = DxtBlockSize(DxtOf(format));
    // Partial blocks count as whole ones: 5 by 5 pixels take 2 by 2 blocks.
    const uint32_t across = std::max(1u, (width + 3) / 4), down = std::max(1u, (height + 3) / 4);
    std::vector<uint8_t> out(size_t{across} * down * blockBytes);
    const int flags = SquishFlags(format);
    // Each row number is handed out once and a row's blocks have their own place in `out`, so the
    // threads write without a lock.
    std::atomic<uint32_t> nextRow{0};
    const auto work = [&] {
        uint8_t pixels[64];
        for (uint32_t by = nextRow++; by < down; by = nextRow++)
            for (uint32_t bx = 0; bx < across; ++bx) {
                // Bit j * 4 + i marks a pixel inside the picture. In a picture 5 wide, a
                // full-height block of the second column has only its left pixels, mask 0x1111.
                int mask = 0;
                std::memset(pixels, 0, sizeof pixels);
                for (uint32_t j = 0; j < 4; ++j)
                    for (uint32_t i = 0; i < 4; ++i) {
                        const uint32_t x = bx * 4 + i, y = by * 4 + j;
                        if (x >= width || y >= height) continue;
                        std::memcpy(pixels + (j * 4 + i) * 4, level.rgba.data() + (size_t{y} * width + x) * 4, 4);
                        mask |= 1 << (j * 4 + i);
                    }
                squish::CompressMasked(pixels, mask, out.data() + (size_t{by} * across + bx) * blockBytes, flags);
            }
    };
    const size_t blocks = size_t{across} * down;
    // A 256 by 256 level has 4096 blocks, enough for 8 threads; 64 by 64 has 256 and stays on the
    // calling thread. A `threads` of 0 counts as 1.
    const unsigned wanted =
        static_cast<unsigned>(std::clamp<size_t>(blocks / kBlocksPerThread, 1, std::clamp(threads, 1u, kMostThreads)));
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the calling thread does a share too.
    for (unsigned k = 1; k < wanted; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // the threads already started and this one do the rest
        }
    }
    work();
    // The helpers use this call's locals by reference, so all must end before it returns.
    for (std::thread &helper : helpers)
        helper.join();
    return out;
}

} // namespace irvane
