#include "texture/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace irvane {
namespace {

// Measured on 4096x4096 DXT1 and DXT5 textures: level 1 gives files a quarter smaller than
// stb_image_write's (an eighth on random blocks) at about three times its speed (twice on random
// blocks); level 3 saves another 1 % to 2 % at two thirds of the speed.
constexpr int kLevel = 1;

void StoreBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The Paeth predictor without branches, so that the row loops vectorise.
inline uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// A filtered byte's part of the row's cost: its magnitude taken as a signed value.
inline uint32_t Magnitude(uint8_t v) { return static_cast<uint32_t>(std::abs(static_cast<int8_t>(v))); }

// The five filters of PNG on byte i of a row, from its left neighbour a, the byte above b and
// the byte above the left neighbour c.
inline uint8_t Filtered(size_t filter, int x, int a, int b, int c) {
    switch (filter) {
    case 0: return static_cast<uint8_t>(x);
    case 1: return static_cast<uint8_t>(x - a);
    case 2: return static_cast<uint8_t>(x - b);
    case 3: return static_cast<uint8_t>(x - ((a + b) >> 1));
    default: return static_cast<uint8_t>(x - Paeth(a, b, c));
    }
}

// The sums of magnitudes of bytes [from, to) of a row under each filter, the first Bpp bytes
// having no left neighbour; in 32 bits, which the callers' runs keep from overflowing.
template <size_t Bpp, bool Left>
void AddCosts(const uint8_t *row, const uint8_t *prev, size_t from, size_t to, uint32_t s[5]) {
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (size_t i = from; i < to; ++i) {
        const int a = Left ? row[i - Bpp] : 0, b = prev[i], c = Left ? prev[i - Bpp] : 0, x = row[i];
        s0 += Magnitude(static_cast<uint8_t>(x));
        s1 += Magnitude(static_cast<uint8_t>(x - a));
        s2 += Magnitude(static_cast<uint8_t>(x - b));
        s3 += Magnitude(static_cast<uint8_t>(x - ((a + b) >> 1)));
        s4 += Magnitude(static_cast<uint8_t>(x - Paeth(a, b, c)));
    }
    s[0] += s0, s[1] += s1, s[2] += s2, s[3] += s3, s[4] += s4;
}

template <size_t Bpp, size_t Filter> void Apply(const uint8_t *row, const uint8_t *prev, size_t n, uint8_t *o) {
    const size_t head = std::min(n, Bpp);
    for (size_t i = 0; i < head; ++i)
        o[i] = Filtered(Filter, row[i], 0, prev[i], 0);
    for (size_t i = head; i < n; ++i)
        o[i] = Filtered(Filter, row[i], row[i - Bpp], prev[i], prev[i - Bpp]);
}

// One row filtered by whichever of the five filters gives the smallest sum of magnitudes (the
// usual choice of PNG encoders): `out` gets the filter byte and the row. `prev` is the row above
// (zeros above the first).
template <size_t Bpp> void FilterRow(const uint8_t *row, const uint8_t *prev, size_t n, uint8_t *out) {
    uint64_t sum[5] = {};
    const size_t head = std::min(n, Bpp);
    constexpr size_t kRun = size_t{1} << 20; // 2^20 magnitudes of at most 128 fit 32 bits
    for (size_t start = 0; start < n; start += kRun) {
        uint32_t s[5] = {};
        const size_t end = std::min(n, start + kRun);
        if (start == 0) AddCosts<Bpp, false>(row, prev, 0, head, s);
        AddCosts<Bpp, true>(row, prev, std::max(start, head), end, s);
        for (size_t f = 0; f < 5; ++f)
            sum[f] += s[f];
    }
    const auto best = static_cast<size_t>(std::min_element(sum, sum + 5) - sum);
    out[0] = static_cast<uint8_t>(best);
    switch (best) {
    case 0: Apply<Bpp, 0>(row, prev, n, out + 1); break;
    case 1: Apply<Bpp, 1>(row, prev, n, out + 1); break;
    case 2: Apply<Bpp, 2>(row, prev, n, out + 1); break;
    case 3: Apply<Bpp, 3>(row, prev, n, out + 1); break;
    default: Apply<Bpp, 4>(row, prev, n, out + 1); break;
    }
}

// A run of rows and what deflating it gave.
struct Piece {
    std::vector<uint8_t> raw; // the row above the first (zeros at the top), then the rows
    size_t rows = 0;
    bool last = false;
    std::vector<uint8_t> deflated;
    uint32_t adler = 0;
    uint64_t filteredBytes = 0;
    bool ok = false;
    bool done = false; // deflated, under the writer's lock
};

// A raw deflate stream that one thread keeps for the pieces it deflates.
class Deflater {
public:
    Deflater() { ok_ = deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ok_) deflateEnd(&z_);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // Filters and deflates `piece`; the rows are rowBytes each, `channels` bytes a pixel.
    void Run(Piece &piece, size_t rowBytes, size_t channels) {
        piece.ok = false;
        if (!ok_ || deflateReset(&z_) != Z_OK) return;
        filtered_.resize(piece.rows * (rowBytes + 1));
        for (size_t r = 0; r < piece.rows; ++r) {
            const uint8_t *prev = piece.raw.data() + r * rowBytes;
            uint8_t *out = filtered_.data() + r * (rowBytes + 1);
            if (channels == 4)
                FilterRow<4>(prev + rowBytes, prev, rowBytes, out);
            else
                FilterRow<1>(prev + rowBytes, prev, rowBytes, out);
        }
        piece.filteredBytes = filtered_.size();
        piece.adler = static_cast<uint32_t>(adler32(1, filtered_.data(), static_cast<uInt>(filtered_.size())));
        // Within a 32-bit count: PngEncodable keeps a picture's bytes below 2^31.
        piece.deflated.resize(deflateBound(&z_, static_cast<uLong>(filtered_.size())) + 16);
        z_.next_in = filtered_.data();
        z_.avail_in = static_cast<uInt>(filtered_.size());
        size_t written = 0;
        // Not the last piece: a sync flush ends it on a byte boundary with the stream still open,
        // so that the next piece's own stream follows it as more blocks of the same one.
        const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            z_.next_out = piece.deflated.data() + written;
            z_.avail_out = static_cast<uInt>(piece.deflated.size() - written);
            const int status = deflate(&z_, flush);
            written = piece.deflated.size() - z_.avail_out;
            if (status == Z_STREAM_ERROR) return;
            if (piece.last ? status == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
            piece.deflated.resize(piece.deflated.size() * 2);
        }
        piece.deflated.resize(written);
        piece.ok = true;
    }

private:
    z_stream z_{};
    bool ok_ = false;
    std::vector<uint8_t> filtered_;
};

} // namespace

