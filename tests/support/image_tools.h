// Outside tools for the tests that check what the plug-in writes: a shell command's status and
// output, and the RGBA picture ImageMagick reads from a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_files.h"

namespace testing_support {

// Runs a shell command; returns its exit status and what it printed.
inline std::pair<int, std::string> RunTool(const std::string &command, const std::filesystem::path &scratch) {
    const std::filesystem::path out = scratch / "tool.out";
    const int status = std::system((command + " >'" + out.string() + "' 2>&1").c_str());
    const std::vector<uint8_t> text = std::filesystem::exists(out) ? ReadFile(out) : std::vector<uint8_t>{};
    return {status, std::string(text.begin(), text.end())};
}

// An 8-bit RGBA picture, row 0 at the top.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t *Pixel(uint32_t x, uint32_t y) const { return &rgba[4 * (size_t{y} * width + x)]; }
};

// The picture ImageMagick decodes from a file, turned the way the file's origin says; a failed
// decoding fails the test and gives a black picture of the expected size.
inline Picture ImageMagickPicture(const std::filesystem::path &file, uint32_t width, uint32_t height,
                                  const std::filesystem::path &scratch) {
    const std::filesystem::path raw = scratch / "decoded.rgba";
    std::filesystem::remove(raw);
    auto [status, text] =
        RunTool("convert '" + file.string() + "' -auto-orient -depth 8 'rgba:" + raw.string() + "'", scratch);
    EXPECT_EQ(status, 0) << text;
    Picture p{width, height, std::filesystem::exists(raw) ? ReadFile(raw) : std::vector<uint8_t>{}};
    EXPECT_EQ(p.rgba.size(), size_t{width} * height * 4) << file;
    if (p.rgba.size() != size_t{width} * height * 4) p.rgba.assign(size_t{width} * height * 4, 0);
    return p;
}

} // namespace testing_support
