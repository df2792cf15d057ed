#include <cstdlib>

#include "platform/program.h"

namespace vorlen::platform {

std::filesystem::path ProgramFile() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program;
}

std::filesystem::path UserDataFolder() {
    // A relative XDG_DATA_HOME is to be ignored: it would make the folder depend on where the
    // program was started.
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && *data && std::filesystem::path(data).is_absolute()) return std::filesystem::path(data) / "vorlen";
    const char *home = std::getenv("HOME");
    if (home && *home && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home) / ".local" / "share" / "vorlen";
    return std::filesystem::path();
}

std::vector<std::string> ProgramArguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

} // namespace vorlen::platform
