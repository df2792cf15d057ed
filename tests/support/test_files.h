// Temporary folders, the working folder and whole-file helpers for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &Path() const { return path_; }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Makes `folder` the working folder and restores the previous one at the end of the scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path &folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    std::filesystem::path saved_;
};

Bytes ReadFile(const std::filesystem::path &path);
void WriteFile(const std::filesystem::path &path, const Bytes &bytes);
void WriteText(const std::filesystem::path &path, const std::string &text);
// FNV-1a 64 of a file's bytes, for "unchanged" checks.
uint64_t HashFile(const std::filesystem::path &path);
// Names of the plain files in a folder, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path &folder);
// Every file and folder under `folder`, at any depth, by its path there; sorted.
std::vector<std::string> PathsUnder(const std::filesystem::path &folder);

} // namespace testing_support
