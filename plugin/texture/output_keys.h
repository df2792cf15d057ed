// What a converter's outputs tell of the run they belong to. An OutputFolder's run knows what it
// wrote and keeps owner keys; memory has neither, so each conversion starts afresh there.
#pragma once

#include <string>
#include <type_traits>

#include "io/file_stream.h"
#include "io/output_run.h"

namespace irvane {

// True when the run already wrote `name` under the owner key `key`: that output is done.
inline bool RunWroteOutput(OutputFolder &out, const std::string &name, const std::string &key) {
    return out.Run().Wrote(out.PathOf(name), key);
}
inline bool RunWroteOutput(MemoryOutputs &, const std::string &, const std::string &) { return false; }

struct NoOwner {
    NoOwner(MemoryOutputs &, const std::string &) {}
};
struct FolderOwner {
    FolderOwner(OutputFolder &out, const std::string &key) : owner(out.Run(), key) {}
    OutputOwner owner;
};
// The owner key of the outputs written while it lives, where the outputs keep keys.
template <class Outputs>
using OwnerScope = std::conditional_t<std::is_same_v<Outputs, MemoryOutputs>, NoOwner, FolderOwner>;

} // namespace irvane
