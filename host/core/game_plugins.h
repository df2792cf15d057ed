// What the whole-game commands share about the plug-ins: which one takes a file, and why one
// gave up.
#pragma once

#include <string>
#include <vector>

#include "dll_handler.h"

namespace vorlen {

// The first plug-in whose archive tags (or datafile tags, with `data`) match the file at `path`
// among those for which `offered` is true; null when none does or the file cannot be opened.
const DLL_record *RecogniseFile(const std::vector<DLL_record> &plugins, const std::string &path, bool data,
                                bool (*offered)(const DLL_record &));

// The last "! " line among a handle's `lines`, without its mark, or `otherwise`.
std::string FailureReason(const std::vector<std::string> &lines, const std::string &otherwise);

} // namespace vorlen
