// The operations over memory do what their exports do over files: the same log lines, the same
// results and the same output bytes under the same names. The exports add only their own lines
// around the shared part, and the line a file writer logs when it discards an unfinished file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "session/archive_session.h"
#include "session/datafile_session.h"
#include "session/session.h"
#include "archive/forge_ops.h"
#include "datafile/datafile_ops.h"
#include "datafile_builder.h"
#include "forge_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using forge_fixture::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

namespace {

// Runs plugin exports on files in temporary folders, then the matching irvane functions on the
// same bytes in memory, and compares log lines, listed items and output. Both sides share
// process-wide state: one plugin log, one item list, and the current archive or datafile, which a
// load fills and later calls work on. So the log has to be cleared between runs, and a load has to
// come before extracting, replacing or removing. The memory side keeps its output in a
// MemoryOutputs, so a file found on disk under that name comes from the export.
Lines &g_log = testing_support::PluginLog();
Lines g_items;
void CollectItem(const char *line) { g_items.emplace_back(line); }

// The log lines and the listed items of one call, cleared before it.
template <class Call> std::pair<Lines, Lines> Logged(Call &&call) {
    // Both lists outlive the call, so lines left from the previous run would show up in this one.
    // The returned pair holds copies, which the next clearing leaves alone.
    g_log.clear();
    g_items.clear();
    call();
    return {g_log, g_items};
}

// Builds an export's expected log: its own lines as literals, in order around the lines the memory
// run logged.
Lines Joined(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

forge_fixture::EntryPlan Entry(const std::string &name, Bytes content, forge_fixture::Packing packing) {
    forge_fixture::EntryPlan e;
    e.name = name;
    e.data.content = std::move(content);
    e.data.packing = packing;
    e.data.blockLength = 700;
    return e;
}

// Wraps one item of noise in a whole datafile. Different seeds give entries different content, so
// mixing up two entries shows in the output bytes.
Bytes Datafile(size_t payload, uint32_t seed) {
    fixtures::DataRecord item{
        .typeId = 0xA2B7E917, .name = "item", .id = 5, .payload = forge_fixture::NoiseBytes(payload, seed)};
    return fixtures::DatafileBytes(fixtures::HeadRecord(), {item});
}

class MemoryParity : public testing::Test {
protected:
    void SetUp() override {
        testing_support::StartPlugin();
        // The plan mixes cases both sides must treat alike: three packings, an entry without a
        // name, one with a slack page, one with a wrong mark and, patched in below, one whose
        // sizes disagree.
        forge_fixture::ArchivePlan plan;
        plan.entries = {Entry("e0.data", Datafile(3000, 1), forge_fixture::Packing::Lzo1x),
                        Entry("e1.data", Datafile(900, 2), forge_fixture::Packing::Stored),
                        Entry("", Datafile(5000, 3), forge_fixture::Packing::Lzo2a),
                        Entry("e3.data", Datafile(100, 4), forge_fixture::Packing::Lzo1x),
                        Entry("bad.data", Datafile(100, 5), forge_fixture::Packing::Stored)};
        plan.entries[4].mark = "FILEDATX";
        plan.entries[2].slackPages = 1;
        forge_fixture::Forge f = forge_fixture::BuildForge(plan);
        bytes = f.bytes;
        // Entry 3's block claims one byte more than it decodes to.
        const uint64_t pairs = f.entries[3].dataContainerAt + 17;
        forge_fixture::PutU16(bytes, pairs, uint16_t(forge_fixture::GetU16(bytes, pairs) + 1));
        // Written after the patch, so that the file and the bytes used by the memory runs are
        // identical.
        WriteFile(path, bytes);
    }

    // Loads the archive through the export, then over memory; both must agree.
    void LoadBoth(bool expanded) {
        // The export takes the address of a callback variable, while the memory function takes the
        // callback itself.
        ItemCallback cb = &CollectItem;
        const auto file = Logged([&] { EXPECT_EQ(VorlenLoad(path.c_str(), &cb, expanded), 1); });
        const auto memory = Logged([&] {
            irvane::SpanReader in(bytes);
            EXPECT_TRUE(irvane::ReadArchiveIndex(in, path, irvane::CurrentArchive, irvane::HostLines(), &CollectItem,
                                                 expanded));
        });
        EXPECT_EQ(file, memory);
        // The entry with the wrong mark is listed too: its damage shows at extraction, not at
        // load. A failed ASSERT leaves this function, not the test that called it.
        ASSERT_EQ(irvane::CurrentArchive.entries.size(), 5u);
        // The export also keeps the identity of the file it read.
        ASSERT_EQ(VorlenLoad(path.c_str(), &cb, expanded), 1);
    }

    // The order matters: folder is built from work and path from dir, and folder is destroyed
    // before work.
    TempDir dir, work;
    WorkingFolder folder{work.Path()};
    std::string path = dir / "example.forge";
    Bytes bytes;
};

} // namespace

TEST_F(MemoryParity, ArchiveLoadAndEveryExtraction) {
    LoadBoth(false);
    LoadBoth(true);
    // Entry 3 fails while it is written, entry 4 before anything is written.
    const bool decodes[] = {true, true, true, false, false};
    for (size_t i = 0; i < 5; ++i) {
        // Decoding comes before dumping, so when entry 3 fails to decode, no dump of it is in the
        // folder yet that the check for a missing file could mistake for its output.
        for (bool dump : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (dump ? " dump" : " decoded"));
            int32_t fileResult = -1;
            VorlenBeginRun(nullptr, nullptr); // each extraction a command of its own, as in the host
            const auto file = Logged([&] { fileResult = VorlenExtract(int32_t(i), dump); });
            irvane::MemoryOutputs outputs;
            bool memoryResult = false;
            const auto memory = Logged([&] {
                const irvane::MemorySource in(bytes);
                memoryResult =
                    irvane::ExtractEntry(irvane::CurrentArchive, in, int32_t(i), dump, outputs, irvane::HostLines());
            });
            EXPECT_EQ(fileResult, memoryResult ? 1 : 0);
            // Dumping entry 3 succeeds because a dump does not depend on the decoded size; the
            // wrong mark of entry 4 stops both ways.
            EXPECT_EQ(memoryResult, dump ? i < 4 : decodes[i]);
            // Tells the two failures apart: entry 3 has opened its output by then, entry 4 has
            // not.
            EXPECT_EQ(outputs.opened, i < 4 ? 1u : 0u);
            const std::filesystem::path written = work.Path() / outputs.name;
            if (memoryResult) {
                EXPECT_EQ(file, memory);
                EXPECT_TRUE(outputs.writer.Closed());
                EXPECT_EQ(ReadFile(written), outputs.writer.Bytes());
            } else if (outputs.opened > 0) {
                // Begun and given up: the file writer discards its file, and both tell why alike.
                EXPECT_EQ(file.first, memory.first);
                EXPECT_FALSE(outputs.writer.Closed());
                EXPECT_FALSE(std::filesystem::exists(written));
            } else {
                EXPECT_EQ(file, memory);
            }
        }
    }
}