bool PngEncodable(uint32_t width, uint32_t height) {
    constexpr uint64_t kMost = std::numeric_limits<int>::max();
    return width != 0 && height != 0 && (uint64_t{width} * 4 + 1) * height <= kMost;
}

struct PngWriter::State {
    uint32_t width = 0, height = 0;
    size_t channels = 4, rowBytes = 0, rowsPerPiece = 1;
    Sink sink;
    bool encodable = false, failed = false, first = true;
    uint32_t rowsIn = 0;
    uint32_t adler = 1;
    std::unique_ptr<Piece> filling;
    Deflater own; // on the caller's thread, when there are no helpers

    // With helpers: pieces in file order, deflated by whichever helper takes them first.
    std::mutex lock;
    std::condition_variable work, finished;
    std::deque<std::unique_ptr<Piece>> queue;
    size_t next = 0; // the first piece of the queue no helper has taken
    bool stopping = false;
    std::vector<std::thread> helpers;
    size_t most = 0; // pieces the queue may hold

    // A chunk whose data is the parts given, one after the other.
    void Chunk(const char type[4], std::initializer_list<std::pair<const uint8_t *, size_t>> parts) {
        size_t size = 0;
        for (const auto &[data, n] : parts)
            size += n;
        uint8_t head[8];
        StoreBe32(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, head + 4, 4);
        sink(head, 8);
        for (const auto &[data, n] : parts)
            if (n != 0) {
                crc = crc32(crc, data, static_cast<uInt>(n));
                sink(data, n);
            }
        uint8_t tail[4];
        StoreBe32(tail, static_cast<uint32_t>(crc));
        sink(tail, 4);
    }

    void NewPiece(const uint8_t *above) {
        filling = std::make_unique<Piece>();
        filling->raw.resize(rowBytes * (rowsPerPiece + 1));
        if (above)
            std::memcpy(filling->raw.data(), above, rowBytes);
        else
            std::fill_n(filling->raw.data(), rowBytes, uint8_t{0});
    }

