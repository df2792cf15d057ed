// Replaces a texture from arbitrary PNG or TGA bytes, in memory through the engine: the first byte
// chooses the reader and the texture's format, the rest is the picture file. A picture taken must
// be the texture's size, and the rebuilt record must hold exactly the texture's mip chain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/engine/engine_datafile.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "texture/dds_source.h"
#include "texture/picture_read.h"
#include "texture/texture.h"
#include "texture_builder.h"

namespace {

constexpr uint32_t kSide = 8;
constexpr uint32_t kLevels = 4;

struct Texture {
    uint32_t formatcode, kindcode;
    irvane::DdsPixelFormat format;
};
constexpr Texture kTextures[] = {{1, 0, irvane::DdsPixelFormat::Dxt1},
                                 {4, 0, irvane::DdsPixelFormat::Dxt3},
                                 {5, 0, irvane::DdsPixelFormat::Dxt5},
                                 {7, 3, irvane::DdsPixelFormat::Grey}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool tga = data[0] & 1;
    const Texture &texture = kTextures[(data[0] >> 1) & 3];
    const std::vector<uint8_t> file(data + 1, data + size);

    // The reader alone: a picture is the size asked for, whole.
    std::string why;
    const irvane::PictureLimits limits{kSide, kSide, kSide * kSide * 4};
    const auto picture =
        irvane::ReadPicture(tga ? irvane::PictureKind::Tga : irvane::PictureKind::Png, file, limits, &why);
    if (picture && (picture->width != kSide || picture->height != kSide || picture->rgba.size() != kSide * kSide * 4))
        std::abort();
    if (!picture && why.empty()) std::abort();

    // The replacement: the texture's record with the chain of its own format and size.
    fixtures::TextureSpec spec;
    spec.width = spec.height = kSide;
    spec.mipcount = kLevels;
    spec.formatcode = texture.formatcode;
    spec.kindcode = texture.kindcode;
    spec.pixels = std::vector<uint8_t>(24, 0x11);
    const fixtures::DataRecord record = fixtures::TextureRecord("Tex", spec);
    const std::vector<uint8_t> original = fixtures::DatafileBytes(fixtures::HeadRecord(), {record});
    irvane::binfile df;
    engine_datafile::List(original, "Rock.data", df);
    if (df.items.size() != 1) std::abort();
    const irvane::MemorySource source(original), pictureSource(file);
    irvane::SilentDiagnostics quiet;
    irvane::MemoryWriter rebuilt;
    const bool done =
        irvane::ReplaceTextureFromPictureSource(df, 0, source, pictureSource, "new", tga, rebuilt, quiet, 1);
    if (done != picture.has_value()) std::abort();
    const uint64_t oldLength = static_cast<uint64_t>(df.items[0].end - df.items[0].offset);
    if (done && rebuilt.Bytes().size() !=
                    oldLength - spec.pixels.size() + irvane::ChainBytes(texture.format, kSide, kSide, kLevels))
        std::abort();
    if (!done && !rebuilt.Bytes().empty()) std::abort();
    return 0;
}