TEST_F(MemoryParity, ReplaceAndRemoveOfEveryEntry) {
    // A small file fits the old space of a middle entry; a large one moves the later entries.
    const Bytes small = Datafile(50, 9), large = Datafile(6000, 10);
    for (size_t i = 0; i < 5; ++i) {
        for (const Bytes *datafile : {&small, &large}) {
            SCOPED_TRACE(std::to_string(i) + (datafile == &small ? " small" : " large"));
            // Loaded afresh for each pass, so a replacement starts from the index of the unchanged
            // archive, whatever the pass before did to the shared state.
            LoadBoth(false);
            WriteFile(dir / "new.data", *datafile);
            const auto file = Logged([&] { VorlenReplace((dir / "new.data").c_str(), int32_t(i)); });
            irvane::MemoryOutputs outputs;
            // The export's work is run here as two halves with the log cleared in between, because
            // the export logs a line of its own between them.
            Lines build, write;
            g_log.clear();
            irvane::SpanReader newFile(*datafile);
            std::optional<irvane::NewContainer> container =
                irvane::BuildContainer(irvane::CurrentArchive, newFile, i, irvane::HostLines());
            ASSERT_TRUE(container);
            build = g_log;
            g_log.clear();
            irvane::SpanReader archive(bytes);
            EXPECT_TRUE(irvane::WriteReplacedArchive(irvane::CurrentArchive, archive, i, *container, outputs,
                                                     irvane::HostLines()));
            write = g_log;
            EXPECT_EQ(file.first, Joined({{"Replacing " + irvane::CurrentArchive.records[i].name},
                                          build,
                                          {"Rebuilding archive..."},
                                          write}));
            // The new archive lies beside the loaded one, not in the working folder, and takes its
            // name: example.forge gives exampleNEW.forge.
            EXPECT_EQ(outputs.name, dir / "exampleNEW.forge");
            EXPECT_EQ(ReadFile(outputs.name), outputs.writer.Bytes());
        }

        SCOPED_TRACE(std::to_string(i) + " removed");
        VorlenBeginRun(nullptr, nullptr);
        // Needs no reload: the index is the one loaded for the last replacement, and the archive
        // is unchanged because replacements went to a file of another name.
        const auto file = Logged([&] { VorlenRemove(int32_t(i)); });
        irvane::MemoryOutputs outputs;
        const auto memory = Logged([&] {
            irvane::SpanReader in(bytes);
            EXPECT_TRUE(irvane::RemoveEntryFrom(irvane::CurrentArchive, in, i, outputs, irvane::HostLines()));
        });
        EXPECT_EQ(file.first, Joined({{"Removing file " + irvane::CurrentArchive.records[i].name + " from " + path,
                                       "This will probably fuck up your POP game, you have been warned."},
                                      memory.first}));
        EXPECT_EQ(ReadFile(outputs.name), outputs.writer.Bytes());
    }
}

