// Texture records to DDS files and new texture records from DDS files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "datafile/converters.h"
#include "datafile/datafile_state.h"
#include "platform/file.h"
#include "texture/dds_source.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

constexpr size_t kDdsHeaderSize = 128;
constexpr uint32_t kDdsFlags = 0x00081007; // caps, height, width, pixel format, linear size
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kFourCcFlag = 4;
constexpr uint32_t kLuminanceFlag = 0x20000;

void PutTag(uint8_t *at, const char *tag) { std::memcpy(at, tag, 4); }

std::vector<uint8_t> DdsHeader(const TextureHeader &texture, DdsPixelFormat format, uint32_t linearSize) {
    std::vector<uint8_t> h(kDdsHeaderSize, 0);
    PutTag(&h[0], "DDS ");
    StoreU32(&h[4], 124);
    StoreU32(&h[8], kDdsFlags);
    StoreU32(&h[12], texture.height);
    StoreU32(&h[16], texture.width);
    StoreU32(&h[20], linearSize);
    StoreU32(&h[28], texture.mipcount);
    StoreU32(&h[76], 32);
    if (format == DdsPixelFormat::Grey) {
        StoreU32(&h[80], kLuminanceFlag);
        StoreU32(&h[88], 8);
        StoreU32(&h[92], 0xFF);
        StoreU32(&h[108], kCapsTexture);
        return h;
    }
    StoreU32(&h[80], kFourCcFlag);
    PutTag(&h[84], format == DdsPixelFormat::Dxt1 ? "DXT1" : format == DdsPixelFormat::Dxt3 ? "DXT3" : "DXT5");
    StoreU32(&h[88], format == DdsPixelFormat::Dxt1 ? 16 : 32);
    StoreU32(&h[108], kCapsTexture);
    PutTag(&h[116], "DDSX");
    StoreU32(&h[120], 0xFFFFFFFF);
    StoreU32(&h[124], 0xFFFFFFFF);
    return h;
}

std::string TextureLine(uint32_t width, uint32_t height, uint32_t mips, const std::string &format) {
    return Decimal(width) + "x" + Decimal(height) + " (" + Decimal(mips) + " mips) " + format;
}

// The last part of a path, as the log names the file.
std::string FileNameOf(const std::string &path) {
    return path.substr(path.find_last_of(vorlen::platform::kPathSeparators) + 1);
}

} // namespace

bool ExtractTextureDds(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    DatafileStreamScope stream(CurrentDatafile.path);
    const std::string fileName = OutputName(*item, static_cast<size_t>(index)) + ".dds";
    Log("+ Extracting " + fileName);
    TextureHeader texture;
    if (!ReadTextureHeader(*item, texture)) return false;

    const DdsFormatChoice choice = ChooseDdsFormat(texture.formatcode, texture.kindcode);
    if (!choice.logLine.empty()) Log(choice.logLine);
    const uint64_t present = PixelBytesInRecord(*item, texture);
    if (present < texture.pixelbytes)
        Log("- The pixel data of " + item->name + " runs past the end of its record: " +
            Decimal(static_cast<int64_t>(present)) + " of " + Decimal(texture.pixelbytes) + " bytes written.");

    FileWriter out(fileName);
    out.Write(DdsHeader(texture, choice.format, static_cast<uint32_t>(present)));
    const uint64_t copied = CopyBytes(*DatafileStream, out, present);
    if (copied < present) {
        // The datafile got shorter since it was listed; the writer's temporary file goes away.
        Log("! The datafile ends inside the pixel data of " + item->name + ": " +
            Decimal(static_cast<int64_t>(copied)) + " of " + Decimal(static_cast<int64_t>(present)) +
            " bytes read; nothing written.");
        return false;
    }
    out.Close();
    return true;
}

