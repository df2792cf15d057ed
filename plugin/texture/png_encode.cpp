// The PNG encoder of stb_image_write, compiled here alone (without warnings: its code is not
// ours) and without its file functions: the caller's writer writes the file, under a temporary
// name.
#include "texture/png_encode.h"

#include <limits>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb/stb_image_write.h"

namespace irvane {
namespace {

void Append(void *context, void *data, int size) {
    auto &out = *static_cast<std::vector<uint8_t> *>(context);
    const auto *bytes = static_cast<const uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

} // namespace

bool PngEncodable(uint32_t width, uint32_t height) {
    constexpr uint64_t kMost = std::numeric_limits<int>::max();
    return width != 0 && height != 0 && (uint64_t{width} * 4 + 1) * height <= kMost;
}

std::vector<uint8_t> EncodePng(const uint8_t *rgba, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    if (!PngEncodable(width, height)) return out;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (stbi_write_png_to_func(&Append, &out, w, h, 4, rgba, w * 4) == 0) out.clear();
    return out;
}

} // namespace irvane
