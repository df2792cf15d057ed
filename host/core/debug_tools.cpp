#include "debug_tools.h"

#include <lzo/lzo1x.h>

#include <charconv>
#include <filesystem>

#include "dll_handler.h"
#include "host_files.h"
#include "platform/path_text.h"

namespace vorlen {
namespace {

constexpr size_t kChunk = 32768;
constexpr size_t kWorkBuffer = 1000000;
// How much of a file crc reads at a time.
constexpr size_t kReadChunk = 1 << 20;
// Every LZO1X stream of at most kChunk bytes is shorter than this: each input byte yields at
// least three quarters of an output byte but for a few header bytes (a run of zero bytes yields
// 255 each). A stream that goes on past it describes more than kChunk bytes.
constexpr size_t kLongestStream = 2 * kChunk + 1024;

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

void Checksum::Add(std::string_view bytes) {
    constexpr uint32_t kModulus = 65521;
    // The sums are reduced once per block: 5552 bytes is the most that cannot overflow b.
    constexpr size_t kBlock = 5552;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        const size_t n = left < kBlock ? left : kBlock;
        uint32_t blockSum = 0;
        for (size_t i = 0; i < n; ++i) {
            a_ += p[i];
            b_ += a_;
            blockSum += p[i];
        }
        a_ %= kModulus;
        b_ %= kModulus;
        sum_ += blockSum;
        wideSum_ += blockSum;
        p += n;
        left -= n;
    }
    count_ += bytes.size();
}

std::vector<std::string> Checksum::Lines() const {
    std::vector<std::string> lines{"Adler32 = " + Hex4(b_ * 65536 + a_), "Count = " + Hex4(sum_)};
    // The mean from the unwrapped sum: past 16 MiB the 32-bit count wraps and would give no mean.
    if (count_ > 0) lines.push_back("Count2 = " + Hex4(static_cast<uint32_t>(wideSum_ / count_)));
    return lines;
}

std::vector<std::string> ChecksumLines(std::string_view bytes) {
    Checksum checksum;
    checksum.Add(bytes);
    return checksum.Lines();
}

std::string DebugOutputPath(const std::string &path, const char *extension) {
    return platform::Utf8Path(platform::FsPath(path).replace_extension(extension));
}

void CrcFile(const std::string &path, const LogLine &log) {
    PlainInput in(path);
    Checksum checksum;
    std::vector<char> chunk(kReadChunk);
    while (size_t got = in.Read(chunk.data(), chunk.size()))
        checksum.Add(std::string_view(chunk.data(), got));
    for (const std::string &line : checksum.Lines())
        log(line);
}

void CompressFile(const std::string &path, const LogLine &log) {
    InitLzo();
    PlainInput in(path);
    OutputFile out(DebugOutputPath(path, ".lzo"));
    std::vector<unsigned char> work(kWorkBuffer);
    std::vector<unsigned char> memory(LZO1X_1_MEM_COMPRESS);
    std::vector<unsigned char> chunk(kChunk);
    while (size_t got = in.Read(chunk.data(), chunk.size())) {
        lzo_uint n = 0;
        if (lzo1x_1_compress(chunk.data(), got, work.data(), &n, memory.data()) != LZO_E_OK)
            throw HostFailure("The LZO library could not compress \"" + path + "\".");
        log(std::to_string(n));
        out.Write(work.data(), n);
    }
    out.Commit();
}

bool UncompressFile(const std::string &path, const LogLine &log) {
    InitLzo();
    PlainInput in(path);
    // One byte past the longest stream tells whether the file goes on after it.
    std::vector<unsigned char> stream(kLongestStream + 1);
    const size_t got = in.Read(stream.data(), stream.size());
    const bool longer = got > kLongestStream;
    std::string output = DebugOutputPath(path, ".unlzo");
    std::vector<unsigned char> out(kChunk);
    lzo_uint outLength = out.size();
    int result = lzo1x_decompress_safe(stream.data(), longer ? kLongestStream : got, out.data(), &outLength, nullptr);
    if (longer && (result == LZO_E_OK || result == LZO_E_INPUT_NOT_CONSUMED))
        result = LZO_E_INPUT_NOT_CONSUMED;
    else if (longer && result == LZO_E_INPUT_OVERRUN)
        result = LZO_E_OUTPUT_OVERRUN; // more than kChunk bytes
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
