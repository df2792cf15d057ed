// PNG files encoded in memory from RGBA pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace irvane {

// The largest picture EncodePng takes: the encoder counts its bytes, one filter byte a row
// included, in a signed 32-bit integer.
bool PngEncodable(uint32_t width, uint32_t height);

// `rgba` holds width * height pixels of R, G, B, A, rows from the top. Empty when the picture is
// empty, not PngEncodable or the encoder fails.
std::vector<uint8_t> EncodePng(const uint8_t *rgba, uint32_t width, uint32_t height);

} // namespace irvane
