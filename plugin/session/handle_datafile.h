// The datafile handle of the contract's extension: over a file, or over an archive entry's
// datafile decoded into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "datafile/binfile.h"
#include "engine/buffer_pool.h"
#include "engine/byte_source.h"
#include "session/handle_base.h"

struct VorlenDatafile : irvane::HandleBase {
    using HandleBase::HandleBase;
    // A decoded entry's buffer serves the next entry an extraction keeps in memory.
    ~VorlenDatafile() {
        source.reset();
        irvane::GiveEntryBuffer(std::move(kept));
    }
    // The decoded entry a memory handle reads; declared first, so that they outlive its source:
    // decoded for the handle alone, or kept from an extraction.
    std::vector<uint8_t> memory;
    irvane::EntryBytes kept;
    // Open from a successful open to the close, as an archive handle's file.
    std::unique_ptr<irvane::ByteSource> source;
    irvane::binfile df;
    // How many threads an extraction may deflate one texture's PNG file on.
    unsigned threads = 1;
};