    // The zlib head goes before the first piece and the checksum of all after the last.
    void Emit(const Piece &piece) {
        if (!piece.ok) failed = true;
        if (failed) return;
        // A 32 KiB window, the level class of kLevel (the fastest) and the head's check bits.
        static const uint8_t kZlibHead[2] = {0x78, 0x01};
        adler = static_cast<uint32_t>(adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.filteredBytes)));
        uint8_t trailer[4];
        StoreBe32(trailer, adler);
        Chunk("IDAT", {{kZlibHead, first ? 2 : 0},
                       {piece.deflated.data(), piece.deflated.size()},
                       {trailer, piece.last ? 4 : 0}});
        first = false;
    }

    // Emits the finished pieces at the front of the queue; with `all`, waits for every one.
    void Drain(bool all) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            while (!queue.empty() && queue.front()->done) {
                std::unique_ptr<Piece> front = std::move(queue.front());
                queue.pop_front();
                --next;
                hold.unlock();
                Emit(*front);
                hold.lock();
            }
            if (queue.empty() || (!all && queue.size() < most)) return;
            finished.wait(hold);
        }
    }

    void Submit() {
        filling->raw.resize(rowBytes * (filling->rows + 1));
        if (helpers.empty()) {
            own.Run(*filling, rowBytes, channels);
            Emit(*filling);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(std::move(filling));
        }
        work.notify_one();
        Drain(false);
    }

    void Helper() {
        Deflater deflater;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [&] { return stopping || next < queue.size(); });
            if (stopping) return;
            Piece &piece = *queue[next++];
            hold.unlock();
            try {
                deflater.Run(piece, rowBytes, channels);
            } catch (...) { // out of memory: the piece fails the file
                piece.ok = false;
            }
            hold.lock();
            piece.done = true;
            finished.notify_one();
        }
    }
};

PngWriter::PngWriter(uint32_t width, uint32_t height, PngColour colour, unsigned threads, Sink sink)
    : state_(std::make_unique<State>()) {
    State &s = *state_;
    s.width = width;
    s.height = height;
    s.channels = PngChannels(colour);
    s.sink = std::move(sink);
    s.encodable = PngEncodable(width, height);
    if (!s.encodable) return;
    s.rowBytes = size_t{width} * s.channels;
    s.rowsPerPiece = std::max<size_t>(1, kPngPieceBytes / s.rowBytes);

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    s.sink(kSignature, sizeof kSignature);
    uint8_t ihdr[13];
    StoreBe32(ihdr, width);
    StoreBe32(ihdr + 4, height);
    ihdr[8] = 8; // bits a channel
    ihdr[9] = static_cast<uint8_t>(colour);
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filters, no interlace
    s.Chunk("IHDR", {{ihdr, sizeof ihdr}});
    s.NewPiece(nullptr);

    // More helpers than pieces would have nothing to do.
    const size_t pieces = (height + s.rowsPerPiece - 1) / s.rowsPerPiece;
    const size_t helpers = std::min<size_t>(threads, pieces);
    if (helpers > 1) {
        // A thread the system cannot start is done without; with none the caller deflates.
        try {
            for (size_t i = 0; i < helpers; ++i)
                s.helpers.emplace_back([&s] { s.Helper(); });
        } catch (const std::system_error &) {
        }
        s.most = s.helpers.size() + 1;
    }
}

PngWriter::~PngWriter() {
    State &s = *state_;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopping = true;
    }
    s.work.notify_all();
    for (std::thread &t : s.helpers)
        t.join();
}

void PngWriter::Rows(const uint8_t *rows, size_t count) {
    State &s = *state_;
    if (!s.encodable) return;
    for (size_t r = 0; r < count && s.rowsIn < s.height; ++r) {
        Piece &piece = *s.filling;
        uint8_t *at = piece.raw.data() + (piece.rows + 1) * s.rowBytes;
        std::memcpy(at, rows + r * s.rowBytes, s.rowBytes);
        ++piece.rows;
        ++s.rowsIn;
        if (s.rowsIn == s.height) {
            piece.last = true;
            s.Submit();
        } else if (piece.rows == s.rowsPerPiece) {
            std::vector<uint8_t> above(at, at + s.rowBytes);
            s.Submit();
            s.NewPiece(above.data());
        }
    }
}

bool PngWriter::Finish() {
    State &s = *state_;
    if (!s.encodable || s.rowsIn != s.height) return false;
    if (!s.helpers.empty()) s.Drain(true);
    if (s.failed) return false;
    s.Chunk("IEND", {});
    return true;
}

std::vector<uint8_t> EncodePng(const uint8_t *pixels, uint32_t width, uint32_t height, PngColour colour,
                               unsigned threads) {
    std::vector<uint8_t> out;
    if (!PngEncodable(width, height)) return out;
    PngWriter writer(width, height, colour, threads,
                     [&](const uint8_t *bytes, size_t size) { out.insert(out.end(), bytes, bytes + size); });
    writer.Rows(pixels, height);
    if (!writer.Finish()) out.clear();
    return out;
}

} // namespace irvane
