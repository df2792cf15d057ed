// A test folder with a "plugins" folder holding copies of built plug-in libraries under chosen
// names, in the order the test lists them. While it lives, every plug-in scan of the process
// reads that folder, as --plugin-dir makes it: the window and the commands never look in the
// working folder, and the test program's own folder has no plug-ins.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dll_handler.h"
#include "platform/environment.h"
#include "test_files.h"

namespace testing_support {

// A library's file name with the platform's suffix: "full" gives "full.so" or "full.dll".
inline std::string Lib(const std::string &stem) { return stem + vorlen::kLibrarySuffix; }

inline std::string TestPlugin(const std::string &kind) { return std::string(TEST_PLUGIN_DIR) + "/" + Lib(kind); }

class PluginFolder {
public:
    PluginFolder() {
        std::filesystem::create_directory(Plugins());
        vorlen::ChoosePluginFolder(Plugins());
    }
    ~PluginFolder() { vorlen::ChoosePluginFolder(std::nullopt); }
    PluginFolder(const PluginFolder &) = delete;
    PluginFolder &operator=(const PluginFolder &) = delete;
    const std::filesystem::path &Path() const { return dir_.Path(); }
    std::filesystem::path Plugins() const { return dir_.Path() / "plugins"; }
    std::string operator/(const std::string &name) const { return dir_ / name; }
    void Add(const std::string &source, const std::string &name) {
        std::filesystem::copy_file(source, Plugins() / name, std::filesystem::copy_options::overwrite_existing);
    }
    // Names of the plain files of the plugins folder in the order the file system lists them.
    std::vector<std::string> ListingOrder() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(Plugins()))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        return names;
    }

private:
    TempDir dir_;
};

} // namespace testing_support
