// The plug-in registry: one record per loaded plug-in library, in load order, with a cursor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/library.h"
#include "vorlen_plugin.h"

namespace vorlen {

// An operation of a plug-in ended by an unexpected failure (its VorlenLastError text), or the
// host met one (a file it cannot open). The command ends and the text goes to an error box.
struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Everything the host knows about one loaded plug-in. Copies share the tag arrays and the icon.
struct DLL_record {
    std::shared_ptr<std::vector<tags>> archiveTags;
    std::shared_ptr<std::vector<tags>> dataTags;
    int32_t archiveTagCount = 0;
    int32_t dataTagCount = 0;
    std::string fileFilter;
    std::string displayName;
    std::string libraryPath;
    std::string typeName;
    std::shared_ptr<const std::vector<uint8_t>> icon; // the "gameicon" image file; empty when none
    int32_t version = 0;
    void *library = nullptr;
    int32_t id = 0;
    VorlenInfoFn opInfo = nullptr;
    VorlenTagsFn opTags = nullptr;
    VorlenLoadFn opLoad = nullptr;
    VorlenIndexFlagFn opExtract = nullptr;
    VorlenFileIndexFn opAdd = nullptr;
    VorlenFileIndexFn opReplace = nullptr;
    VorlenIndexFn opRemove = nullptr;
    VorlenIndexFlagFn opFileInfo = nullptr;
    VorlenLoadFn opDataLoad = nullptr;
    VorlenIndexFlagFn opDataExtract = nullptr;
    VorlenFileIndexFn opDataAdd = nullptr;
    VorlenFileIndexFn opDataReplace = nullptr;
    VorlenIndexFn opDataRemove = nullptr;
    VorlenIndexFlagFn opDataFileInfo = nullptr;
    VorlenVoidFn opClean = nullptr;
    VorlenLastErrorFn opLastError = nullptr;
    VorlenBeginRunFn opBeginRun = nullptr;
    VorlenSetWriteFlagsFn opSetWriteFlags = nullptr;
    // The archive handles of the contract's extension, each absent when not exported.
    VorlenArchiveOpenFn opArchiveOpen = nullptr;
    VorlenArchiveCountFn opArchiveCount = nullptr;
    VorlenArchiveItemFn opArchiveItem = nullptr;
    VorlenArchiveBeginRunFn opArchiveBeginRun = nullptr;
    VorlenArchiveExtractFn opArchiveExtract = nullptr;
    VorlenArchiveErrorFn opArchiveError = nullptr;
    VorlenArchiveCloseFn opArchiveClose = nullptr;
    // Optional beyond the handles: rebuilding and threaded extraction.
    VorlenArchiveRebuildFn opArchiveRebuild = nullptr;
    // The rebuilds the classic Replace and Remove write, over a handle.
    VorlenArchiveRebuildWithFn opArchiveRebuildWith = nullptr;
    VorlenArchiveSetThreadsFn opArchiveSetThreads = nullptr;
    // The datafile handles and previews, likewise.
    VorlenDatafileOpenFn opDatafileOpen = nullptr;
    VorlenDatafileCountFn opDatafileCount = nullptr;
    VorlenDatafileItemFn opDatafileItem = nullptr;
    VorlenDatafileBeginRunFn opDatafileBeginRun = nullptr;
    VorlenDatafileExtractFn opDatafileExtract = nullptr;
    VorlenDatafilePreviewFn opDatafilePreview = nullptr;
    VorlenPreviewFreeFn opPreviewFree = nullptr;
    VorlenDatafileErrorFn opDatafileError = nullptr;
    VorlenDatafileCloseFn opDatafileClose = nullptr;
    VorlenDatafileRebuildFn opDatafileRebuild = nullptr;
    VorlenDatafileRebuildWithFn opDatafileRebuildWith = nullptr;
    VorlenDatafileSetThreadsFn opDatafileSetThreads = nullptr;
    // A datafile handle over an archive entry in memory; the preview's mip count and format.
    VorlenArchiveOpenEntryFn opArchiveOpenEntry = nullptr;
    // An entry extracted and, when small enough, its datafile handed back from the same decoding.
    VorlenArchiveExtractOpenFn opArchiveExtractOpen = nullptr;
    // A texture's mip levels below the top in the preview.
    VorlenDatafilePreviewLevelFn opDatafilePreviewLevel = nullptr;
    // The list's lines and an item's information through the handles.
    VorlenArchiveItemLineFn opArchiveItemLine = nullptr;
    VorlenArchiveItemInfoFn opArchiveItemInfo = nullptr;
    VorlenDatafileItemLineFn opDatafileItemLine = nullptr;
    VorlenDatafileItemInfoFn opDatafileItemInfo = nullptr;
    // The handles' outcomes as data, and the features (VorlenFeatures) the plug-in gave when it
    // was bound; 0 when it exports no VorlenFeatures.
    VorlenFeaturesFn opFeatures = nullptr;
    VorlenArchiveOutcomesFn opArchiveOutcomes = nullptr;
    VorlenDatafileOutcomesFn opDatafileOutcomes = nullptr;
    uint32_t features = 0;
};

// What a plug-in offers beyond the classic exports: the one question the host asks where it
// decides how to call a plug-in, answered from its bound functions and its VorlenFeatures.
enum class Feature {
    ArchiveHandles,  // every archive handle function
    DatafileHandles, // every datafile handle function and the previews
    EntryDatafiles,  // an archive entry's datafile opened in memory; with it the preview's mip count and format
    ExtractOpen,     // an entry extracted with its datafile kept open in memory from the same decoding
    PreviewLevels,   // a texture's mip levels below the top in the preview
    ArchiveLines,    // the list's lines, plain and expanded, through the handles
    DatafileLines,
    ArchiveInformation, // an item's information through the handles
    DatafileInformation,
    ArchiveRebuild,
    DatafileRebuild,
    ArchiveEdits,    // Replace and Remove through an archive handle, written as the classic calls write them
    DatafileEdits,   // Replace through a datafile handle, likewise
    ArchiveOutcomes, // what each archive handle call wrote and refused, as data
    DatafileOutcomes,
    Reasons, // after a handle's call gives up, its error text tells why
};
bool Offers(const DLL_record &record, Feature feature);

struct NodeDesc {
    NodeDesc *next = nullptr;
    NodeDesc *previous = nullptr;
    DLL_record record;
};

class TDLLhandler {
public:
    TDLLhandler() = default;
    ~TDLLhandler();
    TDLLhandler(const TDLLhandler &) = delete;
    TDLLhandler &operator=(const TDLLhandler &) = delete;

