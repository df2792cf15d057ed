// The archive handle of the contract's extension, shared by the files of its calls and read by
// the entry handles too.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/forge_ops.h"
#include "engine/buffer_pool.h"
#include "engine/byte_source.h"
#include "session/handle_base.h"

struct VorlenArchive : irvane::HandleBase {
    using HandleBase::HandleBase;
    // Open from a successful open to the close: a run of extractions reads it without opening
    // it again, and it is the file the index was read from, whatever comes to its path.
    std::unique_ptr<irvane::FileSource> source;
    irvane::ForgeIndex index;
    // How many threads an extraction may decode one entry's blocks on.
    unsigned threads = 1;
    // Keeps the pool of decoded entries' buffers while the handle is open.
    irvane::EntryBufferUser entryBuffers;
};
