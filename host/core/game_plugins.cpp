#include "game_plugins.h"

#include <algorithm>

#include "commands.h"
#include "platform/file.h"

namespace vorlen {

const DLL_record *RecogniseFile(const std::vector<DLL_record> &plugins, const std::string &path, bool data,
                                bool (*offered)(const DLL_record &)) {
    platform::NativeFile file;
    if (!file.OpenRead(path)) return nullptr;
    // The tags of all plug-ins are read with one read of the bytes they cover, where those lie
    // within the first 4 KiB (as tags do): one read in place of one a tag.
    int64_t need = 0;
    for (const DLL_record &p : plugins)
        if (const auto &tags = data ? p.dataTags : p.archiveTags; offered(p) && tags)
            for (const auto &tag : *tags)
                if (tag.bytes && tag.length > 0 && tag.offset >= 0)
                    need = std::max<int64_t>(need, tag.offset + tag.length);
    const ByteSource each = FileBytes(file);
    constexpr int64_t kHead = 4096;
    const std::string head = need <= kHead ? each(0, static_cast<int32_t>(need)) : std::string();
    const ByteSource read = [&](int64_t offset, int32_t length) {
        if (need > kHead) return each(offset, length);
        // Within the head; what the file lacks of it is missing from the tag too.
        if (offset >= static_cast<int64_t>(head.size())) return std::string();
        return head.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    };
    for (const DLL_record &p : plugins) {
        const auto &tags = data ? p.dataTags : p.archiveTags;
        if (offered(p) && tags && MatchesTags(*tags, read)) return &p;
    }
    return nullptr;
}

namespace {

// Where in `text` the next path in `folder` (the folder, a separator, a name) begins, from `from`.
size_t PathIn(const std::string &text, const std::string &folder, size_t from) {
    for (size_t at = text.find(folder, from); at != std::string::npos; at = text.find(folder, at + 1)) {
        const size_t end = at + folder.size();
        if (end < text.size() && (text[end] == '/' || text[end] == '\\')) return at;
    }
    return std::string::npos;
}

// The last "! " line among a handle's `lines`, without its mark, or `otherwise`: what a plug-in
// without outcomes and reasons tells, and the one place its log is read. With `outputFolder`
// (where the host had the plug-in write), a "! " line that names a path in it tells only what
// became of that output: the problem logged before it ("- ") is the cause; without one the line
// is given with the folder read as `finalFolder` (where the outputs end up).
std::string FailureReason(const std::vector<std::string> &lines, const std::string &otherwise,
                          const std::string &outputFolder, const std::string &finalFolder) {
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].rfind("! ", 0) != 0) continue;
        const std::string reason = lines[i].substr(2);
        if (outputFolder.empty() || PathIn(reason, outputFolder, 0) == std::string::npos) return reason;
        for (size_t j = i; j-- > 0;)
            if (lines[j].rfind("- ", 0) == 0) return lines[j].substr(2);
        return InFinalFolder(reason, outputFolder, finalFolder);
    }
    return otherwise;
}

template <class Handle>
std::string GaveUpOf(const Handle &handle, const std::vector<std::string> &lines, const std::string &otherwise,
                     const std::string &workFolder, const std::string &finalFolder) {
    if (handle.Reporting()) return RefusalReason(handle.Outcomes(), otherwise, workFolder, finalFolder);
    if (handle.GivesReasons())
        return handle.Reason().empty() ? otherwise : InFinalFolder(handle.Reason(), workFolder, finalFolder);
    return FailureReason(lines, otherwise, workFolder, finalFolder);
}

} // namespace

std::string GaveUp(const PluginArchive &handle, const std::vector<std::string> &lines, const std::string &otherwise,
                   const std::string &workFolder, const std::string &finalFolder) {
    return GaveUpOf(handle, lines, otherwise, workFolder, finalFolder);
}

std::string GaveUp(const PluginDatafile &handle, const std::vector<std::string> &lines, const std::string &otherwise,
                   const std::string &workFolder, const std::string &finalFolder) {
    return GaveUpOf(handle, lines, otherwise, workFolder, finalFolder);
}

bool TellsAsData(const PluginArchive &handle) { return handle.Reporting() || handle.GivesReasons(); }

bool TellsAsData(const PluginDatafile &handle) { return handle.Reporting() || handle.GivesReasons(); }

std::string InFinalFolder(std::string text, const std::string &workFolder, const std::string &finalFolder) {
    if (workFolder.empty()) return text;
    for (size_t at = PathIn(text, workFolder, 0); at != std::string::npos;
         at = PathIn(text, workFolder, at + finalFolder.size()))
        text.replace(at, workFolder.size(), finalFolder);
    return text;
}

std::string RefusalReason(const std::vector<PluginOutcome> &outcomes, const std::string &otherwise,
                          const std::string &workFolder, const std::string &finalFolder) {
    for (size_t i = outcomes.size(); i-- > 0;)
        if (!outcomes[i].Written()) return InFinalFolder(outcomes[i].text, workFolder, finalFolder);
    return otherwise;
}

bool RefusedWith(const std::vector<PluginOutcome> &outcomes, int32_t code) {
    return std::any_of(outcomes.begin(), outcomes.end(), [&](const PluginOutcome &o) { return o.refusal == code; });
}

} // namespace vorlen
