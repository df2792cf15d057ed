// Datafiles for the engine's texture and mesh converters, and one pass of every converter over
// every item of one, into outputs the caller chooses: what the thread test runs on each thread
// and compares with one thread alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "mesh/mesh.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "mesh_builder.h"
#include "texture/texture.h"
#include "texture_builder.h"

namespace texture_mesh_scene {

using fixtures::Bytes;

inline Bytes Pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto &b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

inline fixtures::DataRecord Texture(std::string name, uint32_t id, uint32_t width, uint32_t height, uint32_t formatcode,
                                    size_t pixelBytes, uint32_t seed, uint32_t kindcode = 0) {
    fixtures::TextureSpec spec;
    spec.width = width;
    spec.height = height;
    spec.formatcode = formatcode;
    spec.kindcode = kindcode;
    spec.pixels = Pattern(pixelBytes, seed);
    return fixtures::TextureRecord(std::move(name), spec, id);
}

// Textures of every pixel format, sides that are not multiples of 4, a format code no texture
// has and pixel data short of the top level; a mesh whose two materials share a texture set, a third
// sub-mesh whose reference names no item, and a second mesh naming the same textures.
inline Bytes MixedDatafile(uint32_t seed) {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1.5f, -0.25f, 0, 1, 0}, {0.5f, 2, -1, 0.5f, 1}});
    plan.indices = {0, 1, 2, 2, 1, 0, 0, 2, 1};
    plan.submeshes = {{.vertexcount = 3, .firstindex = 0, .trianglecount = 1, .refslot = 0},
                      {.vertexcount = 3, .firstindex = 3, .trianglecount = 1, .refslot = 1},
                      {.vertexcount = 3, .firstindex = 6, .trianglecount = 1, .refslot = 2}};
    plan.refs = {0x20, 0x21, 0xDEAD};
    fixtures::MeshPlan second = plan;
    second.submeshes.resize(1);
    second.refs = {0x21};
    return fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {Texture("Dxt1", 0x50, 8, 8, 1, 32, seed), Texture("Dxt3", 0x51, 6, 6, 4, 64, seed + 1),
         Texture("Dxt5", 0x52, 12, 8, 5, 96, seed + 2), Texture("Grey", 0x53, 6, 5, 7, 30, seed + 3, 3),
         Texture("Odd", 0x54, 4, 4, 9, 16, seed + 4, 9), Texture("Cut", 0x55, 16, 16, 1, 40, seed + 5),
         fixtures::MeshRecord("Model", 0x10, plan), fixtures::MaterialRecord("MatA", 0x20, 0x30),
         fixtures::MaterialRecord("MatB", 0x21, 0x30), fixtures::TextureSetRecord("Set", 0x30, 0x40, 0x41, 0x42),
         fixtures::ReferenceRecord("DiffRef", 0x40, 0x50), fixtures::ReferenceRecord("NormRef", 0x41, 0x53),
         fixtures::ReferenceRecord("SpecRef", 0x42, 0x52), fixtures::MeshRecord("Other", 0x11, second)});
}

// The DDS file every texture is replaced from: DXT1, so that only the DXT1 textures take it.
inline const Bytes &Replacement() {
    static const Bytes dds = fixtures::DdsFileBytes(fixtures::DdsSpec{.pixels = Pattern(8, 99)});
    return dds;
}

// A short text for bytes, for lines that stand for a whole output.
inline std::string Digest(const std::vector<uint8_t> &bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

// Every converter over every item of `df`: each texture to DDS and TGA, decoded to an image and
// replaced; each mesh exported. `outputsFor(step)` gives the outputs of a step and
// `collect(step, outputs)` keeps what they hold.
template <class OutputsFor, class Collect>
void Work(const irvane::binfile &df, const irvane::ByteSource &bytes, irvane::Diagnostics &log, OutputsFor outputsFor,
          Collect collect) {
    const irvane::MemorySource dds(Replacement());
    int step = 0;
    for (size_t i = 0; i < df.items.size(); ++i) {
        const uint32_t type = df.items[i].typeId;
        if (type == fixtures::kTextureTypeId) {
            auto &&a = outputsFor(step);
            log.Line(irvane::ExtractTextureDds(df, i, bytes, a, log) ? "ok" : "failed");
            collect(step++, a);
            auto &&b = outputsFor(step);
            log.Line(irvane::ConvertTextureToTga(df, i, bytes, b, log) ? "ok" : "failed");
            collect(step++, b);
            const auto image = irvane::DecodeTopLevel(df, i, bytes, irvane::ChannelOrder::Rgba, log);
            log.Line(image ? "image " + std::to_string(image->width) + "x" + std::to_string(image->height) + " " +
                                 Digest(image->pixels)
                           : "no image");
            irvane::MemoryWriter record;
            log.Line(irvane::ReplaceTextureFromDdsSource(df, i, bytes, dds, "new.dds", record, log)
                         ? "record " + Digest(record.Bytes())
                         : "refused");
        } else if (type == fixtures::kMeshType) {
            auto &&m = outputsFor(step);
            log.Line(irvane::ExportMesh(df, i, bytes, m, log) ? "ok" : "failed");
            collect(step++, m);
        }
    }
}

} // namespace texture_mesh_scene
