// Names beyond ASCII reach the system as they are, on Windows through UTF-16: folders made,
// listed, renamed into and removed below an output folder come back with the names given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/path_text.h"
#include "test_files.h"

using testing_support::TempDir;

TEST(FoldersBelow, NamesBeyondAsciiGoThereAndBackUnchanged) {
    namespace platform = vorlen::platform;
    TempDir top;
    const std::string base = platform::Utf8Path(top.Path());
    const std::string rel = "dir\xC3\xB6/dir\xE6\x97\xA5\xE6\x9C\xAC/\xCE\xA9";
    std::string problem;
    ASSERT_TRUE(platform::MakeFoldersBelow(base, rel, problem)) << problem;
    EXPECT_TRUE(platform::FoldersBelow(base, rel, problem)) << problem;
    EXPECT_EQ(platform::FolderNames(base), std::vector<std::string>{"dir\xC3\xB6"});

    const std::string file = "T\xC3\xABxture.data";
    platform::NativeFile out;
    ASSERT_TRUE(out.Create(base + "/" + rel + "/" + file)) << platform::ErrorText();
    ASSERT_EQ(out.WriteAt("abc", 3, 0), 3);
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(platform::RenameBelow(base, rel + "/" + file, "dir\xC3\xB6/" + file, problem)) << problem;
    platform::FileInfo info;
    ASSERT_TRUE(platform::PathInfo(base + "/dir\xC3\xB6/" + file, info, false));
    EXPECT_EQ(info.size, 3u);
    // The names the system holds, as std::filesystem reads them in UTF-16 on Windows.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_regular_file(top.Path() / std::u8string(u8"dir\u00F6/T\u00EBxture.data"), ec));
    EXPECT_TRUE(std::filesystem::is_directory(top.Path() / std::u8string(u8"dir\u00F6/dir\u65E5\u672C/\u03A9"), ec));
    EXPECT_EQ(platform::FsPath(base + "/dir\xC3\xB6"), top.Path() / std::u8string(u8"dir\u00F6"));

    EXPECT_TRUE(platform::RemoveBelow(base, "dir\xC3\xB6", problem)) << problem;
    EXPECT_TRUE(platform::FolderNames(base).empty());
}
