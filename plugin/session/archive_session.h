// The one archive the C exports work on, as the contract has it.
#pragma once

#include "archive/archive_state.h"

namespace irvane {

// The index of the archive the latest VorlenLoad read.
extern ForgeIndex CurrentArchive;

} // namespace irvane
