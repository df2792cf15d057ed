// Folders made below an output folder one component at a time: a link in the way stops the call,
// wherever it stands, and nothing appears where it points.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "test_files.h"

namespace fs = std::filesystem;
using testing_support::PathsUnder;
using testing_support::TempDir;
using testing_support::WriteText;

// Drives the functions that make, check, remove and rename paths below an output folder, against
// real symbolic links in a temporary folder. The tests set up "out" beside a sibling "outside",
// plant links from the first to the second, and after the calls look at the boolean result, the
// problem text and what lies in "outside". That last look matters because a call could report
// failure and still have followed a link. Links are examined with symlink_status where the link
// itself is in question, since a plain exists or is_directory follows it.
TEST(FoldersBelow, ALinkInAnyPositionStopsTheWalkAndNothingLandsOutside) {
    struct Case {
        const char *what;
        // Null leaves OUT empty. The success branch below also reads it as "the path is already
        // there", so a success case whose setup makes just part of the path would break the
        // expectation for checking.
        std::function<void(const fs::path &out, const fs::path &outside)> setup;
        const char *rel;
        const char *inTheWay; // relative to OUT; nullptr when the walk succeeds (or no path is named)
        // Part of the expected problem text; null marks a case in which making succeeds.
        const char *why;
    };
    const Case cases[] = {
        {"all missing", nullptr, "DataPC/Area_02/.work", nullptr, nullptr},
        {"all there", [](const fs::path &out, const fs::path &) { fs::create_directories(out / "DataPC/Area_02"); },
         "DataPC/Area_02", nullptr, nullptr},
        {"an archive's folder a link to a folder outside",
         [](const fs::path &out, const fs::path &outside) {
             fs::create_directory(out / "DataPC");
             fs::create_directory_symlink(outside, out / "DataPC/Area_02");
         },
         "DataPC/Area_02/.work", "DataPC/Area_02", "is a link"},
        {"a collision folder a link",
         [](const fs::path &out, const fs::path &outside) {
             fs::create_directories(out / "Area");
             fs::create_directory_symlink(outside, out / "Area/collision-2");
         },
         "Area/collision-2", "Area/collision-2", "is a link"},
        {"the folder named itself a dangling link",
         [](const fs::path &out, const fs::path &outside) {
             // The target "outside/gone" is never made, so a test of existence that follows links
             // would report nothing at this name. The link must still be found, and "gone" must
             // not be created through it.
             fs::create_directories(out / "Area");
             fs::create_directory_symlink(outside / "gone", out / "Area/X.data.d");
         },
         "Area/X.data.d", "Area/X.data.d", "is a link"},
        {"the first component a link",
         [](const fs::path &out, const fs::path &outside) { fs::create_directory_symlink(outside, out / "DataPC"); },
         "DataPC/Area_00", "DataPC", "is a link"},
        {"a file in the way", [](const fs::path &out, const fs::path &) { WriteText(out / "Area", "x"); },
         "Area/X.data.d", "Area", "is no folder"},
        {"a parent component", nullptr, "Area/../../escape", nullptr, "is no folder name"},
    };
    // Making and checking must refuse the same paths with the same text, so the whole table runs
    // once for either call, in a new folder per run because making changes the tree.
    for (bool make : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (make ? ", making" : ", checking"));
            TempDir top;
            const fs::path out = top.Path() / "out", outside = top.Path() / "outside";
            fs::create_directory(out);
            fs::create_directory(outside);
            if (c.setup) c.setup(out, outside);
            std::string problem;
            const bool ok = make ? vorlen::platform::MakeFoldersBelow(out.string(), c.rel, problem)
                                 : vorlen::platform::FoldersBelow(out.string(), c.rel, problem);
            EXPECT_TRUE(PathsUnder(outside).empty());
            // From OUT, "Area/../../escape" goes into Area, back to OUT, up to the top folder and
            // then to "escape", which is why that is the place to look.
            EXPECT_FALSE(fs::exists(top.Path() / "escape"));
            if (!c.why) {
                // Checking alone makes nothing, so only what the case set up is there.
                EXPECT_EQ(ok, make || c.setup != nullptr) << problem;
                if (make) EXPECT_TRUE(fs::is_directory(out / c.rel));
                continue;
            }
            EXPECT_FALSE(ok);
            // The full path in quotes and a space come before the reason, as in "<out>/DataPC" is
            // a link. This pins down which component stopped the walk, not just that one did. With
            // no path named, the reason alone is searched for.
            const std::string named = c.inTheWay ? "\"" + (out / c.inTheWay).string() + "\" " : "";
            EXPECT_NE(problem.find(named + c.why), std::string::npos) << problem;
        }
    }
    // The output folder itself may be a link: it is the caller's choice.
    TempDir top;
    fs::create_directory(top.Path() / "real");
    fs::create_directory_symlink(top.Path() / "real", top.Path() / "out");
    std::string problem;
    EXPECT_TRUE(vorlen::platform::MakeFoldersBelow((top.Path() / "out").string(), "a/b", problem)) << problem;
    // Seen under the real name, the folders prove that the call went through the link at OUT and
    // did not replace it.
    EXPECT_TRUE(fs::is_directory(top.Path() / "real/a/b"));
    // An empty relative path has no components to walk, so OUT alone decides the result.
    EXPECT_TRUE(vorlen::platform::FoldersBelow((top.Path() / "out").string(), "", problem)) << problem;
}

