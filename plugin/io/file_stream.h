// Byte streams for untrusted files: reads past the end deliver zero bytes and raise a flag,
// never touch memory outside the buffer; open, read and write failures throw IoError.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <memory>

#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine/xxh64.h"
#include "platform/file.h"

namespace irvane {

inline uint16_t LoadU16(const uint8_t *p);
inline uint32_t LoadU32(const uint8_t *p);

class OutputRun;

// A buffered cursor over a byte source, with a logical position that may move past the end.
// Each cursor has its own buffer and position, so cursors on several threads share one source.
class FileReader {
public:
    // Reads `source`, which must outlive the reader.
    explicit FileReader(const ByteSource &source);
    // Opens `path` read-only and keeps it open while the reader lives; throws IoError when it
    // cannot or when it is not a plain file.
    explicit FileReader(const std::string &path);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    uint64_t Size() const { return size_; }
    uint64_t Position() const { return pos_; }
    uint64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    void Seek(uint64_t pos) { pos_ = pos; }
    void Skip(uint64_t n) { pos_ += n; }
    void Back(uint64_t n) { pos_ = n > pos_ ? 0 : pos_ - n; }
    // Tells that the reads to come lie below `end`: a buffer fill below it stops there, so that
    // a small entry costs a read of its own bytes, not of a whole buffer. Reads past `end` are
    // served as before.
    void ReadAheadTo(uint64_t end) { readAheadEnd_ = end; }

    // Copies up to n bytes to dst and returns how many came from the file; the rest of dst is
    // zero-filled and Overran() becomes true.
    size_t Read(void *dst, size_t n);
    // Values inside the buffer are loaded in place; only a value across its edge takes the
    // general path.
    uint8_t U8() {
        const uint64_t off = pos_ - bufStart_;
        if (off < bufLen_) {
            ++pos_;
            return buf_[static_cast<size_t>(off)];
        }
        return SlowU8();
    }
    uint16_t U16() {
        const uint64_t off = pos_ - bufStart_;
        if (off < bufLen_ && bufLen_ - off >= 2) {
            pos_ += 2;
            return LoadU16(buf_.data() + off);
        }
        return SlowU16();
    }
    uint32_t U32() {
        const uint64_t off = pos_ - bufStart_;
        if (off < bufLen_ && bufLen_ - off >= 4) {
            pos_ += 4;
            return LoadU32(buf_.data() + off);
        }
        return SlowU32();
    }
    // Reads a text field of `length` bytes and consumes all of them; the text is what comes
    // before the first NUL among the first `keep` bytes. The end of the file ends the text like
    // a NUL and raises Overran() when the text reached it.
    std::string ReadText(uint64_t length, size_t keep = std::numeric_limits<size_t>::max());
    // The same into `text`, whose buffer is reused.
    void ReadText(std::string &text, uint64_t length, size_t keep = std::numeric_limits<size_t>::max());
    // True once any read asked for bytes past the end of the file.
    bool Overran() const { return overran_; }
    // The file as it was when it was opened.
    FileIdentity Identity() const { return source_->Identity(); }

private:
    void Fill(uint64_t at);
    uint8_t SlowU8();
    uint16_t SlowU16();
    uint32_t SlowU32();

    std::unique_ptr<FileSource> owned_;
    const ByteSource *source_;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buf_;
    uint64_t bufStart_ = 0;
    size_t bufLen_ = 0;
    uint64_t readAheadEnd_ = 0; // 0: fills take a whole buffer
    bool overran_ = false;
};

// The same reading interface over a block of memory.
class SpanReader {
public:
    explicit SpanReader(std::span<const uint8_t> data) : data_(data) {}
    uint64_t Size() const { return data_.size(); }
    uint64_t Position() const { return pos_; }
    uint64_t Remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    void Seek(uint64_t pos) { pos_ = pos; }
    void Skip(uint64_t n) { pos_ += n; }
    void Back(uint64_t n) { pos_ = n > pos_ ? 0 : pos_ - n; }
    size_t Read(void *dst, size_t n);
    uint8_t U8() {
        if (pos_ < data_.size()) return data_[static_cast<size_t>(pos_++)];
        return SlowU8();
    }
    uint16_t U16() {
        if (pos_ < data_.size() && data_.size() - pos_ >= 2) {
            pos_ += 2;
            return LoadU16(data_.data() + pos_ - 2);
        }
        return SlowU16();
    }
    uint32_t U32() {
        if (pos_ < data_.size() && data_.size() - pos_ >= 4) {
            pos_ += 4;
            return LoadU32(data_.data() + pos_ - 4);
        }
        return SlowU32();
    }
    std::string ReadText(uint64_t length, size_t keep = std::numeric_limits<size_t>::max());
    void ReadText(std::string &text, uint64_t length, size_t keep = std::numeric_limits<size_t>::max());
    bool Overran() const { return overran_; }
    // The whole block, for copies that need not go through a buffer.
    std::span<const uint8_t> Data() const { return data_; }

private:
    uint8_t SlowU8();
    uint16_t SlowU16();
    uint32_t SlowU32();

