// The running program, as the system knows it, and the current user's folder for its data.
#pragma once

#include <filesystem>

namespace vorlen::platform {

// The program's own file, or an empty path when the system does not tell.
std::filesystem::path ProgramFile();

// The current user's folder for the program's own data: $XDG_DATA_HOME/vorlen (when that is an
// absolute path; else ~/.local/share/vorlen), %APPDATA%\Kestrane\Vorlen on Windows. Empty when
// the environment names no such place. The folder need not exist.
std::filesystem::path UserDataFolder();

} // namespace vorlen::platform