TEST(FoldersBelow, RemovingATreeRemovesLinksNotWhatTheyPointTo) {
    TempDir top;
    const fs::path out = top.Path() / "out", outside = top.Path() / "outside";
    fs::create_directories(out / "Area/X.data.d/collision-2");
    fs::create_directory(outside);
    WriteText(outside / "keep.txt", "kept");
    WriteText(out / "Area/X.data.d/a.dds", "a");
    // One directory link sits two levels down in the tree to be removed and one file link directly
    // in it, so the recursion meets both kinds. "Linked" stays outside that tree for the calls
    // that name it.
    fs::create_directory_symlink(outside, out / "Area/X.data.d/collision-2/inner");
    fs::create_symlink(outside / "keep.txt", out / "Area/X.data.d/b.dds");
    fs::create_directory_symlink(outside, out / "Linked");
    std::string problem;
    // A link on the way removes nothing, neither here nor where it points.
    EXPECT_FALSE(vorlen::platform::RemoveBelow(out.string(), "Linked/keep.txt", problem));
    EXPECT_NE(problem.find("is a link"), std::string::npos) << problem;
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(vorlen::platform::RemoveBelow(out.string(), "Area/X.data.d", problem)) << problem;
    // Asks about the name itself without following it, so a leftover link would count as still
    // there even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Area/X.data.d")));
    // The removal ends at the folder named; its parent stays.
    EXPECT_TRUE(fs::is_directory(out / "Area"));
    EXPECT_EQ(PathsUnder(outside), std::vector<std::string>{"keep.txt"});
    // Nothing there is nothing to remove, also below a folder that is not there.
    EXPECT_TRUE(vorlen::platform::RemoveBelow(out.string(), "Area/X.data.d", problem)) << problem;
    EXPECT_TRUE(vorlen::platform::RemoveBelow(out.string(), "Gone/X.data.d", problem)) << problem;
    // The link itself goes when it is what is named.
    EXPECT_TRUE(vorlen::platform::RemoveBelow(out.string(), "Linked", problem)) << problem;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Linked")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(FoldersBelow, ARenameGoesNowhereThroughALink) {
    TempDir top;
    const fs::path out = top.Path() / "out", outside = top.Path() / "outside";
    fs::create_directories(out / ".work");
    fs::create_directories(out / "Area");
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, out / "Linked");
    // Here the link stands at the destination's last component, while "Linked" above is a parent
    // of the destination. The two renames below treat these positions differently.
    fs::create_directory_symlink(outside, out / "Area/X.data");
    WriteText(out / ".work/X.data", "entry");
    std::string problem;
    EXPECT_FALSE(vorlen::platform::RenameBelow(out.string(), ".work/X.data", "Linked/X.data", problem));
    EXPECT_NE(problem.find("\"" + (out / "Linked").string() + "\" is a link"), std::string::npos) << problem;
    // The refused rename must leave its source in place, and the next rename needs it.
    EXPECT_TRUE(fs::exists(out / ".work/X.data"));
    // A link at the name itself is replaced.
    EXPECT_TRUE(vorlen::platform::RenameBelow(out.string(), ".work/X.data", "Area/X.data", problem)) << problem;
    // With the link followed, this would see a directory; a regular file shows that the entry took
    // the link's own place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "Area/X.data")));
    // Covers both renames: neither the refused one nor the one over a link put the entry in the
    // folder pointed to.
    EXPECT_TRUE(PathsUnder(outside).empty());
}
