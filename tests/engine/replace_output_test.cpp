// An output replaces a file that this process wrote or still holds open, whatever run wrote it and
// whichever thread holds it: as the classic session and a handle, or handles on several threads,
// write the same texture set dump beside one datafile.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "platform/file.h"
#include "test_files.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

std::string Text(const std::string &path) {
    const testing_support::Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// One whole output of `run` under `path`, as the dump is written: a new run each time, so that
// the earlier file is one the run did not write.
void WriteWhole(irvane::OutputRun &run, const std::string &path, const std::string &text) {
    run.Begin();
    irvane::FileWriter out(run, path);
    out.Write(text.data(), text.size());
    out.Close();
}

std::string Read(const irvane::ByteSource &source) {
    std::string text(static_cast<size_t>(source.Size()), '\0');
    text.resize(source.ReadAt(0, text.data(), text.size()));
    return text;
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(ReplacedOutputs, AnotherRunReplacesWhatThisProcessWroteOrHoldsOpen) {
    struct Case {
        const char *name;
        // Runs the second write while the earlier file is held as the case holds it.
        std::function<void(const std::string &path, const std::function<void()> &replace)> around;
        // Windows without the rename that leaves open handles their file (before Windows 10,
        // file systems other than NTFS, Wine) cannot replace a file held open for good: there the
        // item fails and the earlier file stays whole.
        bool mayBeRefused = false;
    };
    const std::vector<Case> cases = {
        {"closed", [](const std::string &, const std::function<void()> &replace) { replace(); }},
        // A reader of another run keeps its file open between calls and reads what it opened.
        {"held open by a reader",
         [](const std::string &path, const std::function<void()> &replace) {
             const irvane::FileSource source(path);
             replace();
             EXPECT_EQ(Read(source), "first");
         },
         kWindows},
        // Another thread looks at the name at the moment the rename comes.
        {"opened for a moment by another thread",
         [](const std::string &path, const std::function<void()> &replace) {
             std::promise<void> opened;
             std::thread other([&] {
                 vorlen::platform::NativeFile look;
                 EXPECT_TRUE(look.OpenRead(path));
                 opened.set_value();
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             });
             opened.get_future().wait();
             replace();
             other.join();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "cratedump.txt";
        irvane::CollectingDiagnostics firstLog, secondLog;
        irvane::OutputRun first(firstLog), second(secondLog);
        WriteWhole(first, path, "first");
        std::string refused;
        c.around(path, [&] {
            try {
                WriteWhole(second, path, "second, longer");
            } catch (const irvane::IoError &e) {
                refused = e.what();
            }
        });
        EXPECT_EQ(testing_support::FilesIn(dir.Path()), std::vector<std::string>{"cratedump.txt"});
        if (c.mayBeRefused && !refused.empty()) {
            EXPECT_EQ(Text(path), "first") << refused;
            continue;
        }
        EXPECT_EQ(refused, "");
        EXPECT_EQ(Text(path), "second, longer");
        EXPECT_TRUE(secondLog.lines.empty());
    }
}

// Threads with runs of their own rewrite one name over and over, as handles on several threads
// each write the dump beside the datafile they share: every output takes the name whole, however
// the others look at it or replace it meanwhile.
TEST(ReplacedOutputs, RunsOnSeveralThreadsReplaceOneNameInTurn) {
    TempDir dir;
    const std::string path = dir / "cratedump.txt";
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> failures(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            irvane::CollectingDiagnostics log;
            irvane::OutputRun run(log);
            for (int round = 0; round < kRounds; ++round) {
                try {
                    WriteWhole(run, path, "thread " + std::to_string(t) + " round " + std::to_string(round));
                } catch (const irvane::IoError &e) {
                    failures[t].push_back(e.what());
                }
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(failures[t].empty()) << "thread " << t << ": " << failures[t].size() << " of " << kRounds
                                         << " outputs not written, the first: " << failures[t].front();
    // The last output to take the name is some thread's last one, whole.
    const std::string last = Text(path);
    EXPECT_TRUE(last.starts_with("thread ") && last.ends_with(" round " + std::to_string(kRounds - 1))) << last;
    EXPECT_EQ(testing_support::FilesIn(dir.Path()), std::vector<std::string>{"cratedump.txt"});
}

} // namespace
