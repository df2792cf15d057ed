/*
 * Turns the bytes of a PNG or TGA file into RGBA8 pixels, or into a reason for refusing them.
 * ReadPicture picks the path: PNG goes through a libspng context, TGA through a small reader that
 * walks the bytes with one shared position. Both paths put the stated size through SizeFits before
 * the pixel buffer is allocated, so a header cannot ask for more memory than the limits grant. A
 * failure writes its text to `*why` and returns no picture, even when some pixels were already
 * decoded.
 */
#include "texture/picture_read.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "datafile/binfile.h"
#include "io/file_stream.h"

namespace irvane {
namespace {

// Ancillary chunks (text, colour profiles) that libspng keeps while it reads, at most.
constexpr size_t kPngChunkCache = size_t{16} << 20;

std::string Size(uint64_t width, uint64_t height) {
    return Decimal(static_cast<int64_t>(width)) + "x" + Decimal(static_cast<int64_t>(height));
}

// The size check every reader makes before it decodes a pixel.
bool SizeFits(uint64_t width, uint64_t height, const PictureLimits &limits, std::string *why) {
    // The exact match comes first: it holds both sides to 32-bit values, so the product below
    // cannot overflow 64 bits.
    if (width != limits.width || height != limits.height) {
        *why = "is " + Size(width, height) + " pixels, the texture " + Size(limits.width, limits.height);
        return false;
    }
    // Dividing the limit by 4 bytes a pixel avoids multiplying the pixel count again: a limit of 1
    // MiB allows 262144 pixels, so 512x512 passes and 512x513 does not.
    if (width * height > limits.mostBytes / 4) {
        *why = "is " + Size(width, height) + " pixels, more than the " +
               Decimal(static_cast<int64_t>(limits.mostBytes >> 20)) + " MiB of pixels a replacement may decode";
        return false;
    }
    return true;
}

struct SpngFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

std::optional<Picture> ReadPng(std::span<const uint8_t> file, const PictureLimits &limits, std::string *why) {
    // Owned from the start, so that each early return below frees the context.
    const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx) {
        *why = "could not be read: no memory for the PNG decoder";
        return std::nullopt;
    }
    const auto failed = [why](const char *step, int code) {
        *why = std::string("is not a PNG file that can be read (") + step + ": " + spng_strerror(code) + ")";
        return std::nullopt;
    };
    // The pixel data is bounded by the size checked below; chunks may be as large as the file.
    spng_set_chunk_limits(ctx.get(), std::max<size_t>(file.size(), 1), kPngChunkCache);
    spng_set_image_limits(ctx.get(), std::max<uint32_t>(limits.width, 1), std::max<uint32_t>(limits.height, 1));
    // The context reads from `file` in place, so those bytes have to stay alive until the decode
    // is done.
    if (int e = spng_set_png_buffer(ctx.get(), file.data(), file.size()); e != 0) return failed("buffer", e);
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) {
        // A size past the limits set above is refused by libspng; say which size it is.
        if (e == SPNG_EWIDTH || e == SPNG_EHEIGHT || e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) {
            // The 8-byte signature, the 4-byte chunk length and the type at 12 put the width at 16
            // and the height at 20, both big-endian; 24 bytes cover them.
            if (file.size() >= 24 && std::memcmp(file.data() + 12, "IHDR", 4) == 0) {
                const auto be = [&](size_t at) {
                    return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 |
                           file[at + 3];
                };
                // When the size does match, libspng refused it for another reason, and its own
                // error is reported below.
                if (!SizeFits(be(16), be(20), limits, why)) return std::nullopt;
            }
        }
        return failed("header", e);
    }
    if (!SizeFits(ihdr.width, ihdr.height, limits, why)) return std::nullopt;
    size_t bytes = 0;
    if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes); e != 0) return failed("size", e);
    // Ties libspng's byte count to the four bytes a pixel that users of Picture count on, before
    // the buffer is sized by it.
    if (bytes != uint64_t{ihdr.width} * ihdr.height * 4) return failed("size", SPNG_EOVERFLOW);
    Picture picture;
    picture.width = ihdr.width;
    picture.height = ihdr.height;
    picture.rgba.resize(bytes);
    // SPNG_DECODE_TRNS applies the tRNS chunk; without it, transparency-keyed pixels would come
    // out opaque.
    if (int e = spng_decode_image(ctx.get(), picture.rgba.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); e != 0)
        return failed("pixels", e);
    return picture;
}

