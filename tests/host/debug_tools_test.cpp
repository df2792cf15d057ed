// The debug page's tools through the host's commands, on real files and the real LZO library.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "commands.h"
#include "debug_tools.h"
#include "fake_ui.h"
#include "forge_builder.h"
#include "platform/file.h"
#include "plugin_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::FakeUi;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A host without plug-ins: the tools need none.
struct Tools {
    // Members are destroyed in reverse order, so cwd puts the old working folder back before dir
    // is destroyed. The same order lets cwd take its path from dir.
    TempDir dir;
    testing_support::WorkingFolder cwd{dir.Path()}; // the dialog moves it; this puts it back
    FakeUi ui;
    // Built from ui, so ui has to stay declared above it.
    vorlen::Commands commands{ui};

    std::string File(const std::string &name, const Bytes &bytes) {
        WriteFile(dir.Path() / name, bytes);
        return dir / name;
    }
    // Queues path as the answer to the file dialog, calls the tool through its member pointer and
    // returns a copy of what it logged. The log is cleared first, so the result belongs to this
    // call alone; ui.errors is left as it was, and a test that runs several failing tools has to
    // clear it itself.
    std::vector<std::string> Run(void (vorlen::Commands::*tool)(), const std::string &path) {
        ui.log.clear();
        ui.dialogAnswers.push_back(path);
        (commands.*tool)();
        return ui.log;
    }
};

} // namespace

TEST(DebugTools, ChecksumLines) {
    // For "abc" the byte sum is 97 + 98 + 99 = 294 = 0126 and the mean 294 / 3 = 98 = 0062.
    // Adler-32's low half is 1 + 294 = 0127, its high half 98 + 196 + 295 = 589 = 024D. Empty
    // input has no mean, so the Count2 line is left out. Four bytes of FF give a sum of 1020 =
    // 03FC, which holds only if bytes are read as unsigned.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"abc", {"Adler32 = 024D0127", "Count = 0126", "Count2 = 0062"}},
        {"", {"Adler32 = 0001", "Count = 0000"}},
        {std::string(4, '\xFF'), {"Adler32 = 09FA03FD", "Count = 03FC", "Count2 = 00FF"}},
        {"\x01", {"Adler32 = 00020002", "Count = 0001", "Count2 = 0001"}},
    };
    for (const auto &[bytes, lines] : cases)
        EXPECT_EQ(vorlen::ChecksumLines(bytes), lines) << bytes.size();
    // Past 16 MiB of 255 the byte sum wraps; the mean is still the mean.
    std::string big(17u << 20, '\xFF');
    auto lines = vorlen::ChecksumLines(big);
    EXPECT_EQ(lines[0], "Adler32 = E9E8E0F2");
    // 17 MiB of 255 add up to 10EF00000 in hex, which leaves 0EF00000 in 32 bits. A mean taken
    // from that wrapped sum would be 14, so the 00FF expected below needs a wider sum.
    EXPECT_EQ(lines[1], "Count = " + vorlen::Hex4(static_cast<uint32_t>(255ull * big.size())));
    EXPECT_EQ(lines[2], "Count2 = 00FF");
    // Fed in uneven pieces, the sums come out as for the whole block.
    vorlen::Checksum pieces;
    // The pieces are 1, 4, 13, 40, ... bytes long, so their borders fall at 1, 5, 18, 58 and so
    // on. The step moves at by the old n before n grows, and substr shortens the last piece to
    // what is left.
    for (size_t at = 0, n = 1; at < big.size(); at += n, n = n * 3 + 1)
        pieces.Add(std::string_view(big).substr(at, n));
    EXPECT_EQ(pieces.Lines(), lines);
}

TEST(DebugTools, CrcReadsAFileLargerThanItsChunkWhole) {
    Tools t;
    Bytes bytes((3u << 20) + 5);
    // The values change along the file, so bytes lost or read twice at a chunk border would show
    // in the sums. The mean is about 127.3 and is printed as 007F, the fraction dropped.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 3);
    EXPECT_EQ(t.Run(&vorlen::Commands::Crc, t.File("pattern.bin", bytes)),
              (std::vector<std::string>{"Adler32 = 55576678", "Count = 17E00048", "Count2 = 007F"}));
}

