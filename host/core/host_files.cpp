/*
 * Reads plain files in sequence and writes outputs that appear under their final name only when
 * complete. Both classes keep their own offset and pass it to positioned reads and writes. An
 * OutputFile is constructed, written any number of times, then committed once; without the commit
 * its destructor discards the data.
 */
#include "host_files.h"

#include <atomic>

#include "dll_handler.h"

namespace vorlen {

PlainInput::PlainInput(const std::string &path) : path_(path) {
    // The open does not wait, so a FIFO is told apart at once instead of blocking the tool.
    if (!file_.OpenRead(path)) throw HostFailure("Cannot open file \"" + path + "\". " + platform::ErrorText());
    platform::FileInfo info;
    // Asks the open handle, not the path, so the answer concerns the very file that will be read.
    if (!file_.Info(info)) throw HostFailure("Cannot open file \"" + path + "\". " + platform::ErrorText());
    if (info.kind != platform::FileKind::Plain)
        throw HostFailure("Cannot open file \"" + path + "\": it is " + platform::KindName(info.kind) +
                          ", not a plain file.");
    size_ = info.size;
}

size_t PlainInput::Read(void *to, size_t n) {
    auto *p = static_cast<char *>(to);
    size_t got = 0;
    // One call may return less than asked, so it repeats until `n` bytes or the end.
    while (got < n) {
        int64_t part = file_.ReadAt(p + got, n - got, position_);
        if (part < 0) throw HostFailure("Cannot read file \"" + path_ + "\". " + platform::ErrorText());
        if (part == 0) break;
        got += static_cast<size_t>(part);
        position_ += static_cast<uint64_t>(part);
    }
    return got;
}

// For "out/a.bin" in process 42 the first call gives "out/.a.bin.42-0-0.part". Staying in the
// target's folder lets the rename work within one file system.
std::string TemporaryOutputName(const std::string &path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 128);
    return folder + "." + name + "." + std::to_string(platform::ProcessId()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(attempt) + ".part";
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    for (unsigned attempt = 0; !file_.IsOpen(); ++attempt) {
        temporary_ = TemporaryOutputName(path_, attempt);
        // Only a name already taken is worth another attempt; other errors end at once.
        if (!file_.CreateNew(temporary_) && (!platform::NameTaken() || attempt >= 100))
            throw HostFailure("Cannot create file \"" + path_ + "\". " + platform::ErrorText());
    }
}

OutputFile::~OutputFile() {
    file_.Close();
    if (!done_) platform::RemoveFile(temporary_);
}

void OutputFile::Write(const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        int64_t put = file_.WriteAt(p, n, written_);
        // Zero counts as failure too, or the loop would never end.
        if (put <= 0) Fail();
        p += put;
        n -= static_cast<size_t>(put);
        written_ += static_cast<uint64_t>(put);
    }
}

void OutputFile::Commit() {
    // Closed before the rename, because a delayed write error may surface only here.
    if (!file_.Close()) Fail();
    if (!platform::RenameReplacing(temporary_, path_)) Fail();
    // Set last, so that after a failed step the destructor still removes the temporary file.
    done_ = true;
}

void OutputFile::Fail() const { throw HostFailure("Cannot write file \"" + path_ + "\". " + platform::ErrorText()); }

} // namespace vorlen
