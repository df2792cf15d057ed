// A private folder for one fuzz run, made the working folder, removed when the run ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin_log.h"
#include "vorlen_plugin.h"

namespace fuzzing {

inline void Quiet(const char *) {}

inline const std::filesystem::path &RunFolder() {
    // Never destroyed, so that the exit handler below still finds it.
    static const std::filesystem::path *folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlen-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        auto *made = new std::filesystem::path(pattern);
        std::filesystem::create_directory(*made / "work");
        std::filesystem::current_path(*made / "work");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
            std::filesystem::remove_all(RunFolder(), ec);
        });
        testing_support::StartPlugin(&Quiet);
        return made;
    }();
    return *folder;
}

inline void WriteBytes(const std::filesystem::path &path, const uint8_t *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// Removes every file the last input left in the work folder and beside the datafile.
inline void Sweep() {
    std::error_code ec;
    for (const auto &dir : {RunFolder() / "work", RunFolder()})
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.is_regular_file()) std::filesystem::remove(entry.path(), ec);
}

} // namespace fuzzing