    std::span<const uint8_t> data_;
    uint64_t pos_ = 0;
    bool overran_ = false;
};

// An output that would replace a file the current operation reads; the exports log its text as
// a "! " line and return false, so that the item counts as not written.
struct OutputRefused : IoError {
    explicit OutputRefused(const std::string &text, Refusal why = Refusal::Other, std::string output = {})
        : IoError(text), code(why), path(std::move(output)) {}
    Refusal code;
    std::string path; // the output refused, as the writer had it
};

// Whether Close() waits until the data is on the disk before the file takes its final name.
enum class Durability { Cached, Synced };

// When a writer looks at what has its name: before it writes (First), or, for an output that its
// buffer holds whole, only when it links the finished file (AtLink), so that a free name is
// looked at once, by the link that takes it. Either way the same checks decide before anything
// stands under the name; with AtLink a refusal comes at Close(), after the bytes were made.
enum class NameLook { First, AtLink };

// What a writer put into its file: its length and, unless bytes were written again behind the
// end (a head patched once its sizes were known), their XXH64.
struct WrittenBytes {
    uint64_t size = 0;
    uint64_t xxh64 = 0;
    bool hashed = false;
};

// Writes a file without a name where the system offers that and nothing has the final name yet,
// and Close() links it under that name only while the name is still free; otherwise under a
// temporary name created exclusively in the target's folder, which Close() renames over the final
// name (a link there is replaced, never followed). Either way nothing partial ever stands under
// the final name. Failures throw IoError; a writer destroyed before
// a successful Close() removes its temporary file and logs a "! " line to the run's diagnostics.
// Before it writes, the rules of `run` (io/output_run.h) apply to `path` under `owner`, or, when
// that is empty, under the key of the run's enclosing OutputOwner scope: a refusal throws
// OutputRefused. It also removes the temporary files that killed writers of the same name left.
class FileWriter {
public:
    FileWriter(OutputRun &run, const std::string &path, Durability durability = Durability::Cached,
               std::string owner = {}, NameLook look = NameLook::First);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    void Write(const void *src, size_t n);
    void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
    void U8(uint8_t v) { Write(&v, 1); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void Zeros(uint64_t n);
    // Overwrites bytes already written: [pos, pos + n) must lie below Position().
    void WriteAt(uint64_t pos, const void *src, size_t n);
    void U32At(uint64_t pos, uint32_t v);
    uint64_t Position() const { return written_ + buf_.size(); }
    // Gives the file the modification time `seconds` (after 1970-01-01 UTC) when Close() has
    // written its last bytes, before it takes its name.
    void SetModifiedTime(int64_t seconds) { time_ = seconds; }
    // Why the time could not be given, after Close(); empty when it was, or none was asked.
    const std::string &TimeError() const { return timeError_; }
    // Flushes, closes and gives the file its final name; throws IoError when it could not.
    void Close();
    const std::string &Path() const { return path_; }
    // Gives the output up, unfinished, for `cause`: once the writer is gone the cause is the
    // output's "! " line and its refusal, in place of the bare "not finished" line.
    void Abandon(Refusal code, std::string cause) {
        abandonCode_ = code;
        cause_ = std::move(cause);
    }

private:
    // Looks at what has the name, applies the run's rules and creates the file to write.
    void Open();
    // Open() for a writer that put it off; a refusal leaves no "not finished" line, as none
    // comes from a writer refused at its creation.
    void OpenPutOff();
    // Close() of a writer whose bytes are all in its buffer and that has no file yet: written
    // without a name and linked, the link being the look at the name; false when the close goes
    // on as a named writer's.
    bool CloseUnopened();
    void Flush();
    void PutAll(const uint8_t *src, size_t n, uint64_t at);
    void StartWriteBack();
    void GiveTime();
    void Discard() noexcept;
    // Names a file written without a name; false when it took a temporary name instead.
    // `looked`: the name was looked at when the writer opened, so a name taken since is a race
    // for the rename's checks; otherwise what has it goes through the run's rules first.
    bool LinkUnnamed(bool looked);
    WrittenBytes Written() const { return {written_, hash_.Digest(), !rewritten_ && hash_.Length() == written_}; }

    OutputRun *run_;
    vorlen::platform::NativeFile file_;
    std::string path_;
    std::string owner_;
    std::string temp_;
    Durability durability_;
    std::vector<uint8_t> buf_;
    uint64_t written_ = 0;
    uint64_t writeBackFrom_ = 0; // a synced output's bytes below it are on their way to the disk
    bool committed_ = false;
    bool unnamed_ = false; // written without a name, which Close() links
    bool putOff_ = false;  // NameLook::AtLink and no file yet: the bytes wait in the buffer
    bool refused_ = false; // refused before it had a file
    Refusal abandonCode_ = Refusal::Other;
    std::string cause_; // why it was given up, when the operation said so
    std::optional<int64_t> time_;
    std::string timeError_;
    // The bytes as they go to the file, in order, while the run has a record to tell; a write
    // behind them, or bytes not hashed, make the run read the file back for its checksum.
    Xxh64 hash_;
    bool rewritten_ = false;
};

// Growing in-memory output with the writer's interface.
class MemoryWriter {
public:
    void Write(const void *src, size_t n);
    void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void Zeros(uint64_t n) { bytes_.resize(bytes_.size() + n, 0); }
    // Overwrite bytes already written; a range past the end throws std::out_of_range.
    void U16At(uint64_t pos, uint16_t v);
    void U32At(uint64_t pos, uint32_t v);
    void WriteAt(uint64_t pos, const void *src, size_t n);
    uint64_t Position() const { return bytes_.size(); }
    std::vector<uint8_t> &Bytes() { return bytes_; }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }
    // Marks the output complete, as FileWriter::Close() gives a file its final name.
    void Close() { closed_ = true; }
    bool Closed() const { return closed_; }
    // Empties the output for the next use, keeping its buffer.
    void Reset() {
        bytes_.clear();
        closed_ = false;
    }

private:
    std::vector<uint8_t> bytes_;
    bool closed_ = false;
};

// Where an operation's outputs go. OutputFolder (io/output_run.h) writes each as a new file of
// its folder through a FileWriter; MemoryOutputs keeps the latest in one reused buffer, so that
// tests and fuzz targets run an operation without touching the disk.
struct MemoryOutputs {
    MemoryWriter &Open(const std::string &path, Durability = Durability::Cached, const std::string & = {},
                       NameLook = NameLook::First) {
        name = path;
        ++opened;
        writer.Reset();
        return writer;
    }
    // As OutputRun::RunningText, for as long as these outputs live.
    std::string &RunningText(const std::string &path) {
        if (path != runningPath) {
            runningPath = path;
            runningText.clear();
        }
        return runningText;
    }
    MemoryWriter writer; // the latest output
    std::string name;    // the name it would have had on disk
    unsigned opened = 0;
    std::string runningPath, runningText;
};

// Copies n bytes from the reader's position to the writer in large chunks; stops early at the
// end of the source and returns the number of bytes copied.
uint64_t CopyBytes(FileReader &from, FileWriter &to, uint64_t n);

// The same for any other reader and writer.
template <class Reader, class Writer> uint64_t CopyBytes(Reader &from, Writer &to, uint64_t n) {
    n = std::min(n, from.Remaining());
    if constexpr (std::is_same_v<Reader, SpanReader>) {
        to.Write(from.Data().data() + from.Position(), static_cast<size_t>(n));
        from.Skip(n);
        return n;
    } else {
        constexpr uint64_t kChunk = 1 << 20;
        std::vector<uint8_t> chunk(static_cast<size_t>(std::clamp<uint64_t>(n, 1, kChunk)));
        uint64_t copied = 0;
        while (copied < n) {
            const auto take = static_cast<size_t>(std::min<uint64_t>(n - copied, chunk.size()));
            const size_t got = from.Read(chunk.data(), take);
            to.Write(chunk.data(), got);
            copied += got;
            if (got < take) break;
        }
        return copied;
    }
}

// Little-endian values from a byte array, by shifting (no alignment assumed).
inline uint16_t LoadU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace irvane
