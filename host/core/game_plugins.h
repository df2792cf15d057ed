// What the whole-game commands share about the plug-ins: which one takes a file, and why one
// gave up.
#pragma once

#include <string>
#include <vector>

#include "dll_handler.h"
#include "plugin_handle.h"

namespace vorlen {

// The first plug-in whose archive tags (or datafile tags, with `data`) match the file at `path`
// among those for which `offered` is true; null when none does or the file cannot be opened.
const DLL_record *RecogniseFile(const std::vector<DLL_record> &plugins, const std::string &path, bool data,
                                bool (*offered)(const DLL_record &));

// The last "! " line among a handle's `lines`, without its mark, or `otherwise`. With
// `outputFolder` (where the host had the plug-in write), a "! " line that names a path in it
// tells only what became of that output: the problem logged before it ("- ") is the cause;
// without one the line is given with the folder read as `finalFolder` (where the outputs end up).
std::string FailureReason(const std::vector<std::string> &lines, const std::string &otherwise,
                          const std::string &outputFolder = {}, const std::string &finalFolder = {});

// The text of the last refusal among a call's `outcomes`, with each path in `workFolder` read as
// in `finalFolder`, or `otherwise` when none was refused.
std::string RefusalReason(const std::vector<PluginOutcome> &outcomes, const std::string &otherwise,
                          const std::string &workFolder = {}, const std::string &finalFolder = {});
// True when one of a call's `outcomes` was refused with `code` (VorlenRefused...).
bool RefusedWith(const std::vector<PluginOutcome> &outcomes, int32_t code);

// `text` with each path in `workFolder` (the folder, a separator, a name) read as in `finalFolder`.
std::string InFinalFolder(std::string text, const std::string &workFolder, const std::string &finalFolder);

} // namespace vorlen
