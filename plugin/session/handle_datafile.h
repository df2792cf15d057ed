// The datafile handle of the contract's extension, shared by the files of its calls.
#pragma once

#include <memory>

#include "datafile/binfile.h"
#include "engine/byte_source.h"
#include "session/handle_base.h"

struct VorlenDatafile : irvane::HandleBase {
    using HandleBase::HandleBase;
    // Open from a successful open to the close, as an archive handle's file.
    std::unique_ptr<irvane::FileSource> source;
    irvane::binfile df;
};
