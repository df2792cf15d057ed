// A texture level decoded for a preview: its head checked, its picture held to a budget; the
// budget of an export's or a preview's pictures.
#include <algorithm>
#include <charconv>
#include <string>

#include "texture/dxt.h"
#include "texture/texture.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

constexpr uint64_t kNoFit = UINT64_MAX;
constexpr uint64_t kPictureBudgetFloor = uint64_t{256} << 20;
constexpr uint64_t kPictureBudgetFactor = 64;

uint64_t Sum(uint64_t a, uint64_t b) { return a > kNoFit - b ? kNoFit : a + b; }

// Unsigned decimal text, which Decimal cannot show past 2^63.
std::string Count(uint64_t value) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

} // namespace

uint64_t PictureBudget(uint64_t datafileSize) {
    return datafileSize > kPictureBudgetFloor / kPictureBudgetFactor ? datafileSize * kPictureBudgetFactor
                                                                     : kPictureBudgetFloor;
}

uint64_t PlanRgbaBytes(const LevelPlan &plan) {
    const uint64_t picture = RgbaBytes(plan.width, plan.height);
    // A strip of four decoded rows and the blocks of one row, or a chunk of grey rows: all of
    // them grow with the width alone, so a picture one row high still pays for them.
    const uint64_t greyChunk = std::max<uint64_t>(plan.width, std::min<uint64_t>(picture / 4, uint64_t{1} << 20));
    const uint64_t strip = plan.format == DdsPixelFormat::Grey
                               ? greyChunk
                               : 16 * uint64_t{plan.width} + DxtBlockRowSize(DxtOf(plan.format), plan.width);
    return Sum(picture, strip);
}

std::optional<LevelPicture> PreviewLevelRgba(const binfile &df, size_t index, const ByteSource &bytes, uint32_t level,
                                             uint64_t &budget, Diagnostics &log) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return std::nullopt;
    FileReader in(bytes);
    const std::optional<TextureHeader> head = ReadTextureHead(in, *item, ShortTexture::Log, log);
    if (!head || !HasPicture(*item, *head, log)) return std::nullopt;
    LogMipCountCut(*item, *head, log);
    if (level > 0 && level >= head->mipcount) {
        log.Line("! The texture " + item->name + " has no mip level " + Decimal(level) + ": it has " +
                 Decimal(head->mipcount) + ".");
        return std::nullopt;
    }
    if (!PixelFormatOfCode(head->formatcode))
        log.Line("! Unknown filetype " + Decimal(head->formatcode) + ", assuming DXT5.");
    // The top level's plan saturates, which the budget refuses; a lower one may not fit at all.
    const std::optional<LevelPlan> planned = level == 0 ? PlanTopLevel(*item, *head) : PlanLevel(*item, *head, level);
    if (!planned) {
        log.Line("! Mip level " + Decimal(level) + " of " + item->name + " lies past what 64 bits count.");
        return std::nullopt;
    }
    const LevelPlan &plan = *planned;
    const uint64_t need = PlanRgbaBytes(plan);
    if (need > budget) {
        log.Line("! The texture " + item->name + " (" + Decimal(plan.width) + "x" + Decimal(plan.height) +
                 (level ? " at mip level " + Decimal(level) : std::string()) + ") would take " + Count(need) +
                 " bytes of pixels, and this preview may hold only " + Count(budget) + " more.");
        return std::nullopt;
    }
    if (plan.presentBytes < plan.levelBytes)
        log.Line("- The pixel data of " + item->name + " holds " + Count(plan.presentBytes) + " of the " +
                 Count(plan.levelBytes) + " bytes of mip level " + Decimal(level) + "; the rest is shown blank.");
    LevelPicture picture;
    picture.image = DecodePlanRgba(plan, in, ColourExpansion::Replicated);
    picture.mipLevels = head->mipcount;
    picture.formatcode = head->formatcode;
    budget -= need;
    return picture;
}

TextureLevelPreview PreviewTexture(const binfile &df, size_t index, const ByteSource &bytes, uint32_t level,
                                   Diagnostics &log) {
    TextureLevelPreview preview;
    if (index < df.items.size()) {
        FileReader in(bytes);
        const auto head = ReadTextureHead(in, df.items[index], ShortTexture::Quiet, log);
        if (head && level > 0 && level >= head->mipcount) {
            preview.badCall = "No mip level " + std::to_string(level) + " in " + df.items[index].name + ", which has " +
                              std::to_string(head->mipcount) + ".";
            return preview;
        }
    }
    uint64_t budget = PictureBudget(bytes.Size());
    preview.picture = PreviewLevelRgba(df, index, bytes, level, budget, log);
    return preview;
}

} // namespace irvane
