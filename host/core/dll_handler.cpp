/*
 * Loads plug-in libraries, binds their exported functions into records, keeps the records in a
 * doubly linked list with a cursor, and tells where plug-ins are looked for and what a record can
 * do. LoadPlugin fills a local record step by step and hands it to AddPlugin last, so a library
 * that fails on the way never enters the list. An export that was not found stays null in its
 * record, and Offers and CapabilityText answer from those pointers. The folder set through
 * ChoosePluginFolder lasts for the process and replaces the search that ScannedPluginFolders
 * otherwise makes.
 */
#include "dll_handler.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/library.h"
#include "platform/path_text.h"
#include "platform/program.h"

namespace vorlen {

TDLLhandler::~TDLLhandler() {
    // Libraries stay loaded until the process ends; only the nodes go.
    for (NodeDesc *node = first; node;) {
        // The link is read before the node that holds it is deleted.
        NodeDesc *next = node->next;
        delete node;
        node = next;
    }
}

// The new node goes in right behind the cursor and the cursor moves onto it. The list therefore
// stays in load order as long as the cursor stands on the last node when a plug-in is added.
void TDLLhandler::AddPlugin(const DLL_record &record) {
    auto *node = new NodeDesc;
    node->record = record;
    // Ids start at 1 and are never reused, so count is both the number of records and the highest
    // id.
    node->record.id = ++count;
    if (!first) {
        first = node;
    } else {
        // The new node takes over the cursor's old successor before current->next is overwritten;
        // the other way round the rest of the list would be lost.
        node->previous = current;
        node->next = current->next;
        if (current->next) current->next->previous = node;
        current->next = node;
    }
    current = node;
}

void TDLLhandler::CurrentPlugin(DLL_record &record) const {
    if (current) record = current->record;
}

bool TDLLhandler::FirstPlugin() {
    if (!first) return false;
    current = first;
    return true;
}

// At the end of the list, or on an empty one, it returns false and leaves the cursor where it was,
// so a walk is FirstPlugin and then NextPlugin until false.
bool TDLLhandler::NextPlugin() {
    if (!current || current->record.id >= count || !current->next) return false;
    current = current->next;
    return true;
}

// The cursor moves along with the search. When no record has the id, it ends on the last node and
// not where it stood before, so a caller that needs the old position must select it again.
bool TDLLhandler::SelectPlugin(int32_t id) {
    if (!first) return false;
    for (NodeDesc *node = first; node; node = node->next) {
        current = node;
        if (node->record.id == id) return true;
    }
    return false;
}

namespace {

// The cast is unchecked: the function type given here must be the one the plug-in contract sets
// for that name, or the call through it is undefined.
template <class Fn> Fn Bind(void *library, const char *name) {
    return reinterpret_cast<Fn>(platform::FindSymbol(library, name));
}

// Called after each call that describes the plug-in. A null or empty text means no failure, and a
// plug-in without the export cannot report one; the exception keeps its own copy of the text.
void CheckLastError(const DLL_record &record) {
    if (!record.opLastError) return;
    const char *text = record.opLastError();
    if (text && *text) throw HostFailure(text);
}

// A std::string must not be built from null, so a text the plug-in left unset becomes an empty
// one. The copy also frees the record from the plug-in's own buffers.
std::string CopyText(const char *text) { return text ? std::string(text) : std::string(); }

} // namespace

// Opens the library, binds its exports, lets it describe itself and only then adds the record.
// selectorText is replaced, while filterText is added to, so a caller can pass the same filter
// string for plug-in after plug-in. When a check throws, both texts and the list are as they were
// before the call.
bool TDLLhandler::LoadPlugin(const std::string &path, std::string &selectorText, std::string &filterText,
                             LogCallback logCallback, VorlenWindow busyWindow, const std::filesystem::path &folder) {
    // By its full path: the loader matches a relative path against libraries already loaded under
    // the same text, which would hand back another folder's library of that name. A full path
    // also makes the loader look for the libraries it needs in the library's own folder first.
    std::error_code ec;
    // Joining with "/" keeps an absolute path as it is and drops the folder; with an empty folder
    // the path stays relative and absolute() completes it from the working folder. If that fails,
    // the path is opened as given.
    std::filesystem::path full = std::filesystem::absolute(folder / platform::FsPath(path), ec);
    void *library = platform::OpenLibrary(ec ? path : platform::Utf8Path(full.lexically_normal()));
    if (!library) return false;

    DLL_record record;
    record.library = library;
    if (const auto *icon = static_cast<const VorlenIcon *>(platform::FindSymbol(library, "gameicon"));
        icon && icon->bytes && icon->size > 0 && icon->size <= (16 << 20)) {
        // The bytes are copied into the record. An icon with a null pointer, a size of zero or
        // less, or more than 16 << 20 = 16777216 bytes counts as none.
        record.icon = std::make_shared<const std::vector<uint8_t>>(icon->bytes, icon->bytes + icon->size);
    } else {
        // An empty vector and not a null pointer, so that readers of a loaded record can use icon
        // without testing it.
        record.icon = std::make_shared<const std::vector<uint8_t>>();
    }

    // These two are mandatory and are tested before the rest is bound. Each later export may be
    // missing, so its pointer has to be tested, directly or through Offers, before it is called.
    record.opInfo = Bind<VorlenInfoFn>(library, "VorlenInfo");
    record.opTags = Bind<VorlenTagsFn>(library, "VorlenTags");
    if (!record.opInfo || !record.opTags) {
        if (logCallback) logCallback(("- " + path + " is missing vital Vorlen interface functions").c_str());
        return false;
    }
    record.opClean = Bind<VorlenVoidFn>(library, "VorlenClean");
    record.opFileInfo = Bind<VorlenIndexFlagFn>(library, "VorlenFileInfo");
    record.opLoad = Bind<VorlenLoadFn>(library, "VorlenLoad");
    record.opExtract = Bind<VorlenIndexFlagFn>(library, "VorlenExtract");
    record.opAdd = Bind<VorlenFileIndexFn>(library, "VorlenAdd");
    record.opReplace = Bind<VorlenFileIndexFn>(library, "VorlenReplace");
    record.opRemove = Bind<VorlenIndexFn>(library, "VorlenRemove");
    record.opDataFileInfo = Bind<VorlenIndexFlagFn>(library, "VorlenDataFileInfo");
    record.opDataLoad = Bind<VorlenLoadFn>(library, "VorlenDataLoad");
    record.opDataExtract = Bind<VorlenIndexFlagFn>(library, "VorlenDataExtract");
    record.opDataAdd = Bind<VorlenFileIndexFn>(library, "VorlenDataAdd");
    record.opDataReplace = Bind<VorlenFileIndexFn>(library, "VorlenDataReplace");
    record.opDataRemove = Bind<VorlenIndexFn>(library, "VorlenDataRemove");
    record.opLastError = Bind<VorlenLastErrorFn>(library, "VorlenLastError");
    record.opBeginRun = Bind<VorlenBeginRunFn>(library, "VorlenBeginRun");
    record.opSetWriteFlags = Bind<VorlenSetWriteFlagsFn>(library, "VorlenSetWriteFlags");
    record.opArchiveOpen = Bind<VorlenArchiveOpenFn>(library, "VorlenArchiveOpen");
    record.opArchiveCount = Bind<VorlenArchiveCountFn>(library, "VorlenArchiveCount");
    record.opArchiveItem = Bind<VorlenArchiveItemFn>(library, "VorlenArchiveItem");
    record.opArchiveBeginRun = Bind<VorlenArchiveBeginRunFn>(library, "VorlenArchiveBeginRun");
    record.opArchiveExtract = Bind<VorlenArchiveExtractFn>(library, "VorlenArchiveExtract");
    record.opArchiveError = Bind<VorlenArchiveErrorFn>(library, "VorlenArchiveError");
    record.opArchiveClose = Bind<VorlenArchiveCloseFn>(library, "VorlenArchiveClose");
    record.opArchiveRebuild = Bind<VorlenArchiveRebuildFn>(library, "VorlenArchiveRebuild");
    record.opArchiveRebuildWith = Bind<VorlenArchiveRebuildWithFn>(library, "VorlenArchiveRebuildWith");
    record.opArchiveSetThreads = Bind<VorlenArchiveSetThreadsFn>(library, "VorlenArchiveSetThreads");
    record.opDatafileOpen = Bind<VorlenDatafileOpenFn>(library, "VorlenDatafileOpen");
    record.opDatafileCount = Bind<VorlenDatafileCountFn>(library, "VorlenDatafileCount");
    record.opDatafileItem = Bind<VorlenDatafileItemFn>(library, "VorlenDatafileItem");
    record.opDatafileBeginRun = Bind<VorlenDatafileBeginRunFn>(library, "VorlenDatafileBeginRun");
    record.opDatafileExtract = Bind<VorlenDatafileExtractFn>(library, "VorlenDatafileExtract");
    record.opDatafilePreview = Bind<VorlenDatafilePreviewFn>(library, "VorlenDatafilePreview");
    record.opPreviewFree = Bind<VorlenPreviewFreeFn>(library, "VorlenPreviewFree");
    record.opDatafileError = Bind<VorlenDatafileErrorFn>(library, "VorlenDatafileError");
    record.opDatafileClose = Bind<VorlenDatafileCloseFn>(library, "VorlenDatafileClose");
    record.opDatafileRebuild = Bind<VorlenDatafileRebuildFn>(library, "VorlenDatafileRebuild");
    record.opDatafileRebuildWith = Bind<VorlenDatafileRebuildWithFn>(library, "VorlenDatafileRebuildWith");
    record.opDatafileSetThreads = Bind<VorlenDatafileSetThreadsFn>(library, "VorlenDatafileSetThreads");
    record.opArchiveOpenEntry = Bind<VorlenArchiveOpenEntryFn>(library, "VorlenArchiveOpenEntry");
    record.opArchiveExtractOpen = Bind<VorlenArchiveExtractOpenFn>(library, "VorlenArchiveExtractOpen");
    record.opDatafilePreviewLevel = Bind<VorlenDatafilePreviewLevelFn>(library, "VorlenDatafilePreviewLevel");
    record.opArchiveItemLine = Bind<VorlenArchiveItemLineFn>(library, "VorlenArchiveItemLine");
    record.opArchiveItemInfo = Bind<VorlenArchiveItemInfoFn>(library, "VorlenArchiveItemInfo");
    record.opDatafileItemLine = Bind<VorlenDatafileItemLineFn>(library, "VorlenDatafileItemLine");
    record.opDatafileItemInfo = Bind<VorlenDatafileItemInfoFn>(library, "VorlenDatafileItemInfo");
    record.opFeatures = Bind<VorlenFeaturesFn>(library, "VorlenFeatures");
    record.opArchiveOutcomes = Bind<VorlenArchiveOutcomesFn>(library, "VorlenArchiveOutcomes");
    record.opDatafileOutcomes = Bind<VorlenDatafileOutcomesFn>(library, "VorlenDatafileOutcomes");

    // Null to begin with, so that a plug-in that sets none of them yields empty texts through
    // CopyText.
    const char *typeName = nullptr;
    const char *fileFilter = nullptr;
    const char *displayName = nullptr;
    record.opInfo(&record.archiveTagCount, &record.dataTagCount, &record.version, &typeName, &fileFilter, logCallback,
                  busyWindow, &displayName);
    // Tested before the results are used, since counts and texts of a failed call mean nothing.
    CheckLastError(record);
    record.typeName = CopyText(typeName);
    record.fileFilter = CopyText(fileFilter);
    record.displayName = CopyText(displayName);
    if (record.opFeatures) record.features = record.opFeatures();
    // A negative count is taken as none, so that no array is sized by it.
    record.archiveTagCount = std::max(record.archiveTagCount, 0);
    record.dataTagCount = std::max(record.dataTagCount, 0);

    // Sized from the counts just limited to zero or more, each element value-initialised. The
    // plug-in writes straight into these arrays, so they must exist before opTags is called.
    record.archiveTags = std::make_shared<std::vector<tags>>(static_cast<size_t>(record.archiveTagCount), tags{});
    record.dataTags = std::make_shared<std::vector<tags>>(static_cast<size_t>(record.dataTagCount), tags{});
    // The second argument is the index of the last element, not the count: three tags pass 2, and
    // none pass a null pointer with -1. The third argument tells the families apart, 1 for archive
    // tags and 2 for data tags.
    record.opTags(record.archiveTags->empty() ? nullptr : record.archiveTags->data(), record.archiveTagCount - 1, 1);
    CheckLastError(record);
    record.opTags(record.dataTags->empty() ? nullptr : record.dataTags->data(), record.dataTagCount - 1, 2);
    CheckLastError(record);

    // The path as the caller gave it, not the full path the library was opened by.
    record.libraryPath = path;
    AddPlugin(record);
    // AddPlugin has just moved the cursor, so current is the new record.
    selectorText = SelectorText(current->record);
    // The bar goes in front, so the result reads as a continuation of what the caller started
    // with; a plug-in with an empty filter still adds its bar.
    filterText += "|" + record.fileFilter;
    return true;
}

std::vector<std::filesystem::path> PluginFolders(const std::filesystem::path &program,
                                                 const std::filesystem::path &userData) {
    namespace fs = std::filesystem;
    // With an error code the file system queries return false on failure and do not throw, so a
    // folder that cannot be examined counts as none.
    std::error_code ec;
    std::vector<fs::path> folders;
    if (!program.empty()) {
        const fs::path beside = program.parent_path() / "plugins";
        // The second choice is not tested for existence, so the list may name a folder that is not
        // there. lexically_normal works on the text alone and needs no such folder either.
        folders.push_back(
            fs::is_directory(beside, ec) ? beside : (program.parent_path() / VORLEN_PLUGIN_RELDIR).lexically_normal());
    }
    if (!userData.empty()) {
        const fs::path own = userData / "plugins";
        // equivalent() compares what the paths lead to and not their text, so a link to the first
        // folder does not get the same plug-ins scanned twice.
        const bool same = !folders.empty() && fs::equivalent(own, folders.front(), ec);
        if (fs::is_directory(own, ec) && !same) folders.push_back(own);
    }
    return folders;
}

namespace {

// Handing out a reference to one static value lets the setter and the scan share it; it is created
// at the first call and starts without a folder.
std::optional<std::filesystem::path> &ChosenPluginFolder() {
    static std::optional<std::filesystem::path> chosen;
    return chosen;
}

} // namespace

void ChoosePluginFolder(std::optional<std::filesystem::path> folder) { ChosenPluginFolder() = std::move(folder); }

std::vector<std::filesystem::path> ScannedPluginFolders() {
    // A chosen folder stands alone: neither the program's nor the user's folder is added to it.
    if (ChosenPluginFolder()) return {*ChosenPluginFolder()};
    return PluginFolders(platform::ProgramFile(), platform::UserDataFolder());
}

// A handle family counts only when its whole basic set is exported, so one missing function, even
// the close, turns off every feature built on that family.
bool Offers(const DLL_record &p, Feature feature) {
    const bool archives = p.opArchiveOpen && p.opArchiveCount && p.opArchiveItem && p.opArchiveBeginRun &&
                          p.opArchiveExtract && p.opArchiveError && p.opArchiveClose;
    const bool datafiles = p.opDatafileOpen && p.opDatafileCount && p.opDatafileItem && p.opDatafileBeginRun &&
                           p.opDatafileExtract && p.opDatafilePreview && p.opPreviewFree && p.opDatafileError &&
                           p.opDatafileClose;
    // Outcomes need the feature bit as well as the exported function; either one alone is not
    // enough.
    const bool outcomes = (p.features & VorlenFeatureOutcomes) != 0;
    switch (feature) {
    case Feature::ArchiveHandles: return archives;
    case Feature::DatafileHandles: return datafiles;
    // This feature and the next cross from one family to the other: the call starts at an archive
    // handle and yields a datafile handle, which needs the datafile functions to be used and
    // closed.
    case Feature::EntryDatafiles: return archives && datafiles && p.opArchiveOpenEntry;
    case Feature::ExtractOpen: return archives && datafiles && p.opArchiveExtractOpen;
    case Feature::PreviewLevels: return datafiles && p.opDatafilePreviewLevel;
    case Feature::ArchiveLines: return archives && p.opArchiveItemLine;
    case Feature::DatafileLines: return datafiles && p.opDatafileItemLine;
    case Feature::ArchiveInformation: return archives && p.opArchiveItemInfo;
    case Feature::DatafileInformation: return datafiles && p.opDatafileItemInfo;
    case Feature::ArchiveRebuild: return archives && p.opArchiveRebuild;
    case Feature::DatafileRebuild: return datafiles && p.opDatafileRebuild;
    case Feature::ArchiveEdits: return archives && p.opArchiveRebuildWith;
    case Feature::DatafileEdits: return datafiles && p.opDatafileRebuildWith;
    case Feature::ArchiveOutcomes: return archives && outcomes && p.opArchiveOutcomes;
    case Feature::DatafileOutcomes: return datafiles && outcomes && p.opDatafileOutcomes;
    // There is no function of its own to test here, so the feature bit decides, given at least one
    // complete family.
    case Feature::Reasons: return (archives || datafiles) && (p.features & VorlenFeatureReasons) != 0;
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new Feature has no line above.
    return false;
}

// Absent operations leave no gap: a plug-in with only archive load, extract and replace gives
// "A:OER D:". The arguments are all plain bools, so their order in both calls must match the
// lambda's parameters.
std::string CapabilityText(const DLL_record &r) {
    auto letters = [](bool o, bool e, bool i, bool add, bool rep, bool rem) {
        std::string s;
        if (o) s += 'O';
        if (e) s += 'E';
        if (i) s += 'I';
        if (add) s += '+';
        if (rep) s += 'R';
        if (rem) s += '-';
        return s;
    };
    return "A:" + letters(r.opLoad, r.opExtract, r.opFileInfo, r.opAdd, r.opReplace, r.opRemove) + " D:" +
           letters(r.opDataLoad, r.opDataExtract, r.opDataFileInfo, r.opDataAdd, r.opDataReplace, r.opDataRemove);
}

std::string VersionText(int32_t version) {
    // Integer arithmetic keeps the text exact and free of the locale's separator.
    int64_t v = version;
    // The sign is kept apart because the division loses it for small values: -850 / 1000 is 0, yet
    // the text must be "-0.850". The 64-bit copy lets even the lowest int32_t be negated.
    std::string sign = v < 0 ? "-" : "";
    if (v < 0) v = -v;
    std::string frac = std::to_string(v % 1000);
    // Zeros fill the remainder up to three digits: 1050 leaves "50", gets one zero and becomes
    // "1.050".
    return sign + std::to_string(v / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

std::string SelectorText(const DLL_record &record) {
    return record.displayName + " v " + VersionText(record.version) + "   " + CapabilityText(record);
}

} // namespace vorlen
