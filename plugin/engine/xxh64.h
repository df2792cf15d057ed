// The XXH64 checksum (seed 0), fed as bytes are written: what a run reports of each output, so
// that a caller need not read the file again to know it. The host computes the same one.
#pragma once

#include "hash/xxh64.h"

namespace irvane {

using vorlen::Xxh64;
using vorlen::Xxh64Of;

} // namespace irvane
