// PNG files encoded as their rows arrive, 8-bit RGBA or 8-bit grey, deflated by zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace irvane {

// The largest picture a PNG file is made of here: its bytes, one filter byte a row included, at
// most 2^31 - 1 counted as RGBA, which keeps the in-memory pictures of a glTF file and the row
// buffers (which grow with the width) within reach of a 32-bit count.
bool PngEncodable(uint32_t width, uint32_t height);

// The PNG colour types written: 8-bit grey (type 0) and 8-bit RGBA (type 6).
enum class PngColour : uint8_t { Grey = 0, Rgba = 6 };
constexpr size_t PngChannels(PngColour colour) { return colour == PngColour::Grey ? 1 : 4; }

// A PNG file made from its rows as they come, top row first, without ever holding the whole
// picture: rows are filtered (per row the filter whose output has the smallest sum of absolute
// values) and deflated in pieces of about kPngPieceBytes, each deflated on its own and ended on
// a byte boundary, so that pieces may be deflated on several threads at once and the file is the
// same bytes whatever their number. The file's bytes go to `sink` in order, as they are ready.
// Holds about (threads + 2) pieces at a time. Safe for any size PngEncodable allows; a writer is
// used by one thread.
class PngWriter {
public:
    using Sink = std::function<void(const uint8_t *bytes, size_t size)>;
    static constexpr size_t kPngPieceBytes = size_t{1} << 20;

    // `threads` 0 or 1 deflates on the caller's thread.
    PngWriter(uint32_t width, uint32_t height, PngColour colour, unsigned threads, Sink sink);
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // `count` whole rows of width * PngChannels(colour) bytes each, one after the other; rows
    // past the height are dropped.
    void Rows(const uint8_t *rows, size_t count);
    // Writes what is left and the end of the file. False when the picture is not PngEncodable,
    // fewer rows came than its height, or the deflate failed; the sink then has an unfinished
    // file.
    bool Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A whole picture as a PNG file in memory: `pixels` holds height rows of width *
// PngChannels(colour) bytes, the top row first. Empty when the picture is not PngEncodable or
// the encoder fails.
std::vector<uint8_t> EncodePng(const uint8_t *pixels, uint32_t width, uint32_t height,
                               PngColour colour = PngColour::Rgba, unsigned threads = 1);

} // namespace irvane
