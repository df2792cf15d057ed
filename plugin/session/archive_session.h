// The one archive the C exports work on, as the contract has it.
#pragma once

#include "archive/archive_state.h"

namespace irvane {

// The index of the archive the latest VorlenLoad read.
extern ForgeIndex CurrentArchive;

// The archive file VorlenExtract reads stays open from one call to the next of the same run;
// this closes it, as each new run and load does.
void CloseRunArchive();

} // namespace irvane
