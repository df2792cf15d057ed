// Paths between the program's strings, UTF-8 on every platform, and std::filesystem. A plain
// std::filesystem::path(std::string) or path.string() converts through the C runtime's 8-bit code
// page on Windows, which mangles or refuses most names; every such conversion goes through these.
#pragma once

#include <filesystem>
#include <string>

namespace vorlen::platform {

#ifdef _WIN32
std::filesystem::path FsPath(const std::string &utf8);
std::string Utf8Path(const std::filesystem::path &path);
#else
inline std::filesystem::path FsPath(const std::string &utf8) { return std::filesystem::path(utf8); }
inline std::string Utf8Path(const std::filesystem::path &path) { return path.string(); }
#endif

} // namespace vorlen::platform
