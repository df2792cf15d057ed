// A folder's plain files by their paths relative to it, and what differs between two of them:
// for the tests that compare whole output trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace testing_support {

using Tree = std::map<std::string, std::vector<uint8_t>>;

// Every plain file under `folder`, "/" separators; empty when the folder is not there.
inline Tree TreeOf(const std::filesystem::path &folder) {
    Tree tree;
    if (!std::filesystem::exists(folder)) return tree;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) tree[e.path().lexically_relative(folder).generic_string()] = ReadFile(e.path());
    return tree;
}

// The paths whose files differ between two trees or that only one holds; empty when equal.
inline std::vector<std::string> Differences(const Tree &a, const Tree &b) {
    std::vector<std::string> paths;
    for (const auto &[path, bytes] : a)
        if (!b.count(path) || b.at(path) != bytes) paths.push_back(path);
    for (const auto &[path, bytes] : b)
        if (!a.count(path)) paths.push_back(path + " (only in the second)");
    return paths;
}

} // namespace testing_support
