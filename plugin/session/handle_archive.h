// The archive handle of the contract's extension, which the entry handles read from too.
#pragma once

#include <memory>

#include "archive/archive_state.h"
#include "engine/byte_source.h"
#include "session/handle_base.h"

struct VorlenArchive : irvane::HandleBase {
    using HandleBase::HandleBase;
    // Open from a successful open to the close: a run of extractions reads it without opening
    // it again, and it is the file the index was read from, whatever comes to its path.
    std::unique_ptr<irvane::FileSource> source;
    irvane::ForgeIndex index;
};
