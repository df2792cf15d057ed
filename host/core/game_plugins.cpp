/*
 * Matches a file's bytes against each plug-in's tags in list order, and picks the failure line out
 * of a log.
 */
#include "game_plugins.h"

#include "commands.h"
#include "platform/file.h"

namespace vorlen {

const DLL_record *RecogniseFile(const std::vector<DLL_record> &plugins, const std::string &path, bool data,
                                bool (*offered)(const DLL_record &)) {
    platform::NativeFile file;
    if (!file.OpenRead(path)) return nullptr;
    const ByteSource read = FileBytes(file);
    for (const DLL_record &p : plugins) {
        const auto &tags = data ? p.dataTags : p.archiveTags;
        // The result points into `plugins` and is valid only as long as that vector is unchanged.
        if (offered(p) && tags && MatchesTags(*tags, read)) return &p;
    }
    return nullptr;
}

std::string FailureReason(const std::vector<std::string> &lines, const std::string &otherwise) {
    // Searched from the end: "! a", "- b", "! c" gives "c".
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind("! ", 0) == 0) return it->substr(2);
    return otherwise;
}

} // namespace vorlen
