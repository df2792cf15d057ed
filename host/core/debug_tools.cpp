#include "debug_tools.h"

#include <lzo/lzo1x.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dll_handler.h"
#include "platform/file.h"

namespace vorlen {
namespace {

constexpr size_t kChunk = 32768;
constexpr size_t kWorkBuffer = 1000000;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForReading(const std::string &path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) throw HostFailure("Cannot open file \"" + path + "\". " + std::strerror(errno));
    return file;
}

// Reads up to `n` bytes; throws when the file cannot be read.
size_t ReadSome(std::FILE *file, const std::string &path, char *to, size_t n) {
    size_t got = std::fread(to, 1, n, file);
    if (got < n && std::ferror(file)) throw HostFailure("Cannot read file \"" + path + "\". " + std::strerror(errno));
    return got;
}

std::string ReadWhole(const std::string &path) {
    File file = OpenForReading(path);
    std::string bytes;
    char chunk[kChunk];
    while (size_t got = ReadSome(file.get(), path, chunk, sizeof chunk))
        bytes.append(chunk, got);
    return bytes;
}

// Writes a scratch file beside `path` and renames it over `path` once every byte is out, so that
// a failed write leaves no partial file under the output's name.
class OutputFile {
public:
    explicit OutputFile(std::string path) : path_(std::move(path)) {
        for (unsigned attempt = 0; !file_.IsOpen(); ++attempt) {
            scratch_ = path_ + ".part" + std::to_string(platform::ProcessId()) + "-" + std::to_string(attempt);
            if (!file_.CreateNew(scratch_) && (!platform::NameTaken() || attempt >= 100))
                throw HostFailure("Cannot create file \"" + path_ + "\". " + platform::ErrorText());
        }
    }
    ~OutputFile() {
        file_.Close();
        if (!done_) platform::RemoveFile(scratch_);
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void Write(const void *data, size_t n) {
        const char *p = static_cast<const char *>(data);
        while (n > 0) {
            int64_t put = file_.WriteAt(p, n, written_);
            if (put <= 0) Fail();
            p += put;
            n -= static_cast<size_t>(put);
            written_ += static_cast<uint64_t>(put);
        }
    }
    void Commit() {
        if (!file_.Close()) Fail();
        if (!platform::RenameReplacing(scratch_, path_)) Fail();
        done_ = true;
    }

private:
    [[noreturn]] void Fail() const {
        throw HostFailure("Cannot write file \"" + path_ + "\". " + platform::ErrorText());
    }

    std::string path_;
    std::string scratch_;
    platform::NativeFile file_;
    uint64_t written_ = 0;
    bool done_ = false;
};

void InitLzo() {
    static const int result = lzo_init();
    if (result != LZO_E_OK) throw HostFailure("The LZO library could not be initialised.");
}

} // namespace

std::string Hex4(uint32_t value) {
    char digits[9];
    auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    std::string text(digits, end);
    for (char &c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    // Four digits, or all eight of the 32-bit word once the value needs more than four.
    size_t width = value > 0xFFFF ? 8 : 4;
    return std::string(width - text.size(), '0') + text;
}

std::vector<std::string> ChecksumLines(std::string_view bytes) {
    constexpr uint32_t kModulus = 65521;
    uint32_t a = 1, b = 0, sum = 0;
    uint64_t wideSum = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % kModulus;
        b = (b + a) % kModulus;
        sum += byte;
        wideSum += byte;
    }
    std::vector<std::string> lines{"Adler32 = " + Hex4(b * 65536 + a), "Count = " + Hex4(sum)};
    // The mean from the unwrapped sum: past 16 MiB the 32-bit count wraps and would give no mean.
    if (!bytes.empty()) lines.push_back("Count2 = " + Hex4(static_cast<uint32_t>(wideSum / bytes.size())));
    return lines;
}

std::string DebugOutputPath(const std::string &path, const char *extension) {
    return std::filesystem::path(path).replace_extension(extension).string();
}

void CrcFile(const std::string &path, const LogLine &log) {
    for (const std::string &line : ChecksumLines(ReadWhole(path)))
        log(line);
}

void CompressFile(const std::string &path, const LogLine &log) {
    InitLzo();
    File in = OpenForReading(path);
    OutputFile out(DebugOutputPath(path, ".lzo"));
    std::vector<unsigned char> work(kWorkBuffer);
    std::vector<unsigned char> memory(LZO1X_1_MEM_COMPRESS);
    unsigned char chunk[kChunk];
    while (size_t got = ReadSome(in.get(), path, reinterpret_cast<char *>(chunk), sizeof chunk)) {
        lzo_uint n = 0;
        if (lzo1x_1_compress(chunk, got, work.data(), &n, memory.data()) != LZO_E_OK)
            throw HostFailure("The LZO library could not compress \"" + path + "\".");
        log(std::to_string(n));
        out.Write(work.data(), n);
    }
    out.Commit();
}

bool UncompressFile(const std::string &path, const LogLine &log) {
    InitLzo();
    std::string in = ReadWhole(path);
    std::string output = DebugOutputPath(path, ".unlzo");
    std::vector<unsigned char> out(kChunk);
    lzo_uint outLength = out.size();
    int result = lzo1x_decompress_safe(reinterpret_cast<const unsigned char *>(in.data()), in.size(), out.data(),
                                       &outLength, nullptr);
    if (std::string message = LzoResultMessage(result); !message.empty()) log(message);
    if (result != LZO_E_OK) {
        log("- Nothing written to " + output + ": the file is not one LZO1X stream of at most 32768 bytes.");
        return false;
    }
    OutputFile file(output);
    file.Write(out.data(), outLength);
    file.Commit();
    return true;
}

std::string LzoResultMessage(int code) {
    switch (code) {
    case LZO_E_ERROR: return "- Returned LZO_E_ERROR!";
    case LZO_E_INPUT_OVERRUN: return "- Returned LZO_E_INPUT_OVERRUN!";
    case LZO_E_OUTPUT_OVERRUN: return "- Returned LZO_E_OUTPUT_OVERRUN!";
    case LZO_E_LOOKBEHIND_OVERRUN: return "- Returned LZO_E_LOOKBEHIND_OVERRUN!";
    case LZO_E_EOF_NOT_FOUND: return "- Returned LZO_E_EOF_NOT_FOUND!";
    case LZO_E_INPUT_NOT_CONSUMED: return "- Returned LZO_E_INPUT_NOT_CONSUMED!";
    default: return std::string();
    }
}

} // namespace vorlen