// TGA: an 18-byte head, an image id, a colour map, then the pixels, raw or run-length coded.
class TgaReader {
public:
    TgaReader(std::span<const uint8_t> file, const PictureLimits &limits, std::string *why)
        : file_(file), limits_(limits), why_(why) {}

    // Checks the header, loads the colour map, then places pixels one at a time. The run-length
    // state is not reset here, so a reader serves one call.
    std::optional<Picture> Read() {
        if (file_.size() < 18) return Fail("ends inside its 18-byte header");
        const uint8_t *h = file_.data();
        const uint8_t idLength = h[0], mapType = h[1], type = h[2], mapBits = h[7], bits = h[16], descriptor = h[17];
        const uint32_t mapFirst = LoadU16(h + 3), mapLength = LoadU16(h + 5);
        const uint32_t width = LoadU16(h + 12), height = LoadU16(h + 14);
        const uint8_t base = type & 7;
        const bool rle = (type & 8) != 0;
        // Bit 3 marks the run-length form and the low bits the base type: 10 is 8 + 2, run-length
        // true colour. Types 0 and 8 fail on the base, 16 and up on the first test.
        if ((type & ~uint8_t{8}) > 3 || base == 0)
            return Fail("is of TGA image type " + Decimal(type) + ", which is not read here");
        if (!SizeFits(width, height, limits_, why_)) return std::nullopt;
        if (base == 1   ? bits != 8 || mapType != 1
            : base == 2 ? bits != 15 && bits != 16 && bits != 24 && bits != 32
                        : bits != 8)
            return Fail("has " + Decimal(bits) + "-bit pixels in a TGA file of type " + Decimal(type) +
                        ", which are not read here");
        // May already lie past the end of a short file, so later checks compare `pos_` with the
        // size before subtracting, which would otherwise wrap.
        pos_ = 18 + size_t{idLength};
        // A map is stepped over even when the pixels are not indices, since the pixel data begins
        // after it.
        if (mapType == 1) {
            if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
                return Fail("has a colour map of " + Decimal(mapBits) + "-bit entries, which are not read here");
            // Rounds up to whole bytes: 15 bits give 22 / 8 = 2.
            const size_t entryBytes = (mapBits + 7) / 8, mapBytes = entryBytes * mapLength;
            if (pos_ > file_.size() || file_.size() - pos_ < mapBytes) return Fail("ends inside its colour map");
            // A full 256 entries, so that any 8-bit index is in range; those the file leaves out
            // stay opaque black on a little-endian machine.
            palette_.assign(256, 0xFF000000u);
            for (uint32_t i = 0; i < mapLength; ++i) {
                const uint32_t entry = mapFirst + i;
                // The map's first stored entry belongs to index `mapFirst`. Entries from 256 on
                // cannot be reached by an 8-bit pixel and are dropped.
                if (entry < 256) palette_[entry] = Colour(file_.data() + pos_ + i * entryBytes, mapBits);
            }
            pos_ += mapBytes;
        } else if (mapType != 0) {
            return Fail("states colour map type " + Decimal(mapType) + ", which is not read here");
        }
        base_ = base;
        bits_ = bits;
        pixelBytes_ = (bits + 7) / 8;

        Picture picture;
        picture.width = width;
        picture.height = height;
        picture.rgba.resize(size_t{width} * height * 4);
        const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
        for (uint32_t fileRow = 0; fileRow < height; ++fileRow) {
            // The first stored row is the picture's bottom row, whichever origin the file states.
            const uint32_t row = topDown ? height - 1 - fileRow : fileRow;
            uint8_t *out = picture.rgba.data() + size_t{row} * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                // Packet state lives in the reader, not in this loop, so a run may cross from one
                // row into the next.
                const std::optional<uint32_t> pixel = rle ? NextRunPixel() : NextRawPixel();
                if (!pixel) return Fail("ends inside its pixels");
                const uint32_t column = rightToLeft ? width - 1 - x : x;
                std::memcpy(out + size_t{column} * 4, &*pixel, 4);
            }
        }
        return picture;
    }

