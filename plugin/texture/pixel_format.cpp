/*
 * Translates the numeric codes of a texture record into pixel formats and their names.
 * PixelFormatOfCode is the table the others build on; ChooseDdsFormat also weighs the kind code,
 * while TgaPixelFormat and FormatName do not, so one record can get different formats for DDS and
 * TGA.
 */
#include "texture/pixel_format.h"

#include "datafile/binfile.h"
#include "formats/texture_format.h"

namespace irvane {

namespace code = texture_format::format_code;
namespace kind = texture_format::kind_code;

std::optional<DdsPixelFormat> PixelFormatOfCode(uint32_t formatcode) {
    switch (formatcode) {
    case code::kDxt1:
    case code::kDxt1b:
    case code::kDxt1c: return DdsPixelFormat::Dxt1;
    case code::kDxt3: return DdsPixelFormat::Dxt3;
    case code::kDxt5: return DdsPixelFormat::Dxt5;
    case code::kGrey: return DdsPixelFormat::Grey;
    default: return std::nullopt;
    }
}

DdsFormatChoice ChooseDdsFormat(uint32_t formatcode, uint32_t kindcode) {
    if (kindcode >= kind::kFirstUnknown)
        return {DdsPixelFormat::Dxt5, "Unknown filetype1 " + Decimal(kindcode) + ", assuming DXT5."};
    // This kind overrules the table without a log line: kDxt1 gives DXT5 here, and only kDxt1b
    // stays DXT1.
    if (kindcode == kind::kDxt5Mostly)
        return {formatcode == code::kDxt1b ? DdsPixelFormat::Dxt1 : DdsPixelFormat::Dxt5, ""};
    const std::optional<DdsPixelFormat> named = PixelFormatOfCode(formatcode);
    // Grey under another kind falls through to the DXT1 fallback and is logged like an unknown
    // code.
    if (named && (*named != DdsPixelFormat::Grey || kindcode == kind::kGreyAllowed)) return {*named, ""};
    const DdsPixelFormat fallback = kindcode == kind::kGreyAllowed ? DdsPixelFormat::Dxt3 : DdsPixelFormat::Dxt1;
    return {fallback, "Unknown filetype2 " + Decimal(formatcode) + ", assuming " + DdsFormatName(fallback) + "."};
}

DdsPixelFormat TgaPixelFormat(uint32_t formatcode) {
    // An unknown code gives DXT5 here but DXT1 or DXT3 in ChooseDdsFormat.
    return PixelFormatOfCode(formatcode).value_or(DdsPixelFormat::Dxt5);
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
    const std::optional<DdsPixelFormat> format = PixelFormatOfCode(formatcode);
    return format ? DdsFormatName(*format) : "UNKNOWN";
}

} // namespace irvane
