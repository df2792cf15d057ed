#include "texture/texture_header.h"

#include <algorithm>

#include "core/state.h"

namespace irvane {

TextureHeader ParseTextureHeader(const uint8_t *bytes) {
    TextureHeader header;
    header.width = LoadU32(bytes);
    header.height = LoadU32(bytes + 4);
    header.formatcode = LoadU32(bytes + 12);
    header.mipcount = LoadU32(bytes + 24);
    header.kindcode = LoadU32(bytes + 56);
    header.pixelbytes = LoadU32(bytes + kPixelBytesAt);
    return header;
}

bool ReadTextureHeader(const binentry &item, TextureHeader &header) {
    if (item.end - PayloadOffset(item) < kTextureHeaderSize) {
        Log("! The texture " + item.name + " is too short to hold its header.");
        return false;
    }
    uint8_t bytes[kTextureHeaderSize];
    DatafileStream->Seek(static_cast<uint64_t>(PayloadOffset(item)));
    DatafileStream->Read(bytes, sizeof bytes);
    header = ParseTextureHeader(bytes);
    return true;
}

uint64_t PixelBytesInRecord(const binentry &item, const TextureHeader &header) {
    const int64_t present = item.end - PixelDataOffset(item);
    return std::min<uint64_t>(header.pixelbytes, static_cast<uint64_t>(std::max<int64_t>(present, 0)));
}

DdsFormatChoice ChooseDdsFormat(uint32_t formatcode, uint32_t kindcode) {
    const auto unknownFormat = [&](DdsPixelFormat format, const char *name) {
        return DdsFormatChoice{format, "Unknown filetype2 " + Decimal(formatcode) + ", assuming " + name + "."};
    };
    if (kindcode >= 5) return {DdsPixelFormat::Dxt5, "Unknown filetype1 " + Decimal(kindcode) + ", assuming DXT5."};
    if (kindcode == 4) return {formatcode == 2 ? DdsPixelFormat::Dxt1 : DdsPixelFormat::Dxt5, ""};
    switch (formatcode) {
    case 1:
    case 2:
    case 3: return {DdsPixelFormat::Dxt1, ""};
    case 4: return {DdsPixelFormat::Dxt3, ""};
    case 5: return {DdsPixelFormat::Dxt5, ""};
    case 7:
        if (kindcode == 3) return {DdsPixelFormat::Grey, ""};
        break;
    default: break;
    }
    return kindcode == 3 ? unknownFormat(DdsPixelFormat::Dxt3, "DXT3") : unknownFormat(DdsPixelFormat::Dxt1, "DXT1");
}

std::string DdsFormatName(DdsPixelFormat format) {
    switch (format) {
    case DdsPixelFormat::Dxt1: return "DXT1";
    case DdsPixelFormat::Dxt3: return "DXT3";
    case DdsPixelFormat::Dxt5: return "DXT5";
    case DdsPixelFormat::Grey: break;
    }
    return "GREY";
}

std::string FormatName(uint32_t formatcode) {
    switch (formatcode) {
    case 1:
    case 2:
    case 3: return "DXT1";
    case 4: return "DXT3";
    case 5: return "DXT5";
    case 7: return "GREY";
    default: return "UNKNOWN";
    }
}

} // namespace irvane