private:
    std::optional<Picture> Fail(const std::string &reason) {
        *why_ = reason;
        return std::nullopt;
    }

    // RGBA bytes in memory order, from a stored colour of `bits` bits (blue first).
    static uint32_t Colour(const uint8_t *p, unsigned bits) {
        uint8_t rgba[4] = {0, 0, 0, 0xFF};
        if (bits == 8) {
            rgba[0] = rgba[1] = rgba[2] = p[0];
        } else if (bits == 15 || bits == 16) {
            const uint32_t v = LoadU16(p);
            // Repeats the top bits in the low ones so the range is filled: 31 becomes 248 | 7 =
            // 255, and 16 becomes 128 | 4 = 132.
            const auto five = [](uint32_t c) { return static_cast<uint8_t>(c << 3 | c >> 2); };
            // Bit 15 is ignored, so 16-bit colours stay opaque.
            rgba[0] = five(v >> 10 & 31);
            rgba[1] = five(v >> 5 & 31);
            rgba[2] = five(v & 31);
        } else {
            rgba[0] = p[2];
            rgba[1] = p[1];
            rgba[2] = p[0];
            if (bits == 32) rgba[3] = p[3];
        }
        uint32_t word = 0;
        // Copied as bytes, and copied out the same way in Read, so R, G, B, A order holds on any
        // byte order.
        std::memcpy(&word, rgba, 4);
        return word;
    }

    std::optional<uint32_t> NextRawPixel() {
        if (pos_ > file_.size() || file_.size() - pos_ < pixelBytes_) return std::nullopt;
        const uint8_t *p = file_.data() + pos_;
        pos_ += pixelBytes_;
        return base_ == 1 ? palette_[p[0]] : Colour(p, bits_);
    }

    // Packet 0x82 repeats the one pixel after it 3 times; packet 0x02 is followed by 3 pixels of
    // their own.
    std::optional<uint32_t> NextRunPixel() {
        if (left_ == 0) {
            if (pos_ >= file_.size()) return std::nullopt;
            const uint8_t packet = file_[pos_++];
            // The count is stored less one, so a packet holds 1 to 128 pixels and is never empty.
            left_ = (packet & 0x7F) + 1u;
            repeat_ = (packet & 0x80) != 0;
            if (repeat_) {
                const std::optional<uint32_t> pixel = NextRawPixel();
                if (!pixel) return std::nullopt;
                runPixel_ = *pixel;
            }
        } else if (!repeat_) {
            --left_;
            return NextRawPixel();
        }
        if (repeat_) {
            --left_;
            return runPixel_;
        }
        --left_;
        return NextRawPixel();
    }

    std::span<const uint8_t> file_;
    // A reference, like the borrowed `file_` and `why_`: the reader must not outlive the caller's
    // arguments.
    const PictureLimits &limits_;
    std::string *why_;
    size_t pos_ = 0;
    uint8_t base_ = 0;
    unsigned bits_ = 0;
    size_t pixelBytes_ = 0;
    std::vector<uint32_t> palette_;
    uint32_t left_ = 0; // pixels of the current run-length packet still to come
    bool repeat_ = false;
    uint32_t runPixel_ = 0;
};

} // namespace

// The caller's `kind` alone chooses the decoder; the bytes are not probed for their format.
std::optional<Picture> ReadPicture(PictureKind kind, std::span<const uint8_t> file, const PictureLimits &limits,
                                   std::string *why) {
    if (kind == PictureKind::Png) return ReadPng(file, limits, why);
    return TgaReader(file, limits, why).Read();
}

} // namespace irvane
