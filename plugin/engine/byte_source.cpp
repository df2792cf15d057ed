/*
 * Serves reads by absolute position from a native file or a span of memory, so no cursor is shared
 * between callers. The file's size and identity are taken once, at opening, and later reads leave
 * them alone.
 */
#include "engine/byte_source.h"

#include <algorithm>
#include <cstring>

namespace irvane {
namespace {

namespace platform = vorlen::platform;

std::string ErrorText(const char *what, const std::string &path) {
    return std::string(what) + " \"" + path + "\": " + platform::ErrorText();
}

} // namespace

FileSource::FileSource(const std::string &path) : path_(path) {
    // The open does not wait: a FIFO would otherwise block it until a writer comes.
    if (!file_.OpenRead(path)) throw IoError(ErrorText("Cannot open file", path));
    platform::FileInfo info;
    if (!file_.Info(info)) {
        // The text is built before Close, which could replace the platform's last error.
        IoError error(ErrorText("Cannot open file", path));
        file_.Close();
        throw error;
    }
    if (info.kind != platform::FileKind::Plain) {
        file_.Close();
        throw IoError("Cannot open file \"" + path + "\": it is " + platform::KindName(info.kind) +
                      ", not a plain file");
    }
    identity_ = {info.device, info.file, info.size, info.modified};
}

size_t FileSource::ReadAt(uint64_t pos, void *dst, size_t n) const {
    auto *out = static_cast<uint8_t *>(dst);
    size_t done = 0;
    // One read may return less than asked: if 60 of 100 bytes come, the next asks for 40 at pos +
    // 60.
    while (done < n) {
        const int64_t got = file_.ReadAt(out + done, n - done, pos + done);
        if (got < 0) throw IoError(ErrorText("Read error in", path_));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t MemorySource::ReadAt(uint64_t pos, void *dst, size_t n) const {
    // Checked first so that the subtraction below cannot wrap. With 10 bytes, pos 8 and n 5, two
    // are copied.
    if (pos >= bytes_.size()) return 0;
    const auto take = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - pos));
    if (take) std::memcpy(dst, bytes_.data() + pos, take);
    return take;
}

} // namespace irvane
