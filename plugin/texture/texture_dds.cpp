// Texture records to DDS files and new texture records from DDS files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/dds_format.h"
#include "formats/texture_format.h"
#include "platform/file.h"
#include "texture/dds_source.h"
#include "texture/output_keys.h"
#include "texture/texture.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

namespace tex = texture_format;

// The DDS files written have the documented head, as image tools write it, when the record's pixel
// data is its mip chain exactly: a mip map count with its flag and the mip-map and complex caps when
// there is more than one level, and the top level's size in the linear size (grey, being
// uncompressed, its row pitch instead). Other records (data short of or beyond the chain) keep the
// head of the earlier files, no count flag and every byte in the linear size, which this plug-in
// reads back byte for byte.
constexpr uint32_t kDdsFlags = dds_format::flags::kCaps | dds_format::flags::kHeight | dds_format::flags::kWidth |
                               dds_format::flags::kPixelFormat;
// These sums pin the flag and cap words at build time, so a changed constant stops the compile
// instead of silently altering the files written.
static_assert((kDdsFlags | dds_format::flags::kLinearSize) == 0x00081007);
static_assert((kDdsFlags | dds_format::flags::kLinearSize | dds_format::flags::kMipMapCount) == 0x000A1007);
static_assert((dds_format::caps::kTexture | dds_format::caps::kMipMap | dds_format::caps::kComplex) == 0x00401008);

void PutTag(uint8_t *at, const char *tag) { std::memcpy(at, tag, 4); }

// Builds the whole head in a zeroed buffer, so each field not stored below stays 0. An 8x8 DXT1
// texture of 4 levels has a chain of 32 + 8 + 8 + 8 = 56 bytes: with 56 present the size field is
// 32 and the mip count flag is set, while with 50 present the size field is 50 and the flag is
// left out.
std::vector<uint8_t> DdsHeader(const TextureHeader &texture, DdsPixelFormat format, uint64_t present) {
    namespace head = dds_format::head;
    // The count is tested first, so ChainBytes is asked only about chains the picture size allows.
    // A count of 0 always takes the other form of the head.
    const bool documented =
        texture.mipcount >= 1 && texture.mipcount <= FullChainLevels(texture.width, texture.height) &&
        present == ChainBytes(format, texture.width, texture.height, texture.mipcount);
    const bool chain = documented && texture.mipcount > 1;
    const bool grey = format == DdsPixelFormat::Grey;
    uint32_t sizeFlag = dds_format::flags::kLinearSize;
    uint64_t size = present;
    if (documented) {
        sizeFlag = grey ? dds_format::flags::kPitch : dds_format::flags::kLinearSize;
        size = grey ? uint64_t{texture.width} : LevelBytes(format, texture.width, texture.height);
    }
    std::vector<uint8_t> h(head::kSize, 0);
    PutTag(&h[head::kMagic], head::kMagicText);
    StoreU32(&h[head::kHeaderSize], head::kHeaderSizeValue);
    StoreU32(&h[head::kFlags], kDdsFlags | sizeFlag | (chain ? dds_format::flags::kMipMapCount : 0));
    StoreU32(&h[head::kHeight], texture.height);
    StoreU32(&h[head::kWidth], texture.width);
    // The field has 32 bits; a larger size is held at the maximum rather than wrapping round to a
    // small number.
    StoreU32(&h[head::kLinearSize], static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu)));
    // The count is stored in both forms of the head; only the flag and caps that announce it
    // depend on the chain.
    StoreU32(&h[head::kMipMapCount], texture.mipcount);
    StoreU32(&h[head::kCaps], dds_format::caps::kTexture |
                                  (chain ? dds_format::caps::kMipMap | dds_format::caps::kComplex : 0));
    StoreU32(&h[head::kPixelFormatSize], head::kPixelFormatSizeValue);
    // Grey has no four-character code: it is described as 8 bits of luminance under the mask 0xFF,
    // and returns before the tags that only the block formats carry.
    if (format == DdsPixelFormat::Grey) {
        StoreU32(&h[head::kPixelFormatFlags], dds_format::pixel_format::kLuminance);
        StoreU32(&h[head::kRgbBitCount], 8);
        StoreU32(&h[head::kRedMask], 0xFF);
        return h;
    }
    StoreU32(&h[head::kPixelFormatFlags], dds_format::pixel_format::kFourCc);
    // PutTag copies exactly four bytes, so the format name must supply that many. The temporary
    // string lives until the end of the statement, which is long enough for the copy.
    PutTag(&h[head::kFourCc], DdsFormatName(format).c_str());
    StoreU32(&h[head::kRgbBitCount], format == DdsPixelFormat::Dxt1 ? 16 : 32);
    PutTag(&h[head::kCaps3], "DDSX");
    StoreU32(&h[head::kCaps4], 0xFFFFFFFF);
    StoreU32(&h[head::kReserved2], 0xFFFFFFFF);
    return h;
}