TEST_F(MemoryParity, DatafileLoadAndStringPackageRebuild) {
    // A second record follows the string package, so the rebuild has something to carry over
    // behind the item it replaces.
    fixtures::DataRecord words{.typeId = 0x6E3C9C6F,
                               .name = "Words",
                               .id = 1,
                               .payload = fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}})};
    fixtures::DataRecord next{.typeId = 0xDA431C16, .name = "Next", .id = 2, .payload = Bytes(30, 7)};
    const Bytes datafile = fixtures::DatafileBytes(fixtures::HeadRecord(), {words, next});
    const std::string data = dir / "Words.data";
    WriteFile(data, datafile);
    for (bool expanded : {false, true}) {
        ItemCallback cb = &CollectItem;
        const auto file = Logged([&] { VorlenDataLoad(data.c_str(), &cb, expanded); });
        const auto memory = Logged([&] {
            irvane::SpanReader in(datafile);
            // Fills the same CurrentDatafile as the export, so the replacement below starts from
            // the expanded listing of the last pass.
            irvane::ListDatafile(in, irvane::CurrentDatafile, irvane::HostLines(), &CollectItem, expanded);
        });
        EXPECT_EQ(file.first, Joined({{"Opening " + data}, memory.first}));
        EXPECT_EQ(file.second, memory.second);
    }

    const Bytes text = fixtures::StringPackageText({{1, u"uno"}, {2, u"two\r\nlines"}, {3, u"tres"}});
    WriteFile(dir / "Words.txt", text);
    const auto file = Logged([&] { EXPECT_EQ(VorlenDataReplace((dir / "Words.txt").c_str(), 0), 1); });
    irvane::MemoryOutputs outputs;
    const auto memory = Logged([&] {
        // The steps behind the export's single call: the text is read into bytes, these become a
        // new record for item 0, and the record takes the old one's place. A failed ASSERT leaves
        // just the lambda, so the comparisons below still run.
        std::vector<uint8_t> source;
        irvane::SpanReader sourceIn(text);
        ASSERT_TRUE(irvane::ReadUnicodeSource(sourceIn, source, irvane::HostLines()));
        irvane::MemoryWriter record;
        irvane::SpanReader in(datafile);
        ASSERT_TRUE(irvane::BuildStringPackage(in, irvane::CurrentDatafile.items[0], source, record, irvane::HostLines()));
        EXPECT_TRUE(irvane::WriteReplacedDatafile(irvane::CurrentDatafile, in, 0, record, outputs, irvane::HostLines()));
    });
    EXPECT_EQ(file.first, Joined({{"Exporting new file..."}, memory.first}));
    EXPECT_EQ(ReadFile(outputs.name), outputs.writer.Bytes());
}