// What is no plain file is refused at once, with the kind named, and nothing is written.
TEST(DebugTools, OnlyPlainFilesAreOpened) {
    Tools t;
    std::vector<std::pair<std::string, std::string>> inputs = {{t.dir / "folder.bin", "a folder"}};
    fs::create_directory(t.dir.Path() / "folder.bin");
#ifndef _WIN32
    // Opening a FIFO for reading can block until a writer comes, and /dev/zero never ends, so a
    // tool that did not look at the kind first could hang here.
    ASSERT_EQ(mkfifo((t.dir / "pipe.bin").c_str(), 0600), 0);
    inputs.push_back({t.dir / "pipe.bin", "a FIFO"});
    inputs.push_back({"/dev/zero", "a device"});
#endif
    // Taken after the folder and the FIFO exist, so that later differences can come only from the
    // tools.
    const std::vector<std::string> before = testing_support::FilesIn(t.dir.Path());
    for (const auto &[path, kind] : inputs) {
        for (auto tool : {&vorlen::Commands::Crc, &vorlen::Commands::Compress, &vorlen::Commands::Uncompress}) {
            // Run leaves the errors in place; without this the exact comparison below would also
            // see those of the tool before.
            t.ui.errors.clear();
            EXPECT_TRUE(t.Run(tool, path).empty()) << path;
            EXPECT_EQ(t.ui.errors, std::vector<std::string>{"Cannot open file \"" + path + "\": it is " + kind +
                                                            ", not a plain file."});
        }
        // For /dev/zero an output would land in /dev, outside the temporary folder compared at the
        // end. Searching for "zero.lzo" anywhere in the name also finds a temporary such as
        // ".zero.lzo.….part".
        const fs::path folder = fs::path(path).parent_path();
        for (const auto &entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(fs::path(path).stem().string() + ".lzo"), std::string::npos)
                << entry.path();
    }
    EXPECT_EQ(testing_support::FilesIn(t.dir.Path()), before);
}

#ifndef _WIN32
// A 1 GiB sparse file: crc and uncompress read it in chunks, so the process does not grow by
// anything near its size.
TEST(DebugTools, ALargeFileIsReadWithFlatMemory) {
    Tools t;
    const std::string path = t.dir / "sparse.bin";
    { std::ofstream(path, std::ios::binary); }
    // Growing the file fills it with zeros, which take next to no disk space where the file system
    // knows sparse files. For Adler-32 the low half stays 1 and the high half is 2^30 mod 65521 =
    // 49197 = C02D.
    fs::resize_file(path, 1ull << 30);
    // ru_maxrss is a high-water mark that never falls, counted in KiB on Linux. The difference
    // taken below is therefore growth beyond the highest point of the process so far, earlier
    // tests included.
    auto peakKiB = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<long long>(usage.ru_maxrss);
    };
    const long long before = peakKiB();
    EXPECT_EQ(t.Run(&vorlen::Commands::Crc, path),
              (std::vector<std::string>{"Adler32 = C02D0001", "Count = 0000", "Count2 = 0000"}));
    // All zeros: a stream that does not end where a 32 KiB one must.
    EXPECT_EQ(t.Run(&vorlen::Commands::Uncompress, path).at(0), "- Returned LZO_E_OUTPUT_OVERRUN!");
    EXPECT_TRUE(t.ui.errors.empty());
    // The limit is 65536 KiB, or 64 MiB, against the 1048576 KiB that holding the whole file would
    // take.
    EXPECT_LT(peakKiB() - before, 64 << 10) << "KiB more at the peak";
}
#endif

