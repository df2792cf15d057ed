// The window program's command line, read before any window exists: help, version and usage
// errors print and end it without a display; the options that open the window still do.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string Quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class WindowCommandLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(program_)) << "no window program " << program_; }

    // `vorlen ARGS` with no display at all, or on Qt's offscreen platform for `seconds` at most
    // (status 124 when it was still running then).
    int Run(const std::vector<std::string> &args, bool offscreen = false) {
        std::string command = "cd " + Quote(dir_.Path().string()) +
                              " && env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + Quote(dir_.Path().string()) +
                              " XDG_CONFIG_HOME=" + Quote((dir_.Path() / "c").string()) +
                              " XDG_DATA_HOME=" + Quote((dir_.Path() / "d").string()) +
                              (offscreen ? " QT_QPA_PLATFORM=offscreen timeout 3 " : " QT_QPA_PLATFORM= ") +
                              Quote(program_.string());
        for (const std::string &a : args)
            command += " " + Quote(a);
        command +=
            " >" + Quote((io_.Path() / "out").string()) + " 2>" + Quote((io_.Path() / "err").string()) + " </dev/null";
        const int raw = std::system(command.c_str());
        out_ = Text("out");
        err_ = Text("err");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    std::string Text(const std::string &name) const {
        const auto bytes = testing_support::ReadFile(io_.Path() / name);
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path program_ = fs::path(VORLEN_CLI_PATH).parent_path() / "vorlen";
    TempDir dir_;
    TempDir io_;
    std::string out_, err_;
};

TEST_F(WindowCommandLine, HelpAndVersionPrintWithoutADisplay) {
    for (const char *help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        EXPECT_EQ(Run({help}), 0) << err_;
        EXPECT_EQ(out_.rfind("Usage: ", 0), 0u) << out_;
        EXPECT_NE(out_.find("--plugin-dir <dir>"), std::string::npos) << out_;
    }
    for (const char *version : {"--version", "-v"}) {
        EXPECT_EQ(Run({version}), 0) << err_;
        EXPECT_EQ(out_, "vorlen " VORLEN_PROJECT_VERSION "\n");
    }
}

TEST_F(WindowCommandLine, AnUnknownOptionIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--bogus"}, "vorlen: Unknown option 'bogus'."},
        {{"-x", "file.forge"}, "vorlen: Unknown option 'x'."},
        {{"--plugin-dir"}, "vorlen: Missing value after '--plugin-dir'."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(err_.rfind(c.message + "\nUsage: ", 0), 0u) << err_;
        EXPECT_EQ(out_, "");
    }
}

TEST_F(WindowCommandLine, AFileAndThePluginFolderStillOpenTheWindow) {
    fs::create_directory(dir_.Path() / "plugins");
    // A file named like an option, after "--", and Qt's own options beside the program's.
    EXPECT_EQ(Run({"-platform", "offscreen", "--plugin-dir", "plugins", "--", "--version"}, true), 124) << err_;
    EXPECT_EQ(out_, "");
}

} // namespace
