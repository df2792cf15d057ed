/*
 * Turns compressed 4 by 4 blocks into rows of pixels. The whole-image decoders share DecodeImage,
 * which checks the sizes, cuts the source into rows of blocks and passes each, with pointers to
 * its destination rows, to DecodeDxtBlockRow. That function turns the format and the colour
 * expansion into template arguments, and DecodeRow then expands one block at a time into 16 local
 * pixels and copies the visible ones out. DecodeBlock takes its colours from ColourPalette and
 * adds the alpha itself. Nothing is kept between calls, and a direct caller of DecodeDxtBlockRow
 * answers for its own buffer sizes.
 */
#include "texture/dxt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/file_stream.h"

namespace irvane {
namespace {

// Pixels are kept as 32-bit words whose bytes in memory are blue, green, red, alpha.

// The three channels of a 5:6:5 colour widened to 8 bits, in lanes 21 bits apart, so that the
// palette arithmetic works on all three at once without carries between lanes.
template <ColourExpansion E> inline uint64_t Lanes(uint32_t c) {
    // Red is not masked, so c must fit 16 bits. For white, 0xFFFF, this gives 248, 252 and 248.
    uint64_t blue = (c & 0x1F) << 3, green = ((c >> 5) & 0x3F) << 2, red = (c >> 11) << 3;
    // The top bits fill the empty low ones, so full intensity becomes exactly 255: 248 | 248 >> 5
    // is 248 | 7, and 252 | 252 >> 6 is 252 | 3. Zero stays zero.
    if constexpr (E == ColourExpansion::Replicated) {
        blue |= blue >> 5;
        green |= green >> 6;
        red |= red >> 5;
    }
    return blue | green << 21 | red << 42;
}
// Adding this adds 1 to each lane; masking with kLaneBytes clears what a right shift brings down
// from the lane above.
constexpr uint64_t kLaneOnes = 1 | uint64_t{1} << 21 | uint64_t{1} << 42;
constexpr uint64_t kLaneBytes = 0xFF | uint64_t{0xFF} << 21 | uint64_t{0xFF} << 42;
inline uint32_t FromLanes(uint64_t v) {
    // Green moves from bit 21 to bit 8 and red from bit 42 to bit 16. Each lane must already be at
    // most 255, since higher bits are cut off.
    return static_cast<uint32_t>((v & 0xFF) | ((v >> 13) & 0xFF00) | ((v >> 26) & 0xFF0000));
}
// Per lane x / 3 for x below 2048: x * 683 / 2048 rounds down to the same value there, and
// 745 * 683 still fits in a lane.
inline uint64_t Third(uint64_t lanes) { return ((lanes * 683) >> 11) & kLaneBytes; }

// Palette of a colour block. DXT3 and DXT5 always use the four-colour rule; their alpha comes
// from the alpha block, so their palette has alpha 0.
template <DxtFormat F, ColourExpansion E>
[[gnu::always_inline]] inline void ColourPalette(const uint8_t *block, uint32_t palette[4]) {
    // The end colours are compared below as raw 16-bit words, so their order in the block is part
    // of the data: swapping them can change the DXT1 rule.
    const uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
    const uint64_t l0 = Lanes<E>(c0), l1 = Lanes<E>(c1);
    // The added 1 makes the division round to the nearest value. Between 248 and 0, two thirds is
    // (496 + 1) / 3 = 165 and one third is (248 + 1) / 3 = 83, where 248 / 3 alone would give 82.
    // With replicated channels a lane reaches at most 3 * 255 + 1 = 766, within the range of
    // Third.
    const uint64_t twoThirds = Third(2 * l0 + l1 + kLaneOnes), oneThird = Third(l0 + 2 * l1 + kLaneOnes);
    if constexpr (F == DxtFormat::Dxt1) {
        // Branch-free: which rule a block uses is as good as random in real data.
        const uint64_t four = uint64_t{0} - uint64_t{c0 > c1};
        // The shift drops the lowest bit of green and red into the top of the lane below, and the
        // mask removes it. The average rounds down: 248 and 3 give 125.
        const uint64_t half = ((l0 + l1) >> 1) & kLaneBytes;
        const uint32_t opaque = 0xFF000000;
        palette[0] = FromLanes(l0) | opaque;
        palette[1] = FromLanes(l1) | opaque;
        // The mask is all ones when c0 > c1 and zero otherwise, so equal end colours take the
        // three-colour rule with the midpoint here.
        palette[2] = FromLanes((twoThirds & four) | (half & ~four)) | opaque;
        // The transparent entry of the three-colour rule keeps its colour, or is black.
        const uint32_t fourMask = static_cast<uint32_t>(four);
        // Masking the whole word gives 0, transparent black; masking the opaque bits alone clears
        // the alpha and leaves the one-third colour in place.
        if constexpr (E == ColourExpansion::Replicated)
            palette[3] = (FromLanes(oneThird) | opaque) & fourMask;
        else
            palette[3] = FromLanes(oneThird) | (opaque & fourMask);
    } else {
        // The top byte stays zero so that DecodeBlock can OR the alpha in.
        palette[0] = FromLanes(l0);
        palette[1] = FromLanes(l1);
        palette[2] = FromLanes(twoThirds);
        palette[3] = FromLanes(oneThird);
    }
}

// The 16 pixels of one block, row by row.
template <DxtFormat F, ColourExpansion E>
[[gnu::always_inline]] inline void DecodeBlock(const uint8_t *block, uint32_t pixels[16]) {
    uint32_t palette[4];
    if constexpr (F == DxtFormat::Dxt1) {
        ColourPalette<F, E>(block, palette);
        // Two bits a pixel, the lowest pair being the top left pixel; the loop uses up all 32
        // bits.
        uint32_t indices = LoadU32(block + 4);
#pragma GCC unroll 16
        for (int n = 0; n < 16; ++n, indices >>= 2)
            pixels[n] = palette[indices & 3];
    } else if constexpr (F == DxtFormat::Dxt3) {
        ColourPalette<F, E>(block + 8, palette);
        uint32_t indices = LoadU32(block + 12);
        // Four bits a pixel, 64 in all. The second word is widened before the shift, which would
        // otherwise be wider than its type allows. Multiplying by 17 spreads 0 to 15 over 0 to
        // 255: 8 becomes 136 and 15 becomes 255.
        uint64_t alphas = LoadU32(block) | uint64_t{LoadU32(block + 4)} << 32;
#pragma GCC unroll 16
        for (int n = 0; n < 16; ++n, indices >>= 2, alphas >>= 4)
            pixels[n] = palette[indices & 3] | static_cast<uint32_t>((alphas & 0xF) * 17) << 24;
    } else {
        ColourPalette<F, E>(block + 8, palette);
        const uint32_t a0 = block[0], a1 = block[1];
        uint32_t alpha[8];
        // The alphas are stored already shifted into the top byte, ready to be combined with the
        // palette colour.
        alpha[0] = a0 << 24;
        alpha[1] = a1 << 24;
        // The order of the two alphas selects the rule. With a0 = 255 and a1 = 0, entry 2 is 6 *
        // 255 / 7 = 218, rounded down; the division is done before the shift.
        if (a0 > a1) {
#pragma GCC unroll 6
            for (uint32_t i = 1; i < 7; ++i)
                alpha[i + 1] = ((7 - i) * a0 + i * a1) / 7 << 24;
        } else {
#pragma GCC unroll 4
            // Equal alphas come here too. With a0 = 0 and a1 = 255, entry 2 is 255 / 5 = 51, and
            // the last two entries are fixed at fully transparent and fully opaque.
            for (uint32_t i = 1; i < 5; ++i)
                alpha[i + 1] = ((5 - i) * a0 + i * a1) / 5 << 24;
            alpha[6] = 0;
            alpha[7] = 255u << 24;
        }
        // Three bits a pixel for 16 pixels make 48 bits, the six bytes after the two alphas.
        uint64_t alphaIndices = LoadU32(block + 2) | uint64_t{LoadU16(block + 6)} << 32;
        uint32_t indices = LoadU32(block + 12);
#pragma GCC unroll 16
        for (int n = 0; n < 16; ++n, indices >>= 2, alphaIndices >>= 3)
            pixels[n] = palette[indices & 3] | alpha[alphaIndices & 7];
    }
}

// Decodes the blocks that lie wholly inside the width, then the cut one at the right edge. Only
// the first `rows` entries of rowStarts are used, so the others may be null.
template <DxtFormat F, ColourExpansion E>
void DecodeRow(const uint8_t *blocks, uint32_t width, int rows, uint8_t *const rowStarts[4], int bytesPerPixel) {
    constexpr size_t kBlock = DxtBlockSize(F);
    uint32_t pixels[16];
    const uint32_t wholeBlocks = width / 4;
    // Each copy below writes 16 bytes, four whole pixels, into all four rows. Three-byte pixels or
    // a cut last block row would be written past their place, so they take the slower path.
    if (bytesPerPixel == 4 && rows == 4) {
        uint8_t *r0 = rowStarts[0], *r1 = rowStarts[1], *r2 = rowStarts[2], *r3 = rowStarts[3];
        for (uint32_t b = 0; b < wholeBlocks; ++b, blocks += kBlock) {
            DecodeBlock<F, E>(blocks, pixels);
            const size_t at = size_t{b} * 16;
            std::memcpy(r0 + at, pixels, 16);
            std::memcpy(r1 + at, pixels + 4, 16);
            std::memcpy(r2 + at, pixels + 8, 16);
            std::memcpy(r3 + at, pixels + 12, 16);
        }
    } else {
        for (uint32_t b = 0; b < wholeBlocks; ++b, blocks += kBlock) {
            DecodeBlock<F, E>(blocks, pixels);
            for (int j = 0; j < rows; ++j) {
                // With three bytes a pixel, each copy takes blue, green and red and leaves the
                // alpha behind.
                uint8_t *out = rowStarts[j] + size_t{b} * 4 * static_cast<size_t>(bytesPerPixel);
                for (int i = 0; i < 4; ++i, out += bytesPerPixel)
                    std::memcpy(out, &pixels[4 * j + i], static_cast<size_t>(bytesPerPixel));
            }
        }
    }
    // The right edge block of a width that is not a multiple of 4: its outer columns are dropped.
    if (const uint32_t columns = width % 4; columns != 0) {
        // The loops above left `blocks` at this block. For a width of 6 there is one whole block,
        // and the two remaining columns start at pixel 4.
        DecodeBlock<F, E>(blocks, pixels);
        for (int j = 0; j < rows; ++j) {
            uint8_t *out = rowStarts[j] + size_t{wholeBlocks} * 4 * static_cast<size_t>(bytesPerPixel);
            for (uint32_t i = 0; i < columns; ++i, out += bytesPerPixel)
                std::memcpy(out, &pixels[4 * j + i], static_cast<size_t>(bytesPerPixel));
        }
    }
}

void DecodeImage(DxtFormat format, std::span<const uint8_t> source, std::span<uint8_t> buffer, int32_t height,
                 int32_t width, int bytesPerPixel) {
    if (height <= 0 || width <= 0) return;
    const bool allowed = bytesPerPixel == 4 || (bytesPerPixel == 3 && format == DxtFormat::Dxt1);
    const uint64_t rowBytes = uint64_t(width) * static_cast<uint64_t>(bytesPerPixel);
    // The height check above keeps this from dividing by zero. A buffer of 100 bytes and a height
    // of 3 allow 33 bytes a row, so 8 pixels of 4 bytes pass.
    if (!allowed || buffer.size() / uint64_t(height) < rowBytes) return;

    const auto w = static_cast<uint32_t>(width);
    const size_t blockRow = DxtBlockRowSize(format, w);
    std::vector<uint8_t> padded; // a row of blocks that the source holds only part of
    for (int32_t y = 0; y < height; y += 4) {
        const uint64_t at = uint64_t(y / 4) * blockRow;
        // The offset is clamped to the end of the source, so the pointer stays valid even when the
        // whole block row is missing.
        const uint8_t *blocks = source.data() + std::min<uint64_t>(at, source.size());
        if (at + blockRow > source.size()) {
            // Refilled with zeros each time, so nothing of an earlier row remains. Zero blocks
            // come out as opaque black for DXT1 and as transparent black for DXT3 and DXT5.
            padded.assign(blockRow, 0);
            if (at < source.size()) std::memcpy(padded.data(), blocks, static_cast<size_t>(source.size() - at));
            blocks = padded.data();
        }
        // A height of 6 gives 4 rows and then 2.
        const int rows = std::min(4, height - y);
        // For a height of 6, the last image row, y = 4 and j = 1, goes to buffer row 6 - 1 - 5 =
        // 0.
        uint8_t *rowStarts[4] = {};
        for (int j = 0; j < rows; ++j)
            rowStarts[j] = buffer.data() + rowBytes * uint64_t(height - 1 - (y + j));
        DecodeDxtBlockRow(format, blocks, w, rows, rowStarts, bytesPerPixel);
    }
}

} // namespace

Bgr Rgb565ToBgr(uint16_t colour) {
    // These are the channel values Lanes gives for LowBitsZero.
    return Bgr{static_cast<uint8_t>((colour & 0x1F) << 3), static_cast<uint8_t>(((colour >> 5) & 0x3F) << 2),
               static_cast<uint8_t>((colour >> 11) << 3)};
}

namespace {
// Turns the run-time format into a template argument, so that the pixel loops hold no format test.
// A value outside the three formats writes nothing.
template <ColourExpansion E>
void DecodeRowOf(DxtFormat format, const uint8_t *blocks, uint32_t width, int rows, uint8_t *const rowStarts[4],
                 int bytesPerPixel) {
    switch (format) {
    case DxtFormat::Dxt1: DecodeRow<DxtFormat::Dxt1, E>(blocks, width, rows, rowStarts, bytesPerPixel); break;
    case DxtFormat::Dxt3: DecodeRow<DxtFormat::Dxt3, E>(blocks, width, rows, rowStarts, bytesPerPixel); break;
    case DxtFormat::Dxt5: DecodeRow<DxtFormat::Dxt5, E>(blocks, width, rows, rowStarts, bytesPerPixel); break;
    }
}
} // namespace

void DecodeDxtBlockRow(DxtFormat format, const uint8_t *blocks, uint32_t width, int rows, uint8_t *const rowStarts[4],
                       int bytesPerPixel, ColourExpansion expansion) {
    // A block has 4 rows and rowStarts 4 entries; more would index past both.
    rows = std::clamp(rows, 0, 4);
    if (expansion == ColourExpansion::Replicated)
        DecodeRowOf<ColourExpansion::Replicated>(format, blocks, width, rows, rowStarts, bytesPerPixel);
    else
        DecodeRowOf<ColourExpansion::LowBitsZero>(format, blocks, width, rows, rowStarts, bytesPerPixel);
}

void DecodeDxt1(std::span<const uint8_t> source, std::span<uint8_t> buffer, int32_t height, int32_t width,
                int bytesPerPixel) {
    DecodeImage(DxtFormat::Dxt1, source, buffer, height, width, bytesPerPixel);
}

void DecodeDxt3(std::span<const uint8_t> source, std::span<uint8_t> buffer, int32_t height, int32_t width,
                int bytesPerPixel) {
    DecodeImage(DxtFormat::Dxt3, source, buffer, height, width, bytesPerPixel);
}

void DecodeDxt5(std::span<const uint8_t> source, std::span<uint8_t> buffer, int32_t height, int32_t width,
                int bytesPerPixel) {
    DecodeImage(DxtFormat::Dxt5, source, buffer, height, width, bytesPerPixel);
}

} // namespace irvane
