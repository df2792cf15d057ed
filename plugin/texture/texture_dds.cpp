// Texture records to DDS files and new texture records from DDS files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "datafile/converters.h"
#include "datafile/datafile_state.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

constexpr size_t kDdsHeaderSize = 128;
constexpr uint32_t kDdsFlags = 0x00081007; // caps, height, width, pixel format, linear size
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kFourCcFlag = 4;
constexpr uint32_t kLuminanceFlag = 0x20000;
// The extended header that follows the legacy one when the four-character code is "DX10".
constexpr uint64_t kDx10HeaderSize = 20;
// A rebuilt datafile must stay below 2 GiB, where record positions are signed 32-bit values.
constexpr uint64_t kMostPixelBytes = 0x7FFFFFFF;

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

// The four-character code as text, up to its first zero byte.
std::string FourCcText(const uint8_t *code) {
    std::string text(reinterpret_cast<const char *>(code), 4);
    return text.substr(0, text.find('\0'));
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
    uint8_t ddsHeader[kDdsHeaderSize] = {};
    dds.Read(ddsHeader, 4);
    if (std::memcmp(ddsHeader, "DDS ", 4) != 0) {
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

    dds.Seek(0);
    dds.Read(ddsHeader, kDdsHeaderSize);
    if (dds.Overran()) {
        Log("! The DDS file is too short to hold its header.");
        return false;
    }
    const uint32_t headerSize = LoadU32(ddsHeader + 4), height = LoadU32(ddsHeader + 12),
                   width = LoadU32(ddsHeader + 16), linearSize = LoadU32(ddsHeader + 20),
                   mipcount = LoadU32(ddsHeader + 28);
    const std::string fourCc = FourCcText(ddsHeader + 84);
    Log("New texture: " + TextureLine(width, height, mipcount, fourCc));
    uint64_t pixelsAt = uint64_t{headerSize} + 4;
    if (std::memcmp(ddsHeader + 84, "DX10", 4) == 0) pixelsAt += kDx10HeaderSize;
    if (linearSize > kMostPixelBytes) {
        Log("! The DDS file's pixel data is too large for a datafile.");
        return false;
    }
    if (pixelsAt > dds.Size() || dds.Size() - pixelsAt < linearSize) {
        Log("! The DDS file holds fewer pixel bytes than its header states.");
        return false;
    }

    std::vector<uint8_t> &bytes = result.Bytes();
    const uint64_t lead = uint64_t{item->namelength} + kPayloadLead + kTextureHeaderSize;
    bytes.resize(static_cast<size_t>(lead + linearSize + kTextureTrailerSize));
    data.Seek(static_cast<uint64_t>(item->offset));
    data.Read(bytes.data(), static_cast<size_t>(lead));
    dds.Seek(pixelsAt);
    dds.Read(bytes.data() + lead, linearSize);
    data.Seek(static_cast<uint64_t>(trailerAt));
    data.Read(bytes.data() + lead + linearSize, kTextureTrailerSize);
    if (dds.Overran() || data.Overran()) { // either file changed while it was read
        result = MemoryWriter{};
        throw IoError("A file changed while the texture was rebuilt");
    }

    const uint64_t length = bytes.size();
    const uint64_t payload = lead - kTextureHeaderSize;
    result.U32At(4, static_cast<uint32_t>(length - 13 - item->namelength));
    result.U32At(payload, width);
    result.U32At(payload + 4, height);
    result.U32At(payload + 24, mipcount);
    result.U32At(payload + kPixelBytesAt, linearSize);
    result.U32At(length - 52, width);
    result.U32At(length - 48, height);
    result.U32At(length - 40, mipcount);
    return true;
}

} // namespace irvane