// The last part of a path, as the log names the file.
std::string LastPart(const std::string &path) {
    // Without a separator find_last_of gives npos, and adding 1 wraps it to 0, so the whole path
    // is returned.
    return path.substr(path.find_last_of(vorlen::platform::kPathSeparators) + 1);
}

} // namespace

// Reads the texture head, writes a DDS head made from it, then copies the pixel bytes unchanged
// behind that. Every check that can refuse the record runs before the output is opened. The PNG is
// an extra step after the DDS file is complete, and its outcome then becomes the return value.
template <class Outputs>
bool ExtractTextureDds(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log,
                       AlsoWrite also) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return false;
    FileReader in(bytes);
    const std::string fileName = ItemOutputName(df, index) + ".dds";
    log.Line("+ Extracting " + fileName);
    // This leaves the reader at the first pixel byte, where CopyBytes starts below, so nothing may
    // move the reader in between.
    const std::optional<TextureHeader> head = ReadTextureHead(in, *item, ShortTexture::Log, log);
    if (!head) return false;
    const TextureHeader &texture = *head;
    LogMipCountCut(*item, texture, log);

    const DdsFormatChoice choice = ChooseDdsFormat(texture.formatcode, texture.kindcode);
    if (!choice.logLine.empty()) log.Line(choice.logLine);
    // A record cut short is still extracted: with 1000 bytes stated and 600 held, 600 are written
    // with a warning, and the DDS head is built from the 600.
    const uint64_t present = PixelBytesInRecord(*item, texture);
    if (present < texture.pixelbytes)
        log.Line("- The pixel data of " + item->name + " runs past the end of its record: " +
                 Decimal(static_cast<int64_t>(present)) + " of " + Decimal(texture.pixelbytes) + " bytes written.");

    auto &&out = outputs.Open(fileName);
    out.Write(DdsHeader(texture, choice.format, present));
    const uint64_t copied = CopyBytes(in, out, present);
    if (copied < present) {
        // The datafile got shorter since it was listed; the writer's temporary file goes away.
        log.Refuse(Refusal::Damaged, "The datafile ends inside the pixel data of " + item->name + ": " +
                                         Decimal(static_cast<int64_t>(copied)) + " of " +
                                         Decimal(static_cast<int64_t>(present)) + " bytes read; nothing written.");
        return false;
    }
    // Reached only when every expected byte was copied, and done before the PNG step uses the same
    // outputs.
    out.Close();
    if (!also.png) return true;
    // The same picture as a mesh of this run converts: written once under one owner key.
    const std::string key = DatafileItemKey(static_cast<int32_t>(index), "PNG");
    // A picture this run already wrote under the same key counts as success, so it is not
    // converted twice.
    if (RunWroteOutput(outputs, PngFileName(df, index), key)) return true;
    // The scope is a named local so that it lasts until the conversion in the return statement has
    // finished.
    OwnerScope<Outputs> owner(outputs, key);
    return ConvertTextureToPng(df, index, bytes, outputs, log, also.threads);
}

// The template's body is in this source file, so each output type used elsewhere needs its own
// instantiation here to link.
template bool ExtractTextureDds(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &, AlsoWrite);
template bool ExtractTextureDds(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &,
                                AlsoWrite);

