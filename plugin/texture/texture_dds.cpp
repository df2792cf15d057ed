// Texture records to DDS files and new texture records from DDS files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "datafile/converters.h"
#include "datafile/datafile_state.h"
#include "formats/dds_format.h"
#include "formats/texture_format.h"
#include "platform/file.h"
#include "texture/dds_source.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

namespace tex = texture_format;

// The flags of the DDS files written: caps, height, width, pixel format and linear size; never a
// mip map count, whatever the record holds.
constexpr uint32_t kDdsFlags = dds_format::flags::kCaps | dds_format::flags::kHeight | dds_format::flags::kWidth |
                               dds_format::flags::kPixelFormat | dds_format::flags::kLinearSize;
static_assert(kDdsFlags == 0x00081007);

void PutTag(uint8_t *at, const char *tag) { std::memcpy(at, tag, 4); }

std::vector<uint8_t> DdsHeader(const TextureHeader &texture, DdsPixelFormat format, uint32_t linearSize) {
    namespace head = dds_format::head;
    std::vector<uint8_t> h(head::kSize, 0);
    PutTag(&h[head::kMagic], head::kMagicText);
    StoreU32(&h[head::kHeaderSize], head::kHeaderSizeValue);
    StoreU32(&h[head::kFlags], kDdsFlags);
    StoreU32(&h[head::kHeight], texture.height);
    StoreU32(&h[head::kWidth], texture.width);
    StoreU32(&h[head::kLinearSize], linearSize);
    StoreU32(&h[head::kMipMapCount], texture.mipcount);
    StoreU32(&h[head::kPixelFormatSize], head::kPixelFormatSizeValue);
    StoreU32(&h[head::kCaps], dds_format::caps::kTexture);
    if (format == DdsPixelFormat::Grey) {
        StoreU32(&h[head::kPixelFormatFlags], dds_format::pixel_format::kLuminance);
        StoreU32(&h[head::kRgbBitCount], 8);
        StoreU32(&h[head::kRedMask], 0xFF);
        return h;
    }
    StoreU32(&h[head::kPixelFormatFlags], dds_format::pixel_format::kFourCc);
    PutTag(&h[head::kFourCc], DdsFormatName(format).c_str());
    StoreU32(&h[head::kRgbBitCount], format == DdsPixelFormat::Dxt1 ? 16 : 32);
    PutTag(&h[head::kCaps3], "DDSX");
    StoreU32(&h[head::kCaps4], 0xFFFFFFFF);
    StoreU32(&h[head::kReserved2], 0xFFFFFFFF);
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
    if (std::memcmp(magic, dds_format::head::kMagicText, 4) != 0) {
        Log("Not a DDS source file.");
        return false;
    }

    FileReader data(CurrentDatafile.path);
    const std::optional<TextureHeader> head = ReadTextureHead(data, *item, ShortTexture::Log);
    if (!head) return false;
    const TextureHeader &old = *head;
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
    const uint64_t lead = uint64_t{item->namelength} + tex::kRecordLead;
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
    const uint64_t trailer = length - kTextureTrailerSize;
    // length - 13 - namelength: the size counts from the id, as if no extension block were there.
    result.U32At(datafile_format::record::kSize,
                 static_cast<uint32_t>(length - datafile_format::record::kOverhead - item->namelength));
    result.U32At(payload + tex::head::kWidth, width);
    result.U32At(payload + tex::head::kHeight, height);
    result.U32At(payload + tex::head::kMipCount, levels);
    result.U32At(payload + tex::head::kPixelBytes, static_cast<uint32_t>(pixelBytes));
    result.U32At(trailer + tex::trailer::kWidth, width);
    result.U32At(trailer + tex::trailer::kHeight, height);
    result.U32At(trailer + tex::trailer::kMipCount, levels);
    return true;
}

} // namespace irvane