    void AddPlugin(const DLL_record &record);
    // Copies the current record into `record`; leaves it unchanged when the list is empty.
    void CurrentPlugin(DLL_record &record) const;
    bool FirstPlugin();
    bool NextPlugin();
    bool SelectPlugin(int32_t id);

    // Loads, binds and describes one library and adds it to the registry. Returns false when the
    // library cannot be loaded (silently) or lacks a mandatory operation (logged). Throws
    // HostFailure when the plug-in reports an unexpected failure while it describes itself.
    // A relative `path` is taken from `folder`, or from the working folder when `folder` is empty.
    bool LoadPlugin(const std::string &path, std::string &selectorText, std::string &filterText,
                    LogCallback logCallback, VorlenWindow busyWindow, const std::filesystem::path &folder = {});

    NodeDesc *first = nullptr;
    NodeDesc *current = nullptr;
    int32_t count = 0;
};

// "A:" and the letters O E I + R - of the present archive operations, " D:" and the same for the
// data family.
std::string CapabilityText(const DLL_record &record);
// The version divided by 1000 with three decimals and "." whatever the locale: 850 is "0.850".
std::string VersionText(int32_t version);
// displayName, " v ", the version text, three blanks and the capability text.
std::string SelectorText(const DLL_record &record);

// Where the plug-in scan looks, in order: "plugins" beside the program when that is a folder (a
// build folder, a Windows folder), else the installation's plug-in folder found from the
// program's folder (so that a moved installation still finds its own); then "plugins" of the
// user's data folder when it is a folder and not the same as the first. Never the working
// folder: the folder a user stands in (a downloaded mod, say) must not choose the code that runs.
std::vector<std::filesystem::path> PluginFolders(const std::filesystem::path &program,
                                                 const std::filesystem::path &userData);

// What a scan without a folder of its own reads: the folder given to ChoosePluginFolder
// (--plugin-dir) when one was, else PluginFolders() of the running program and user.
std::vector<std::filesystem::path> ScannedPluginFolders();
// For the rest of the run; no folder gives the search back.
void ChoosePluginFolder(std::optional<std::filesystem::path> folder);

// The platform's suffix of loadable libraries and the names of the compression library that lies
// in the plugins folder beside the plug-ins and is no plug-in (upper case).
using platform::kLibrarySuffix;
using platform::kSkippedLibraryNames;

} // namespace vorlen