bool ReplaceTextureFromDds(const std::string &ddsPath, MemoryWriter &result, int32_t index) {
    result = MemoryWriter{};
    const binentry *item = ItemAt(index);
    if (!item) return false;

    FileReader dds(ddsPath);
    uint8_t magic[4] = {};
    dds.Read(magic, 4);
    if (std::memcmp(magic, "DDS ", 4) != 0) {
        Log("Not a DDS source file.");
        return false;
    }

    FileReader data(CurrentDatafile.path);
    if (item->end - PayloadOffset(*item) < kTextureHeaderSize) {
        Log("! The texture " + item->name + " is too short to hold its header.");
        return false;
    }
    uint8_t head[kTextureHeaderSize];
    data.Seek(static_cast<uint64_t>(PayloadOffset(*item)));
    data.Read(head, sizeof head);
    const TextureHeader old = ParseTextureHeader(head);
    Log("Old texture: " + TextureLine(old.width, old.height, old.mipcount, FormatName(old.formatcode)));
    const int64_t trailerAt = PixelDataOffset(*item) + int64_t{old.pixelbytes};
    if (trailerAt + kTextureTrailerSize > item->end) {
        Log("! The texture " + item->name + " ends before its pixel data and trailer; it is left as it is.");
        return false;
    }

    const DdsSource source = ReadDdsSource(dds);
    if (!source.headerComplete) {
        Log("! The DDS file is too short to hold its header.");
        return false;
    }
    const uint32_t width = source.width, height = source.height, levels = source.levels;
    Log("New texture: " + TextureLine(width, height, levels, source.formatName));
    const std::string name = FileNameOf(ddsPath);
    // The format code stays in the record, so the pixel data must be of the format it names.
    const DdsPixelFormat wanted = ChooseDdsFormat(old.formatcode, old.kindcode).format;
    if (source.format != wanted) {
        Log("! " + name + " is " + source.formatName + ", the texture is " + DdsFormatName(wanted) +
            "; nothing written.");
        return false;
    }
    if (!source.flat) {
        Log("! " + name + " holds a cube map, a volume or an array of textures; nothing written.");
        return false;
    }
    if (width == 0 || height == 0) {
        Log("! " + name + " is " + Decimal(width) + "x" + Decimal(height) + " pixels; nothing written.");
        return false;
    }
    if (levels > FullChainLevels(width, height)) {
        Log("! " + name + " states " + Decimal(levels) + " mip levels, more than the " +
            Decimal(FullChainLevels(width, height)) + " of a " + Decimal(width) + "x" + Decimal(height) +
            " picture; nothing written.");
        return false;
    }
    const uint64_t pixelBytes = source.pixelBytes;
    if (pixelBytes > kMostPixelBytes) {
        Log("! The DDS file's pixel data is too large for a datafile.");
        return false;
    }
    const uint64_t held = source.pixelsAt < dds.Size() ? dds.Size() - source.pixelsAt : 0;
    if (held < pixelBytes) {
        Log("! " + name + " holds " + Decimal(static_cast<int64_t>(held)) + " of the " +
            Decimal(static_cast<int64_t>(pixelBytes)) + " bytes of pixel data its header states; nothing written.");
        return false;
    }

    std::vector<uint8_t> &bytes = result.Bytes();
    const uint64_t lead = uint64_t{item->namelength} + kPayloadLead + kTextureHeaderSize;
    bytes.resize(static_cast<size_t>(lead + pixelBytes + kTextureTrailerSize));
    data.Seek(static_cast<uint64_t>(item->offset));
    data.Read(bytes.data(), static_cast<size_t>(lead));
    dds.Seek(source.pixelsAt);
    dds.Read(bytes.data() + lead, static_cast<size_t>(pixelBytes));
    data.Seek(static_cast<uint64_t>(trailerAt));
    data.Read(bytes.data() + lead + pixelBytes, kTextureTrailerSize);
    if (dds.Overran() || data.Overran()) { // either file changed while it was read
        result = MemoryWriter{};
        throw IoError("A file changed while the texture was rebuilt");
    }

    const uint64_t length = bytes.size();
    const uint64_t payload = lead - kTextureHeaderSize;
    result.U32At(4, static_cast<uint32_t>(length - 13 - item->namelength));
    result.U32At(payload, width);
    result.U32At(payload + 4, height);
    result.U32At(payload + 24, levels);
    result.U32At(payload + kPixelBytesAt, static_cast<uint32_t>(pixelBytes));
    result.U32At(length - 52, width);
    result.U32At(length - 48, height);
    result.U32At(length - 40, levels);
    return true;
}

} // namespace irvane
