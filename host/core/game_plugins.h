// What the whole-game commands share about the plug-ins: which one takes a file, and why one
// gave up.
#pragma once

#include <string>
#include <vector>

#include "dll_handler.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "plugin_handle.h"

namespace vorlen {

// The first plug-in whose archive tags (or datafile tags, with `data`) match the file at `path`
// among those for which `offered` is true; null when none does or the file cannot be opened.
const DLL_record *RecogniseFile(const std::vector<DLL_record> &plugins, const std::string &path, bool data,
                                bool (*offered)(const DLL_record &));

// Why `handle`'s open or latest call gave up, with each path in `workFolder` read as in
// `finalFolder`: the text of its last refusal when it reports outcomes, else its reason when the
// plug-in gives reasons; only a plug-in that offers neither is read from its log, its `lines`.
// `otherwise` when none of them tells.
std::string GaveUp(const PluginArchive &handle, const std::vector<std::string> &lines, const std::string &otherwise,
                   const std::string &workFolder = {}, const std::string &finalFolder = {});
std::string GaveUp(const PluginDatafile &handle, const std::vector<std::string> &lines, const std::string &otherwise,
                   const std::string &workFolder = {}, const std::string &finalFolder = {});
// True when `handle` tells why it gave up as data (outcomes or reasons), so that its log is for
// people only.
bool TellsAsData(const PluginArchive &handle);
bool TellsAsData(const PluginDatafile &handle);

// The text of the last refusal among a call's `outcomes`, with each path in `workFolder` read as
// in `finalFolder`, or `otherwise` when none was refused.
std::string RefusalReason(const std::vector<PluginOutcome> &outcomes, const std::string &otherwise,
                          const std::string &workFolder = {}, const std::string &finalFolder = {});
// True when one of a call's `outcomes` was refused with `code` (VorlenRefused...).
bool RefusedWith(const std::vector<PluginOutcome> &outcomes, int32_t code);

// `text` with each path in `workFolder` (the folder, a separator, a name) read as in `finalFolder`.
std::string InFinalFolder(std::string text, const std::string &workFolder, const std::string &finalFolder);

} // namespace vorlen