// The output is written under ".NAME.PID-....part" beside the target and takes its name only
// once whole; an earlier file of that name stays until then.
TEST(DebugTools, OutputsAreWrittenUnderATemporaryNameBesideThem) {
    Tools t;
    std::string input = t.File("big.bin", forge_fixture::CompressibleBytes(3 * 32768, 4));
    testing_support::WriteText(t.dir.Path() / "big.lzo", "earlier");
    // The process id is matched exactly, the two numbers after it only by their form.
    const std::regex form("\\.big\\.lzo\\." + std::to_string(vorlen::platform::ProcessId()) + "-[0-9]+-[0-9]+\\.part");
    int lines = 0;
    // CompressFile is called directly because its callback runs once per chunk while the output is
    // still unfinished, which is the moment to look into the folder. The three names are the
    // input, the earlier big.lzo and the temporary, whose leading dot sorts it first. A failed
    // ASSERT leaves only the callback, not the test.
    vorlen::CompressFile(input, [&](const std::string &) {
        ++lines;
        std::vector<std::string> names = testing_support::FilesIn(t.dir.Path());
        ASSERT_EQ(names.size(), 3u);
        EXPECT_TRUE(std::regex_match(names[0], form)) << names[0];
        EXPECT_EQ(ReadFile(t.dir.Path() / "big.lzo"), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    });
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(testing_support::FilesIn(t.dir.Path()), (std::vector<std::string>{"big.bin", "big.lzo"}));
    // "earlier" is 7 bytes long, so another size means the old file has been replaced.
    EXPECT_NE(ReadFile(t.dir.Path() / "big.lzo").size(), 7u);
}

TEST(DebugTools, CrcReadsTheChosenFileAndCancelDoesNothing) {
    Tools t;
    EXPECT_EQ(t.Run(&vorlen::Commands::Crc, t.File("abc.bin", {'a', 'b', 'c'})),
              (std::vector<std::string>{"Adler32 = 024D0127", "Count = 0126", "Count2 = 0062"}));
    EXPECT_EQ(fs::current_path(), t.dir.Path()); // a confirmed dialog enters the file's folder
    t.ui.log.clear();
    // Called without Run, which would queue an answer; the empty queue is what stands for a
    // cancelled dialog.
    t.commands.Crc(); // no answer: cancelled
    EXPECT_TRUE(t.ui.log.empty());
    EXPECT_TRUE(t.ui.errors.empty());
    t.Run(&vorlen::Commands::Crc, t.dir / "missing.bin");
    ASSERT_EQ(t.ui.errors.size(), 1u);
    EXPECT_NE(t.ui.errors[0].find("missing.bin"), std::string::npos);
}

TEST(DebugTools, CompressThenUncompressGivesBackOneChunk) {
    Tools t;
    // 32768 bytes are exactly one chunk, so Compress logs a single line. The number in it equals
    // the file's size because the stream is written bare, with no header or length.
    Bytes content = forge_fixture::CompressibleBytes(32768, 5);
    std::string path = t.File("chunk.data", content);
    auto log = t.Run(&vorlen::Commands::Compress, path);
    Bytes packed = ReadFile(t.dir.Path() / "chunk.lzo");
    EXPECT_EQ(log, std::vector<std::string>{std::to_string(packed.size())});
    EXPECT_LT(packed.size(), content.size());

    // Success is silent: Uncompress logs only when something went wrong, so an empty log and
    // ToolFailed are checked together.
    log = t.Run(&vorlen::Commands::Uncompress, t.dir / "chunk.lzo");
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(t.commands.ToolFailed());
    EXPECT_EQ(ReadFile(t.dir.Path() / "chunk.unlzo"), content);
    EXPECT_EQ(testing_support::FilesIn(t.dir.Path()),
              (std::vector<std::string>{"chunk.data", "chunk.lzo", "chunk.unlzo"})); // no scratch files left
}

TEST(DebugTools, CompressWritesOneStreamPerChunkBackToBack) {
    Tools t;
    // 65636 bytes make chunks of 32768, 32768 and 100, hence three streams and three logged sizes.
    Bytes content = forge_fixture::CompressibleBytes(2 * 32768 + 100, 9);
    auto log = t.Run(&vorlen::Commands::Compress, t.File("three", content)); // no extension: one is added
    ASSERT_EQ(log.size(), 3u);
    Bytes packed = ReadFile(t.dir.Path() / "three.lzo");
    size_t at = 0;
    Bytes back;
    // The file does not mark where a stream ends, so the logged sizes are used to cut it. Each has
    // to be exact: the decompressor returns LZO_E_OK only if its stream ends at the last of the n
    // bytes.
    for (const std::string &line : log) {
        size_t n = std::stoul(line);
        ASSERT_LE(at + n, packed.size());
        Bytes out(32768);
        // Holds the room in out on the way in and the number of bytes written on the way out.
        lzo_uint outLength = out.size();
        ASSERT_EQ(lzo1x_decompress_safe(packed.data() + at, n, out.data(), &outLength, nullptr), LZO_E_OK);
        back.insert(back.end(), out.begin(), out.begin() + static_cast<long>(outLength));
        at += n;
    }
    // Nothing may follow the last stream, or the logged sizes would not account for the whole
    // file.
    EXPECT_EQ(at, packed.size());
    EXPECT_EQ(back, content);

    // Uncompress reads one stream only: the three streams are refused and nothing is written.
    log = t.Run(&vorlen::Commands::Uncompress, t.dir / "three.lzo");
    EXPECT_EQ(log.at(0), "- Returned LZO_E_INPUT_NOT_CONSUMED!");
    EXPECT_FALSE(fs::exists(t.dir.Path() / "three.unlzo"));

    // Empty input has no chunk, so there is no size to log and no stream to write.
    EXPECT_TRUE(t.Run(&vorlen::Commands::Compress, t.File("empty.bin", {})).empty());
    EXPECT_TRUE(ReadFile(t.dir.Path() / "empty.lzo").empty());
}

TEST(DebugTools, AFailedDecompressionLogsTheResultAndWritesNothing) {
    Tools t;
    Bytes big = forge_fixture::CompressibleBytes(40000, 3);
    t.Run(&vorlen::Commands::Compress, t.File("big.bin", big)); // two streams
    Bytes packed = ReadFile(t.dir.Path() / "big.lzo");
    Bytes cut(packed.begin(), packed.begin() + 20);
    // LZO1X can make incompressible data longer, by at most n / 16 + 64 + 3 bytes. For 40000 bytes
    // that is 42567, well within 60000.
    Bytes oneBig(60000);
    lzo_uint oneBigLength = oneBig.size();
    std::vector<unsigned char> memory(LZO1X_1_MEM_COMPRESS);
    Bytes whole = forge_fixture::CompressibleBytes(40000, 3);
    // Packs all 40000 bytes as one valid stream, which Compress would have split at 32768. Only
    // its length once unpacked makes Uncompress refuse it.
    ASSERT_EQ(lzo1x_1_compress(whole.data(), whole.size(), oneBig.data(), &oneBigLength, memory.data()), LZO_E_OK);
    oneBig.resize(oneBigLength);

    const std::pair<Bytes, const char *> cases[] = {
        {cut, "- Returned LZO_E_INPUT_OVERRUN!"},     // a stream cut short
        {oneBig, "- Returned LZO_E_OUTPUT_OVERRUN!"}, // more than 32 768 bytes
        {{}, "- Returned LZO_E_INPUT_OVERRUN!"},      // an empty file
    };
    for (const auto &[bytes, message] : cases) {
        auto log = t.Run(&vorlen::Commands::Uncompress, t.File("bad.lzo", bytes));
        // A failure logs two lines, the library's result and then the note that nothing was
        // written. It does not go to ui.errors, which the end of the test checks.
        ASSERT_EQ(log.size(), 2u) << message;
        EXPECT_EQ(log[0], message);
        EXPECT_EQ(log[1].rfind("- Nothing written to ", 0), 0u) << log[1];
        EXPECT_TRUE(t.commands.ToolFailed());
        EXPECT_FALSE(fs::exists(t.dir.Path() / "bad.unlzo")) << message;
    }
    EXPECT_TRUE(t.ui.errors.empty());
}

TEST(DebugTools, ResultMessagesNameTheLibraryCodes) {
    // The numbers are the library's own result codes. Success (0) and -2, which is
    // LZO_E_OUT_OF_MEMORY, have no message and give an empty string.
    const std::pair<int, const char *> cases[] = {
        {-1, "- Returned LZO_E_ERROR!"},
        {-4, "- Returned LZO_E_INPUT_OVERRUN!"},
        {-5, "- Returned LZO_E_OUTPUT_OVERRUN!"},
        {-6, "- Returned LZO_E_LOOKBEHIND_OVERRUN!"},
        {-7, "- Returned LZO_E_EOF_NOT_FOUND!"},
        {-8, "- Returned LZO_E_INPUT_NOT_CONSUMED!"},
        {0, ""},
        {-2, ""},
    };
    for (const auto &[code, message] : cases)
        EXPECT_EQ(vorlen::LzoResultMessage(code), message) << code;
}
