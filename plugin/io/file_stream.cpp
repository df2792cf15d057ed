#include "io/file_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/buffer_pool.h"
#include "io/output_run.h"

namespace irvane {
namespace {

namespace platform = vorlen::platform;

constexpr size_t kReadBuffer = 64 * 1024;
constexpr size_t kWriteBuffer = 256 * 1024;
// A synced output starts each stretch of this many bytes for the disk once written, so that its
// Close() waits for the last stretch rather than for the whole file.
constexpr uint64_t kWriteBackStep = 4 << 20;

// Bytes before the first NUL among the first n.
size_t TextLength(const char *p, size_t n) {
    const void *nul = n ? std::memchr(p, 0, n) : nullptr;
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - p) : n;
}

std::string ErrorText(const char *what, const std::string &path) {
    return std::string(what) + " \"" + path + "\": " + platform::ErrorText();
}

// The folder part of `path` with its separator; empty for a bare name.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

FileReader::FileReader(const ByteSource &source) : source_(&source), size_(source.Size()) {}

FileReader::FileReader(const std::string &path)
    : owned_(std::make_unique<FileSource>(path)), source_(owned_.get()), size_(source_->Size()) {}

FileReader::~FileReader() { GiveBuffer(std::move(buf_)); }

void FileReader::Fill(uint64_t at) {
    if (buf_.empty()) {
        buf_ = TakeBuffer();
        buf_.resize(kReadBuffer);
    }
    bufStart_ = at;
    bufLen_ = 0;
    if (at >= size_) return;
    uint64_t want = std::min<uint64_t>(kReadBuffer, size_ - at);
    if (at < readAheadEnd_) want = std::min(want, readAheadEnd_ - at);
    bufLen_ = source_->ReadAt(at, buf_.data(), static_cast<size_t>(want));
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
            const size_t want = avail - done;
            const size_t got = source_->ReadAt(at, out + done, want);
            done += got;
            if (got < want) break;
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

uint8_t FileReader::SlowU8() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t FileReader::SlowU16() {
    uint8_t b[2];
    Read(b, 2);
    return LoadU16(b);
}

uint32_t FileReader::SlowU32() {
    uint8_t b[4];
    Read(b, 4);
    return LoadU32(b);
}

std::string FileReader::ReadText(uint64_t length, size_t keep) {
    std::string text;
    ReadText(text, length, keep);
    return text;
}

void FileReader::ReadText(std::string &text, uint64_t length, size_t keep) {
    const uint64_t start = pos_;
    const uint64_t want = std::min<uint64_t>(length, keep);
    const auto take = static_cast<size_t>(std::min(want, Remaining()));
    const uint64_t off = pos_ - bufStart_;
    if (off < bufLen_ && bufLen_ - off >= take) {
        const char *p = reinterpret_cast<const char *>(buf_.data() + off);
        text.assign(p, TextLength(p, take));
    } else {
        text.resize(take);
        Read(text.data(), take);
        text.resize(TextLength(text.data(), take));
        if (text.capacity() / 2 > text.size()) text.shrink_to_fit();
    }
    if (text.size() == take && take < want) overran_ = true;
    pos_ = start + length;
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

uint8_t SpanReader::SlowU8() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t SpanReader::SlowU16() {
    uint8_t b[2];
    Read(b, 2);
    return LoadU16(b);
}

uint32_t SpanReader::SlowU32() {
    uint8_t b[4];
    Read(b, 4);
    return LoadU32(b);
}

std::string SpanReader::ReadText(uint64_t length, size_t keep) {
    std::string text;
    ReadText(text, length, keep);
    return text;
}

void SpanReader::ReadText(std::string &text, uint64_t length, size_t keep) {
    const uint64_t want = std::min<uint64_t>(length, keep);
    const auto take = static_cast<size_t>(std::min(want, Remaining()));
    const char *p = reinterpret_cast<const char *>(data_.data()) + (take ? pos_ : 0);
    text.assign(p, TextLength(p, take));
    if (text.size() == take && take < want) overran_ = true;
    pos_ += length;
}

FileWriter::FileWriter(OutputRun &run, const std::string &path, Durability durability, std::string owner, NameLook look)
    : run_(&run), path_(path), owner_(owner.empty() ? run.Owner() : std::move(owner)), durability_(durability) {
    buf_.reserve(kWriteBuffer);
    if (look == NameLook::AtLink && durability == Durability::Cached && !run.NamesTaken()) {
        run.RemoveLeftovers(path);
        putOff_ = true;
        return;
    }
    Open();
}

void FileWriter::Open() {
    putOff_ = false;
    platform::FileInfo there;
    const bool taken = platform::PathInfo(path_, there, false);
    if (!taken) run_->NoteNamesTaken(false);
    if (taken) {
        if (run_->IsSource(there.device, there.file))
            throw OutputRefused("Not writing \"" + path_ + "\": it is a file this operation reads.", Refusal::Source,
                                path_);
        run_->Claim(path_, there, owner_);
    }
    run_->RemoveLeftovers(path_);
    // A name nothing has yet: the file is written without a name and linked under it at Close,
    // one change of the folder where a temporary name and a rename make two.
    if (!taken && file_.CreateUnnamed(FolderOf(path_))) {
        unnamed_ = true;
        return;
    }
    for (unsigned attempt = 0; !file_.IsOpen(); ++attempt) {
        temp_ = TemporaryName(path_, attempt);
        // Noted before it exists: another run that lists the folder meanwhile leaves it alone.
        NoteTemporary(temp_, true);
        if (file_.CreateNew(temp_)) break;
        const bool again = platform::NameTaken() && attempt < 100;
        const std::string error = again ? std::string() : ErrorText("Cannot create file", path_);
        NoteTemporary(temp_, false);
        if (!again) {
            temp_.clear();
            throw IoError(error);
        }
    }
}

void FileWriter::OpenPutOff() {
    try {
        Open();
    } catch (...) {
        refused_ = !file_.IsOpen();
        throw;
    }
}

FileWriter::~FileWriter() {
    if (committed_) return;
    Discard();
    if (refused_) return;
    try {
        if (cause_.empty()) {
            run_->Log().Line("! Not written, the output was not finished: " + path_);
        } else {
            run_->Log().Line("! " + cause_);
            if (OutputRecord *record = run_->Record()) record->Refused(abandonCode_, path_, cause_);
        }
    } catch (...) {
        // A destructor must not throw; the operation's own failure is reported already.
    }
}

void FileWriter::Discard() noexcept {
    file_.Close();
    if (!temp_.empty()) {
        platform::RemoveFile(temp_);
        NoteTemporary(temp_, false);
    }
    temp_.clear();
    buf_.clear();
}

void FileWriter::PutAll(const uint8_t *src, size_t n, uint64_t at) {
    if (putOff_) OpenPutOff();
    if (!file_.IsOpen()) throw IoError("Write error in \"" + path_ + "\": the file is closed");
    // At most 1 MiB a call: a larger write makes the kernel take its page cache in large pieces,
    // which on a machine whose free memory its host has taken back costs several times as much.
    constexpr size_t kMostAtOnce = size_t{1} << 20;
    size_t done = 0;
    while (done < n) {
        int64_t put = file_.WriteAt(src + done, std::min(n - done, kMostAtOnce), at + done);
        if (put < 0) throw IoError(ErrorText("Write error in", path_));
        done += static_cast<size_t>(put);
    }
}

void FileWriter::Flush() {
    if (buf_.empty()) return;
    try {
        PutAll(buf_.data(), buf_.size(), written_);
        if (run_->Record()) hash_.Update(buf_.data(), buf_.size());
    } catch (...) {
        buf_.clear(); // a failed writer is never committed, its bytes are of no use
        throw;
    }
    written_ += buf_.size();
    buf_.clear();
    StartWriteBack();
}

void FileWriter::StartWriteBack() {
    if (durability_ != Durability::Synced || written_ - writeBackFrom_ < kWriteBackStep) return;
    // Only a head start: where the system offers none, Close()'s sync writes everything.
    file_.StartWriteBack(writeBackFrom_, written_ - writeBackFrom_);
    writeBackFrom_ = written_;
}

void FileWriter::Write(const void *src, size_t n) {
    const auto *in = static_cast<const uint8_t *>(src);
    if (buf_.size() + n > kWriteBuffer) Flush();
    if (n >= kWriteBuffer) {
        // Large blocks go straight to the file rather than through a copy.
        PutAll(in, n, written_);
        if (run_->Record()) hash_.Update(in, n);
        written_ += n;
        StartWriteBack();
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
    if (pos > Position() || n > Position() - pos)
        throw std::out_of_range("Write at " + std::to_string(pos) + " past the end of \"" + path_ + "\"");
    Flush();
    PutAll(static_cast<const uint8_t *>(src), n, pos);
    rewritten_ = rewritten_ || n > 0;
}

void FileWriter::U32At(uint64_t pos, uint32_t v) {
    uint8_t b[4];
    StoreU32(b, v);
    WriteAt(pos, b, 4);
}

void FileWriter::Close() {
    if (committed_) return;
    if (putOff_ && CloseUnopened()) return;
    if (!file_.IsOpen()) throw IoError("Write error in \"" + path_ + "\": the file is closed");
    Flush();
    if (durability_ == Durability::Synced && !file_.Sync()) throw IoError(ErrorText("Write error in", path_));
    GiveTime();
    if (unnamed_ && LinkUnnamed(true)) return;
    if (!file_.Close()) throw IoError(ErrorText("Write error in", path_));
    // Checked again: a source may have been opened, or another output of the run written under
    // this name, after the writer was created.
    platform::FileInfo there;
    if (platform::PathInfo(path_, there, false)) {
        if (run_->IsSource(there.device, there.file))
            throw OutputRefused("Not writing \"" + path_ + "\": it is a file this operation reads.", Refusal::Source,
                                path_);
        run_->CheckStillFree(path_, there, owner_);
    }
    if (!platform::RenameReplacing(temp_, path_)) {
        IoError error(ErrorText("Cannot write file", path_));
        // A folder that came meanwhile fails the item only.
        if (platform::PathInfo(path_, there, false)) run_->CheckStillFree(path_, there, owner_);
        throw error;
    }
    NoteTemporary(temp_, false);
    temp_.clear();
    committed_ = true;
    run_->NoteWritten(path_, owner_, Written());
}

bool FileWriter::CloseUnopened() {
    if (!file_.CreateUnnamed(FolderOf(path_))) {
        // No unnamed file here: the writer looks and opens as any other.
        OpenPutOff();
        return false;
    }
    putOff_ = false;
    unnamed_ = true;
    Flush();
    GiveTime();
    return LinkUnnamed(false);
}

void FileWriter::GiveTime() {
    if (!time_) return;
    if (!file_.SetModifiedTime(*time_)) timeError_ = platform::ErrorText();
    time_.reset();
}

bool FileWriter::LinkUnnamed(bool looked) {
    platform::FileInfo written;
    if (!file_.Info(written)) throw IoError(ErrorText("Write error in", path_));
    if (file_.LinkNew(path_)) {
        // The name was free, so the file replaced nothing: no file being read, no earlier
        // output, no folder, no link.
        if (!file_.Close()) {
            const IoError error(ErrorText("Write error in", path_));
            platform::RemoveFile(path_);
            throw error;
        }
        committed_ = true;
        run_->NoteWritten(written.device, written.file, path_, owner_, Written());
        return true;
    }
    if (!platform::NameTaken()) throw IoError(ErrorText("Cannot write file", path_));
    if (!looked) {
        // The link was the first look at the name: what has it faces the rules a writer that
        // looks first applies before it opens.
        run_->NoteNamesTaken(true);
        platform::FileInfo there;
        if (platform::PathInfo(path_, there, false)) {
            try {
                if (run_->IsSource(there.device, there.file))
                    throw OutputRefused("Not writing \"" + path_ + "\": it is a file this operation reads.",
                                        Refusal::Source, path_);
                run_->Claim(path_, there, owner_);
            } catch (const OutputRefused &) {
                refused_ = true;
                throw;
            }
        }
    }
    // Something took the name meanwhile: the file gets a temporary name, and the checks and the
    // rename of a named writer decide.
    for (unsigned attempt = 0;; ++attempt) {
        temp_ = TemporaryName(path_, attempt);
        NoteTemporary(temp_, true); // before it has the name, as a named writer's
        if (file_.LinkNew(temp_)) break;
        const bool again = platform::NameTaken() && attempt < 100;
        const std::string error = again ? std::string() : ErrorText("Cannot write file", path_);
        NoteTemporary(temp_, false);
        if (!again) {
            temp_.clear();
            throw IoError(error);
        }
    }
    unnamed_ = false;
    return false;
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
    if (pos > bytes_.size() || bytes_.size() - pos < 2)
        throw std::out_of_range("Write at " + std::to_string(pos) + " past the end of a memory buffer");
    StoreU16(bytes_.data() + pos, v);
}

void MemoryWriter::U32At(uint64_t pos, uint32_t v) {
    if (pos > bytes_.size() || bytes_.size() - pos < 4)
        throw std::out_of_range("Write at " + std::to_string(pos) + " past the end of a memory buffer");
    StoreU32(bytes_.data() + pos, v);
}

void MemoryWriter::WriteAt(uint64_t pos, const void *src, size_t n) {
    if (pos > bytes_.size() || bytes_.size() - pos < n)
        throw std::out_of_range("Write at " + std::to_string(pos) + " past the end of a memory buffer");
    if (n) std::memcpy(bytes_.data() + pos, src, n);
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
