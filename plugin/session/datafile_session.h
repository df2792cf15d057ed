// The one datafile the C exports work on, as the contract has it.
#pragma once

#include "datafile/binfile.h"

namespace irvane {

// The datafile the latest VorlenDataLoad listed.
extern binfile CurrentDatafile;

} // namespace irvane
