// The chain from a mesh's material item to its textures.
#include <optional>
#include <string>

#include "formats/mesh_format.h"
#include "mesh/mesh.h"

namespace irvane {
namespace {

namespace chain = mesh_format::chain;

// The 32-bit value at `offset` of the item's payload, read within the item's bytes; nothing
// (after a line naming what was being read) when the item is too short.
std::optional<uint32_t> PayloadValue(const binfile &df, int32_t item, uint64_t offset, const char *what, FileReader &in,
                                     Diagnostics &log) {
    const auto index = static_cast<size_t>(item);
    const binentry &entry = df.items[index];
    const int64_t limit = ItemLimit(df, index, in.Size());
    const uint64_t at = static_cast<uint64_t>(PayloadOffset(entry)) + offset;
    if (static_cast<int64_t>(at + 4) > limit) {
        log.Line(std::string("- The ") + what + " " + entry.name + " ends before the identifier at payload offset " +
                 Decimal(static_cast<int64_t>(offset)) + ".");
        return std::nullopt;
    }
    in.Seek(at);
    return in.U32();
}

// The texture item a texture set's identifier leads to, or -1.
int32_t TextureOf(const binfile &df, uint32_t id, FileReader &in, Diagnostics &log) {
    const int32_t reference = df.items.FindId(id);
    uint32_t textureId = id;
    if (reference >= 0) {
        const auto value = PayloadValue(df, reference, chain::kReferenceTexture, "texture reference", in, log);
        if (!value) return -1;
        textureId = *value;
    }
    return df.items.FindId(textureId);
}

} // namespace

MaterialTextures TexturesOfMaterial(const binfile &df, int32_t material, FileReader &in, Diagnostics &log) {
    MaterialTextures found;
    if (material < 0 || static_cast<size_t>(material) >= df.items.size()) return found;
    const auto setId = PayloadValue(df, material, chain::kMaterialTextureSet, "material", in, log);
    if (!setId) return found;
    const int32_t set = df.items.FindId(*setId);
    if (set < 0) return found;
    const auto diffuse = PayloadValue(df, set, chain::kSetDiffuse, "texture set", in, log);
    const auto normal = diffuse ? PayloadValue(df, set, chain::kSetNormal, "texture set", in, log) : std::nullopt;
    const auto specular = normal ? PayloadValue(df, set, chain::kSetSpecular, "texture set", in, log) : std::nullopt;
    if (!specular) return found;
    found.diffuse = TextureOf(df, *diffuse, in, log);
    found.specular = TextureOf(df, *specular, in, log);
    found.normal = TextureOf(df, *normal, in, log);
    return found;
}

} // namespace irvane