// Checks the index before opening the DDS file, so a wrong index is reported without touching that
// file. The result is emptied first, so a refused call never leaves an earlier record in it.
bool ReplaceTextureFromDds(const binfile &df, size_t index, const ByteSource &bytes, const std::string &ddsPath,
                           MemoryWriter &result, Diagnostics &log) {
    result = MemoryWriter{};
    if (!ItemOf(df, index, log)) return false;
    const FileSource dds(ddsPath);
    return ReplaceTextureFromDdsSource(df, index, bytes, dds, LastPart(ddsPath), result, log);
}

// Checks the old record, then the DDS file, and only then lets LayTextureRecord build the new
// record in memory. The result stays empty on every false return and is emptied again before the
// throw, so a caller never sees half a record.
bool ReplaceTextureFromDdsSource(const binfile &df, size_t index, const ByteSource &bytes, const ByteSource &ddsBytes,
                                 const std::string &name, MemoryWriter &result, Diagnostics &log) {
    result = MemoryWriter{};
    const binentry *item = ItemOf(df, index, log);
    if (!item) return false;

    FileReader dds(ddsBytes);
    // Zeroed so that a file shorter than four bytes is compared against defined contents.
    uint8_t magic[4] = {};
    dds.Read(magic, 4);
    if (std::memcmp(magic, dds_format::head::kMagicText, 4) != 0) {
        log.Line("Not a DDS source file.");
        log.Refused(Refusal::Other, "Not a DDS source file.");
        return false;
    }

    FileReader data(bytes);
    const std::optional<TextureHeader> head = ReadTextureHead(data, *item, ShortTexture::Log, log);
    if (!head) return false;
    const TextureHeader &old = *head;
    log.Line("Old texture: " + TextureLine(old.width, old.height, old.mipcount, FormatName(old.formatcode)));
    // Worked in 64 bits, as a stated size near 4 GiB would overflow 32. With the payload at 1000
    // and 4096 pixel bytes, the pixels start at 1075, the trailer at 5171, and the record must
    // reach 5231. Extraction accepts a shorter record, but here the old trailer is copied into the
    // new one and has to be there.
    const int64_t trailerAt = PixelDataOffset(*item) + int64_t{old.pixelbytes};
    if (trailerAt + kTextureTrailerSize > item->end) {
        log.Refuse(Refusal::Damaged,
                   "The texture " + item->name + " ends before its pixel data and trailer; it is left as it is.");
        return false;
    }

    const DdsSource source = ReadDdsSource(dds);
    if (!source.headerComplete) {
        log.Line("! The DDS file is too short to hold its header.");
        return false;
    }
    const uint32_t width = source.width, height = source.height, levels = source.levels;
    log.Line("New texture: " + TextureLine(width, height, levels, source.formatName));
    // The format code stays in the record, so the pixel data must be of the format it names.
    const DdsPixelFormat wanted = ChooseDdsFormat(old.formatcode, old.kindcode).format;
    if (source.format != wanted) {
        log.Refuse(Refusal::PixelFormat, name + " is " + source.formatName + ", the texture is " +
                                             DdsFormatName(wanted) + "; nothing written.");
        return false;
    }
    if (!source.flat) {
        log.Refuse(Refusal::PixelFormat,
                   name + " holds a cube map, a volume or an array of textures; nothing written.");
        return false;
    }
    if (width == 0 || height == 0) {
        log.Refuse(Refusal::PixelFormat,
                   name + " is " + Decimal(width) + "x" + Decimal(height) + " pixels; nothing written.");
        return false;
    }
    // The full chain follows the longer side: 256x64 allows 9 levels (256 down to 1), so a header
    // stating 10 is refused.
    if (levels > FullChainLevels(width, height)) {
        log.Refuse(Refusal::Damaged, name + " states " + Decimal(levels) + " mip levels, more than the " +
                                         Decimal(FullChainLevels(width, height)) + " of a " + Decimal(width) + "x" +
                                         Decimal(height) + " picture; nothing written.");
        return false;
    }
    const uint64_t pixelBytes = source.pixelBytes;
    // Tested before LayTextureRecord, which allocates the record by this size and stores it in a
    // 32-bit field.
    if (pixelBytes > kMostPixelBytes) {
        log.Line("! The DDS file's pixel data is too large for a datafile.");
        return false;
    }
    // The comparison keeps the unsigned subtraction from wrapping when the pixels would start past
    // the end of the file. A start of 128 in a 1000-byte file gives 872; in a 100-byte file it
    // gives 0. Bytes beyond those needed are accepted and ignored.
    const uint64_t held = source.pixelsAt < dds.Size() ? dds.Size() - source.pixelsAt : 0;
    if (held < pixelBytes) {
        log.Refuse(Refusal::Damaged, name + " holds " + Decimal(static_cast<int64_t>(held)) + " of the " +
                                         Decimal(static_cast<int64_t>(pixelBytes)) +
                                         " bytes of pixel data its header states; nothing written.");
        return false;
    }

    // The callback below reads from this position. LayTextureRecord moves only the datafile's
    // reader, so the two do not disturb each other.
    dds.Seek(source.pixelsAt);
    const bool read = LayTextureRecord(*item, data, trailerAt, {width, height, levels}, pixelBytes, result,
                                       [&](uint8_t *pixels) { dds.Read(pixels, static_cast<size_t>(pixelBytes)); });
    // The first test covers the datafile, the second the DDS file, whose reads happen inside the
    // callback.
    if (!read || dds.Overran()) { // either file changed while it was read
        result = MemoryWriter{};
        throw IoError("A file changed while the texture was rebuilt");
    }
    return true;
}

