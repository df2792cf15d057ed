// The running program, as the system knows it, and the current user's folder for its data.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlen::platform {

// The program's own file, or an empty path when the system does not tell.
std::filesystem::path ProgramFile();

// The current user's folder for the program's own data: $XDG_DATA_HOME/vorlen (when that is an
// absolute path; else ~/.local/share/vorlen), %APPDATA%\Kestrane\Vorlen on Windows. Empty when
// the environment names no such place. The folder need not exist.
std::filesystem::path UserDataFolder();

// The program's arguments as UTF-8, the program's name first: argv itself on POSIX; on Windows
// the wide command line, since the argv that main gets holds only what the ANSI code page can.
std::vector<std::string> ProgramArguments(int argc, char **argv);

// While it lives, text the program writes to a console is shown as the UTF-8 it is (Windows
// takes it in the console's code page otherwise); the console's own setting comes back after.
// Nothing changes for pipes and files, nor on POSIX.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console &) = delete;
    Utf8Console &operator=(const Utf8Console &) = delete;

private:
    unsigned saved_ = 0;
};

} // namespace vorlen::platform
