#include "io/file_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace irvane {
namespace {

constexpr size_t kReadBuffer = 64 * 1024;
constexpr size_t kWriteBuffer = 256 * 1024;

std::string ErrorText(const char *what, const std::string &path) {
    return std::string(what) + " \"" + path + "\": " + vorlen::platform::ErrorText();
}

} // namespace

FileReader::FileReader(const std::string &path) : path_(path) {
    if (!file_.OpenRead(path)) throw IoError(ErrorText("Cannot open file", path));
    vorlen::platform::FileInfo info;
    if (!file_.Info(info) || !info.plain) throw IoError("Cannot open file \"" + path + "\": not a plain file");
    size_ = info.size;
}

FileReader::~FileReader() = default;

void FileReader::Fill(uint64_t at) {
    buf_.resize(kReadBuffer);
    bufStart_ = at;
    bufLen_ = 0;
    while (bufLen_ < kReadBuffer && at + bufLen_ < size_) {
        int64_t got = file_.ReadAt(buf_.data() + bufLen_, kReadBuffer - bufLen_, at + bufLen_);
        if (got < 0) throw IoError(ErrorText("Read error in", path_));
        if (got == 0) break;
        bufLen_ += static_cast<size_t>(got);
    }
}

size_t FileReader::Read(void *dst, size_t n) {
    auto *out = static_cast<uint8_t *>(dst);
    size_t avail = static_cast<size_t>(std::min<uint64_t>(n, Remaining()));
    size_t done = 0;
    while (done < avail) {
        uint64_t at = pos_ + done;
        if (at >= bufStart_ && at < bufStart_ + bufLen_) {
            size_t off = static_cast<size_t>(at - bufStart_);
            size_t take = std::min(avail - done, bufLen_ - off);
            std::memcpy(out + done, buf_.data() + off, take);
            done += take;
        } else if (avail - done >= kReadBuffer) {
            int64_t got = file_.ReadAt(out + done, avail - done, at);
            if (got < 0) throw IoError(ErrorText("Read error in", path_));
            if (got == 0) break;
            done += static_cast<size_t>(got);
        } else {
            Fill(at);
            if (bufLen_ == 0) break;
        }
    }
    if (done < n) {
        std::memset(out + done, 0, n - done);
        overran_ = true;
    }
    pos_ += n;
    return done;
}

uint8_t FileReader::U8() {
    if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) return buf_[static_cast<size_t>(pos_++ - bufStart_)];
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t FileReader::U16() {
    uint8_t b[2];
    Read(b, 2);
    return LoadU16(b);
}

uint32_t FileReader::U32() {
    uint8_t b[4];
    Read(b, 4);
    return LoadU32(b);
}

size_t SpanReader::Read(void *dst, size_t n) {
    auto *out = static_cast<uint8_t *>(dst);
    size_t avail = static_cast<size_t>(std::min<uint64_t>(n, Remaining()));
    if (avail) std::memcpy(out, data_.data() + pos_, avail);
    if (avail < n) {
        std::memset(out + avail, 0, n - avail);
        overran_ = true;
    }
    pos_ += n;
    return avail;
}

uint8_t SpanReader::U8() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t SpanReader::U16() {
    uint8_t b[2];
    Read(b, 2);
    return LoadU16(b);
}

uint32_t SpanReader::U32() {
    uint8_t b[4];
    Read(b, 4);
    return LoadU32(b);
}

FileWriter::FileWriter(const std::string &path) : path_(path) {
    if (!file_.Create(path)) throw IoError(ErrorText("Cannot create file", path));
    buf_.reserve(kWriteBuffer);
}

FileWriter::~FileWriter() {
    if (file_.IsOpen()) {
        try {
            Flush();
        } catch (...) {
            // An error already being reported wins; a destructor must not throw.
        }
        file_.Close();
    }
}

void FileWriter::Flush() {
    size_t done = 0;
    while (done < buf_.size()) {
        int64_t put = file_.WriteAt(buf_.data() + done, buf_.size() - done, written_ + done);
        if (put < 0) {
            buf_.clear();
            throw IoError(ErrorText("Write error in", path_));
        }
        done += static_cast<size_t>(put);
    }
    written_ += buf_.size();
    buf_.clear();
}

void FileWriter::Write(const void *src, size_t n) {
    const auto *in = static_cast<const uint8_t *>(src);
    if (buf_.size() + n > kWriteBuffer) Flush();
    if (n >= kWriteBuffer) {
        buf_.assign(in, in + n);
        Flush();
        buf_.reserve(kWriteBuffer);
        return;
    }
    buf_.insert(buf_.end(), in, in + n);
}

void FileWriter::U16(uint16_t v) {
    uint8_t b[2];
    StoreU16(b, v);
    Write(b, 2);
}

void FileWriter::U32(uint32_t v) {
    uint8_t b[4];
    StoreU32(b, v);
    Write(b, 4);
}

void FileWriter::Zeros(uint64_t n) {
    static const uint8_t zeros[4096] = {};
    while (n > 0) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, sizeof zeros));
        Write(zeros, take);
        n -= take;
    }
}

void FileWriter::WriteAt(uint64_t pos, const void *src, size_t n) {
    Flush();
    const auto *in = static_cast<const uint8_t *>(src);
    size_t done = 0;
    while (done < n) {
        int64_t put = file_.WriteAt(in + done, n - done, pos + done);
        if (put < 0) throw IoError(ErrorText("Write error in", path_));
        done += static_cast<size_t>(put);
    }
}

void FileWriter::U32At(uint64_t pos, uint32_t v) {
    uint8_t b[4];
    StoreU32(b, v);
    WriteAt(pos, b, 4);
}

void FileWriter::Close() {
    if (!file_.IsOpen()) return;
    Flush();
    if (!file_.Close()) throw IoError(ErrorText("Write error in", path_));
}

void MemoryWriter::Write(const void *src, size_t n) {
    const auto *in = static_cast<const uint8_t *>(src);
    bytes_.insert(bytes_.end(), in, in + n);
}

void MemoryWriter::U16(uint16_t v) {
    uint8_t b[2];
    StoreU16(b, v);
    Write(b, 2);
}

void MemoryWriter::U32(uint32_t v) {
    uint8_t b[4];
    StoreU32(b, v);
    Write(b, 4);
}

void MemoryWriter::U16At(uint64_t pos, uint16_t v) {
    if (pos + 2 <= bytes_.size()) StoreU16(bytes_.data() + pos, v);
}

void MemoryWriter::U32At(uint64_t pos, uint32_t v) {
    if (pos + 4 <= bytes_.size()) StoreU32(bytes_.data() + pos, v);
}

uint64_t CopyBytes(FileReader &from, FileWriter &to, uint64_t n) {
    constexpr size_t kChunk = 1 << 20;
    n = std::min(n, from.Remaining());
    // Sized to the copy and left uninitialised: every byte is read into before it is written.
    const size_t chunkSize = static_cast<size_t>(std::clamp<uint64_t>(n, 1, kChunk));
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[chunkSize]);
    uint64_t copied = 0;
    while (copied < n) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(n - copied, chunkSize));
        size_t got = from.Read(chunk.get(), take);
        to.Write(chunk.get(), got);
        copied += got;
        if (got < take) break;
    }
    return copied;
}

} // namespace irvane
