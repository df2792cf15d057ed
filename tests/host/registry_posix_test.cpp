// The loader's search for the libraries a plug-in needs, as the dynamic linker reports it.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program.h"
#include "plugin_folder.h"

using testing_support::PluginFolder;

// Irvane is built as the stand-ins are: the loader looks in the folder it was loaded from.
TEST(Loader, IrvaneLooksForItsLibrariesInItsOwnFolder) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    void *irvane = dlopen((folder.Plugins() / "irvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(irvane, nullptr) << dlerror();
    // The number of search folders is not known beforehand, so the first request only fills in
    // dls_size, the bytes needed for the list and its strings, and the buffer is made from that.
    Dl_serinfo size;
    ASSERT_EQ(dlinfo(irvane, RTLD_DI_SERINFOSIZE, &size), 0);
    std::vector<char> buffer(size.dls_size);
    auto *info = reinterpret_cast<Dl_serinfo *>(buffer.data());
    *info = size;
    // RTLD_DI_SERINFO expects dls_size and dls_cnt to be set in the very buffer it fills, so the
    // size request is repeated on the buffer before the paths are asked for.
    ASSERT_EQ(dlinfo(irvane, RTLD_DI_SERINFOSIZE, info), 0);
    ASSERT_EQ(dlinfo(irvane, RTLD_DI_SERINFO, info), 0);
    std::vector<std::string> searched;
    for (unsigned i = 0; i < info->dls_cnt; ++i)
        searched.push_back(std::filesystem::path(info->dls_serpath[i].dls_name).lexically_normal().string());
    std::string own = folder.Plugins().lexically_normal().string();
    // Normalising a path keeps a trailing separator, so the folder counts as found with or without
    // one.
    EXPECT_TRUE(std::find(searched.begin(), searched.end(), own) != searched.end() ||
                std::find(searched.begin(), searched.end(), own + "/") != searched.end())
        << own;
}

// The user's data folder by the XDG rules: an absolute XDG_DATA_HOME, else ~/.local/share.
TEST(Loader, TheUsersDataFolderFollowsXdgDataHome) {
    // A null value unsets the variable, which is a different case from setting it to an empty
    // string.
    auto set = [](const char *name, const char *value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    const char *data = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    // The texts are copied because setenv and unsetenv may invalidate the pointers getenv
    // returned.
    const std::optional<std::string> savedData = data ? std::optional<std::string>(data) : std::nullopt;
    const std::optional<std::string> savedHome = home ? std::optional<std::string>(home) : std::nullopt;
    struct Case {
        const char *xdgDataHome, *home, *folder;
    };
    // An empty or relative XDG_DATA_HOME counts as unset and HOME decides; with neither variable
    // the result is an empty path.
    const Case cases[] = {
        {"/srv/data", "/home/u", "/srv/data/vorlen"},
        {"", "/home/u", "/home/u/.local/share/vorlen"},
        {"relative/data", "/home/u", "/home/u/.local/share/vorlen"},
        {nullptr, "/home/u", "/home/u/.local/share/vorlen"},
        {nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        set("XDG_DATA_HOME", c.xdgDataHome);
        set("HOME", c.home);
        EXPECT_EQ(vorlen::platform::UserDataFolder().string(), c.folder) << (c.xdgDataHome ? c.xdgDataHome : "unset");
    }
    set("XDG_DATA_HOME", savedData ? savedData->c_str() : nullptr);
    set("HOME", savedHome ? savedHome->c_str() : nullptr);
}
