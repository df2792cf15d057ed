// Bytes exactly as they lie, on every platform: carriage returns, line feeds and 0x1A through
// every read and write path, and sizes and offsets past 4 GiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "forge_builder.h"
#include "io/file_stream.h"
#include "platform/file.h"
#include "plugin_log.h"
#include "session/session.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using forge_fixture::Bytes;
using irvane::FileReader;
using irvane::FileWriter;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;

namespace {

// Mostly CR, LF and 0x1A (the bytes a text mode turns or stops at), with a NUL and a counter
// between them so that a lost or doubled byte shifts everything after it.
Bytes ControlBytes(size_t n) {
    static const uint8_t cycle[] = {0x0D, 0x0A, 0x1A, 0x0A, 0x0D, 0x0D, 0x1A, 0x00, 0x0A};
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = i % 11 == 10 ? static_cast<uint8_t>(i >> 4) : cycle[i % sizeof cycle];
    return out;
}

Bytes Slice(const Bytes &b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

} // namespace

TEST(FileBytes, ControlBytesSurviveEveryWriteAndReadPath) {
    TempDir dir;
    const Bytes bytes = ControlBytes(600 * 1024); // beyond both buffers, so every path is taken
    const std::string path = dir / "control.bin";
    {
        // Small buffered writes, whole words, one write larger than the buffer, an overwrite of
        // bytes already written, and zeros.
        FileWriter out(irvane::SessionRun(), path);
        out.Write(bytes.data(), 3);
        out.U16(irvane::LoadU16(&bytes[3]));
        out.U32(irvane::LoadU32(&bytes[5]));
        out.U8(bytes[9]);
        out.Write(Slice(bytes, 10, 300 * 1024));
        out.WriteAt(0, "\n\r\x1a", 3);
        out.Write(bytes.data() + 10 + 300 * 1024, bytes.size() - 10 - 300 * 1024 - 16);
        out.Zeros(16);
        out.Close();
    }
    Bytes expected = bytes;
    expected[0] = '\n', expected[1] = '\r', expected[2] = 0x1A;
    std::fill(expected.end() - 16, expected.end(), 0);
    ASSERT_EQ(ReadFile(path), expected);

    FileReader in(path);
    ASSERT_EQ(in.Size(), expected.size());
    // Byte by byte across a buffer boundary, words, a read through the buffer and one past it.
    in.Seek(64 * 1024 - 5);
    for (size_t i = 64 * 1024 - 5; i < 64 * 1024 + 5; ++i)
        ASSERT_EQ(in.U8(), expected[i]) << i;
    EXPECT_EQ(in.U16(), irvane::LoadU16(&expected[64 * 1024 + 5]));
    EXPECT_EQ(in.U32(), irvane::LoadU32(&expected[64 * 1024 + 7]));
    Bytes small(1000), large(200 * 1024);
    in.Seek(3);
    EXPECT_EQ(in.Read(small.data(), small.size()), small.size());
    EXPECT_EQ(small, Slice(expected, 3, small.size()));
    in.Seek(100 * 1024 + 1);
    EXPECT_EQ(in.Read(large.data(), large.size()), large.size());
    EXPECT_EQ(large, Slice(expected, 100 * 1024 + 1, large.size()));
    EXPECT_FALSE(in.Overran());

    // And the copy from a reader to a writer.
    in.Seek(7);
    {
        FileWriter copy(irvane::SessionRun(), dir / "copy.bin");
        EXPECT_EQ(irvane::CopyBytes(in, copy, expected.size()), expected.size() - 7);
        copy.Close();
    }
    EXPECT_EQ(ReadFile(dir / "copy.bin"), Slice(expected, 7, expected.size() - 7));
}

// A synced output starts its bytes for the disk in stretches while it is written: buffered
// pieces, a write past the buffer and overwrites of stretches already started keep their bytes.
TEST(FileBytes, SyncedOutputKeepsItsBytesWhileWrittenBack) {
    TempDir dir;
    const Bytes bytes = ControlBytes(9 * 1024 * 1024 + 333); // several stretches and a partial one
    const std::string path = dir / "synced.bin";
    {
        FileWriter out(irvane::SessionRun(), path, irvane::Durability::Synced);
        size_t at = 0;
        for (; at < 5 * 1024 * 1024; at += 100 * 1024)
            out.Write(bytes.data() + at, 100 * 1024);
        out.Write(Slice(bytes, at, 1024 * 1024));
        at += 1024 * 1024;
        out.WriteAt(1, "\r\n", 2);
        out.WriteAt(4 * 1024 * 1024 + 7, "\x1a", 1);
        out.Write(bytes.data() + at, bytes.size() - at);
        out.Close();
    }
    Bytes expected = bytes;
    expected[1] = '\r', expected[2] = '\n', expected[4 * 1024 * 1024 + 7] = 0x1A;
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(FileBytes, ControlBytesSurviveExtractionAndAReplacedEntry) {
    testing_support::StartPlugin();
    TempDir source, work;
    WorkingFolder cwd(work.Path());
    forge_fixture::ArchivePlan plan;
    const forge_fixture::Packing packings[] = {forge_fixture::Packing::Stored, forge_fixture::Packing::Lzo1x,
                                               forge_fixture::Packing::Lzo2a};
    for (int i = 0; i < 3; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "e" + std::to_string(i) + ".bin";
        e.data.content = ControlBytes(5000 + 1000 * size_t(i));
        e.data.packing = packings[i];
        plan.entries.push_back(e);
    }
    const std::string archive = source / "control.forge";
    WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
    ItemCallback cb = &testing_support::IgnoreLine;
    ASSERT_EQ(VorlenLoad(archive.c_str(), &cb, 0), 1);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(VorlenExtract(i, 0), 1) << i;
        EXPECT_EQ(ReadFile(work.Path() / plan.entries[size_t(i)].name), plan.entries[size_t(i)].data.content) << i;
    }

    const Bytes datafile = forge_fixture::DatafileRecord(0x6E3C9C6F, 100, "head", ControlBytes(3000));
    WriteFile(source / "new.data", datafile);
    ASSERT_EQ(VorlenReplace((source / "new.data").c_str(), 1), 1);
    ASSERT_EQ(VorlenLoad((source / "controlNEW.forge").c_str(), &cb, 0), 1);
    ASSERT_EQ(VorlenExtract(1, 0), 1);
    EXPECT_EQ(ReadFile(work.Path() / "e1.bin"), datafile);
    ASSERT_EQ(VorlenExtract(2, 0), 1);
    EXPECT_EQ(ReadFile(work.Path() / "e2.bin"), plan.entries[2].data.content);
    EXPECT_STREQ(VorlenLastError(), "");
}

// A sparse file of 6 GiB and a little: its size, and bytes past 4 GiB and at its very end, come
// out right (past both the 31-bit and the 32-bit limit).
TEST(FileBytes, SizesAndOffsetsPastFourGiB) {
    TempDir dir;
    const std::string path = dir / "large.bin";
    const uint64_t size = (uint64_t{6} << 30) + 4099;
    const uint64_t fourGiB = uint64_t{1} << 32;
    const Bytes tail = ControlBytes(64);
    {
        // Only these bytes are written; the rest stays a hole where the file system has them.
        vorlen::platform::NativeFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_EQ(file.WriteAt(tail.data(), tail.size(), size - tail.size()), int64_t(tail.size()));
        ASSERT_EQ(file.WriteAt("\x1a\r\n", 3, fourGiB), 3);
        ASSERT_TRUE(file.Close());
    }
    vorlen::platform::NativeFile raw;
    ASSERT_TRUE(raw.OpenRead(path));
    vorlen::platform::FileInfo info;
    ASSERT_TRUE(raw.Info(info));
    EXPECT_EQ(info.kind, vorlen::platform::FileKind::Plain);
    EXPECT_EQ(info.size, size);
    uint8_t last = 0;
    EXPECT_EQ(raw.ReadAt(&last, 1, size - 1), 1);
    EXPECT_EQ(last, tail.back());
    EXPECT_EQ(raw.ReadAt(&last, 1, size), 0); // the end

    FileReader in(path);
    ASSERT_EQ(in.Size(), size);
    Bytes got(tail.size());
    in.Seek(size - tail.size());
    EXPECT_EQ(in.Read(got.data(), got.size()), got.size());
    EXPECT_EQ(got, tail);
    in.Seek(fourGiB - 1);
    EXPECT_EQ(in.U32(), 0x0A0D1A00u);
    in.Seek(size - 4);
    EXPECT_EQ(in.U32(), irvane::LoadU32(&tail[tail.size() - 4]));
    EXPECT_FALSE(in.Overran());
    EXPECT_EQ(in.U8(), 0);
    EXPECT_TRUE(in.Overran()); // one past the end
}
