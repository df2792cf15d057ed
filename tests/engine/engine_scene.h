// Archives for the engine's tests: a few entries of every packing, one that fails while it is
// written and one that fails before, and a datafile to put in place of an entry.
#pragma once

#include <string>
#include <utility>

#include "datafile_builder.h"
#include "forge_builder.h"

namespace engine_scene {

using Bytes = forge_fixture::Bytes;

inline Bytes Datafile(size_t payload, uint32_t seed) {
    fixtures::DataRecord item{
        .typeId = 0xA2B7E917, .name = "item", .id = 5, .payload = forge_fixture::CompressibleBytes(payload, seed)};
    return fixtures::DatafileBytes(fixtures::HeadRecord(), {item});
}

inline forge_fixture::EntryPlan Entry(std::string name, Bytes content, forge_fixture::Packing packing) {
    forge_fixture::EntryPlan e;
    e.name = std::move(name);
    e.data.content = std::move(content);
    e.data.packing = packing;
    e.data.blockLength = 700;
    return e;
}

// `seed` tells archives apart; `scale` makes their entries larger.
inline Bytes Archive(uint32_t seed, size_t scale = 1) {
    using forge_fixture::Packing;
    forge_fixture::ArchivePlan plan;
    plan.entries = {Entry("e0.data", Datafile(3000 * scale, seed), Packing::Lzo1x),
                    Entry("e1.data", Datafile(900 * scale, seed + 1), Packing::Stored),
                    Entry("", Datafile(5000 * scale, seed + 2), Packing::Lzo2a),
                    Entry("e3.data", Datafile(100 * scale, seed + 3), Packing::Lzo1x),
                    Entry("bad.data", Datafile(100, seed + 4), Packing::Stored)};
    plan.entries[4].mark = "FILEDATX";
    forge_fixture::Forge f = forge_fixture::BuildForge(plan);
    // Entry 3's first block claims one byte more than it decodes to: it fails while it is written.
    const uint64_t pairs = f.entries[3].dataContainerAt + 17;
    forge_fixture::PutU16(f.bytes, pairs, uint16_t(forge_fixture::GetU16(f.bytes, pairs) + 1));
    return f.bytes;
}

} // namespace engine_scene
