// A preview's pictures over memory, without the session: each takes off its budget what it
// holds, its row buffers with it, and one that does not fit takes nothing and says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine_datafile.h"
#include "texture/texture.h"
#include "texture_mesh_scene.h"

namespace {

using texture_mesh_scene::Bytes;
using texture_mesh_scene::Texture;

uint64_t Holds(const irvane::binfile &df, const Bytes &bytes, size_t index) {
    const auto &item = df.items[index];
    const irvane::TextureHeader head =
        irvane::ParseTextureHeader(bytes.data() + static_cast<size_t>(irvane::PayloadOffset(item)));
    return irvane::PlanRgbaBytes(irvane::PlanTopLevel(item, head));
}

} // namespace

TEST(PreviewBudget, EachPictureTakesWhatItHoldsAndOneThatDoesNotFitTakesNothing) {
    const Bytes bytes = fixtures::DatafileBytes(fixtures::HeadRecord(), {Texture("Square", 1, 8, 8, 1, 32, 1),
                                                                         Texture("Row", 2, 1024, 1, 1, 2048, 2),
                                                                         Texture("Grey", 3, 4, 2, 7, 8, 3, 3)});
    irvane::binfile df;
    engine_datafile::List(bytes, "Budget.data", df);
    const irvane::MemorySource source(bytes);
    irvane::CollectingDiagnostics log;

    // A picture one row high pays for the strip of four rows and the blocks its width needs.
    EXPECT_GT(Holds(df, bytes, 1), 4 * irvane::RgbaBytes(1024, 1));
    uint64_t budget = Holds(df, bytes, 0) + Holds(df, bytes, 1) - 1;
    const auto square = irvane::PreviewLevelRgba(df, 0, source, 0, budget, log);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->image.pixels.size(), 8u * 8 * 4);
    EXPECT_EQ(budget, Holds(df, bytes, 1) - 1);
    EXPECT_FALSE(irvane::PreviewLevelRgba(df, 1, source, 0, budget, log));
    EXPECT_EQ(budget, Holds(df, bytes, 1) - 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "! The texture Row (1024x1) would take " + std::to_string(Holds(df, bytes, 1)) +
                                    " bytes of pixels, and this preview may hold only " + std::to_string(budget) +
                                    " more.");
    // Grey pixels widened to opaque grey, the format code given with the picture.
    uint64_t plenty = 1 << 20;
    const auto grey = irvane::PreviewLevelRgba(df, 2, source, 0, plenty, log);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->formatcode, 7u);
    EXPECT_EQ(grey->mipLevels, 1u);
    EXPECT_EQ(grey->image.pixels.size(), 4u * 2 * 4);
    EXPECT_EQ(grey->image.pixels[3], 0xFF);
}
