// The running program, as the system knows it.
#pragma once

#include <filesystem>

namespace vorlen::platform {

// The program's own file, or an empty path when the system does not tell.
std::filesystem::path ProgramFile();

} // namespace vorlen::platform