// Copies the old record up to its pixels, lets fillPixels write the new ones, copies the old
// trailer behind them and then patches the fields that depend on size. All else, the format code
// included, stays as it was. fillPixels must write exactly pixelBytes bytes. On false the result
// holds a partial record, which the caller must discard.
bool LayTextureRecord(const binentry &item, FileReader &data, int64_t trailerAt, const NewTextureSize &size,
                      uint64_t pixelBytes, MemoryWriter &result, const std::function<void(uint8_t *)> &fillPixels) {
    std::vector<uint8_t> &record = result.Bytes();
    const uint64_t lead = uint64_t{item.namelength} + tex::kRecordLead;
    record.resize(static_cast<size_t>(lead + pixelBytes + kTextureTrailerSize));
    data.Seek(static_cast<uint64_t>(item.offset));
    data.Read(record.data(), static_cast<size_t>(lead));
    fillPixels(record.data() + lead);
    data.Seek(static_cast<uint64_t>(trailerAt));
    data.Read(record.data() + lead + pixelBytes, kTextureTrailerSize);
    // One test after both reads covers the lead and the trailer, and comes before any field is
    // patched.
    if (data.Overran()) return false;

    const uint64_t length = record.size();
    // The lead ends with the texture head, so stepping back 75 bytes from the pixels gives the
    // start of the payload.
    const uint64_t payload = lead - kTextureHeaderSize;
    const uint64_t trailer = length - kTextureTrailerSize;
    // length - 13 - namelength: the size counts from the id, as if no extension block were there.
    result.U32At(datafile_format::record::kSize,
                 static_cast<uint32_t>(length - datafile_format::record::kOverhead - item.namelength));
    // Width, height and mip count are held in both head and trailer, and both copies must be
    // changed together.
    result.U32At(payload + tex::head::kWidth, size.width);
    result.U32At(payload + tex::head::kHeight, size.height);
    result.U32At(payload + tex::head::kMipCount, size.levels);
    // The cast relies on the caller having bounded pixelBytes; both replacement paths compare it
    // with kMostPixelBytes first.
    result.U32At(payload + tex::head::kPixelBytes, static_cast<uint32_t>(pixelBytes));
    result.U32At(trailer + tex::trailer::kWidth, size.width);
    result.U32At(trailer + tex::trailer::kHeight, size.height);
    result.U32At(trailer + tex::trailer::kMipCount, size.levels);
    return true;
}

// Used for the old and the new texture alike, so the log shows both in one form, such as 256x64 (9
// mips) and the format name.
std::string TextureLine(uint32_t width, uint32_t height, uint32_t mips, const std::string &format) {
    return Decimal(width) + "x" + Decimal(height) + " (" + Decimal(mips) + " mips) " + format;
}

} // namespace irvane
