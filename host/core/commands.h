// The host's commands: the plug-in scan, opening files with recognition, the list menu commands,
// selection and search. Plain C++ over HostUi.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classic_calls.h"
#include "dll_handler.h"
#include "host_ui.h"

#include "platform/file.h"

namespace vorlen {

// Reads `length` bytes at `offset`; fewer when the file is shorter.
using ByteSource = std::function<std::string(int64_t offset, int32_t length)>;

// Throws HostFailure, with the reason, unless `path` is a plain file that can be opened for
// reading; the file is not kept open.
void CheckPlainFile(const std::string &path);

// The bytes of `file` at any offset, for recognition; the file must outlive the source.
ByteSource FileBytes(const platform::NativeFile &file);

// True when some tag of `tagList` matches the bytes of the file.
bool MatchesTags(const std::vector<tags> &tagList, const ByteSource &read);

// The rule of Select and Find: "*" matches everything, an empty pattern nothing, anything else
// a substring compared with a-z folded to upper case.
bool MatchesPattern(std::string_view pattern, std::string_view text);

// The same rule with the pattern folded once, for matching many items.
class PatternMatcher {
public:
    explicit PatternMatcher(std::string_view pattern);
    bool operator()(std::string_view text) const;

private:
    bool all_;
    std::string upper_;
};

// The name a list item's text gives: the Replace dialog's suggestion before its extension. Only
// for plug-ins without handles, whose items have no name of their own.
std::string ReplaceSuggestion(int page, std::string_view itemText);
// The file name the Replace dialog proposes: the item's `name`, with ".dds" for a texture and
// ".txt" for a string package (named so by its expanded line, or found as NAME.dds or NAME.txt in
// `folder`, the working folder when empty, where NAME is not).
std::string ReplaceFileName(int page, std::string_view itemText, const std::string &name,
                            const std::string &folder = {});

// True when `record` lists the files of `page` (kArchives or kDatafiles) through its handles,
// and gives their items' information through them.
bool ListsThroughHandles(int page, const DLL_record &record);
bool InformsThroughHandles(int page, const DLL_record &record);

// False when the file at `path` is no longer `listed`: its device, number, size and time.
bool StillListed(const std::string &path, const platform::FileInfo &listed);
// The replace dialog's filter for that name: text files for a text file, pictures (DDS, PNG,
// TGA) for any other item of a datafile, everything for an archive entry; "All Files" always too.
std::string ReplaceFilter(int page, std::string_view fileName);

// What the latest Extract, Replace or Remove saw of the plug-in: how many items it was called
// for, how many calls returned true, and how many gave up: returned false after logging a "! "
// line during the call. Every false result is a failed item: items that write nothing by
// design come back true.
struct CommandOutcome {
    int calls = 0;
    int written = 0;
    int gaveUp = 0;
};

class Commands {
public:
    explicit Commands(HostUi &ui);
    ~Commands();
    Commands(const Commands &) = delete;
    Commands &operator=(const Commands &) = delete;

    TDLLhandler &Registry() { return registry_; }
    HostUi &Ui() { return ui_; }

    // Loads every library of ScannedPluginFolders(), or of `folders` in their order; the log
    // names each folder before its libraries.
    void ScanPlugins();
    void ScanPlugins(const std::vector<std::filesystem::path> &folders);
    void ScanPlugins(const std::filesystem::path &folder) { ScanPlugins(std::vector<std::filesystem::path>{folder}); }

    // Button1Click / Button2Click with the dialog: asks for a file and opens it on `page`.
    void OpenWithDialog(int page);
    void OpenArchive() { OpenWithDialog(kArchives); }
    void OpenDatafile() { OpenWithDialog(kDatafiles); }
    // The same from the chosen path on (the dialog already confirmed).
    void OpenFile(int page, const std::string &path);

    void Information();
    void Extract();
    void Add();
    void Replace();
    void Remove();

    void SelectMatching(); // Find1Click
    void SelectAll();
    void SelectNone();
    void InvertSelection();
    void FindNext(); // Find2Click

    // The debug page: each asks for a file with the dialog.
    void Uncompress(); // Button3Click
    void Compress();   // Button4Click
    void Crc();        // Button5Click
    // True when the latest debug tool did not get its work done (a failed decompression).
    bool ToolFailed() const { return toolFailed_; }

    // Ticks matching items of `page` and returns how many matched.
    int TickMatching(int page, std::string_view pattern);

    const std::string &LastSearch() const { return lastSearch_; }
    const CommandOutcome &LastOutcome() const { return outcome_; }
    // True while a command runs; other commands started meanwhile (from the extraction loop's
    // pending messages) are refused with kBusyLine.
    bool Running() const { return running_; }
    // Asks a running extraction loop to stop once the current item is done.
    void RequestStop() { stopRequested_ = running_; }
    // True when the latest open's load operation reported that it could not load the file.
    bool LoadFailed() const { return loadFailed_; }
    // The file the list of `page` (kArchives or kDatafiles) was made from, as it was when opened;
    // none before a file was opened there.
    std::optional<platform::FileInfo> ListedFile(int page) const { return listed_[page == kArchives ? 0 : 1]; }

    // Where extractions write: the folder of the file last chosen in the dialog, or the one given
    // here; empty (at first) is the working folder.
    const std::string &OutputFolder() const { return folder_; }
    void SetOutputFolder(std::string folder) { folder_ = std::move(folder); }
    // As a confirmed dialog does: the folder of `path` becomes the output folder.
    void UseFolderOf(const std::string &path);
    // The names of the items of `page`, in list order, as the plug-in's handle gives them when
    // the plug-in offers handles and the file is still the one listed; else as their texts give.
    // Read once per listing: the preview asks for them on each item it shows.
    const std::vector<std::string> &ItemNames(int page);

private:
    // Loads the libraries of one folder, in the order the file system lists them.
    void ScanFolder(const std::filesystem::path &folder, VorlenWindow busyWindow, std::string &filterText);
    void OpenChosenFile(int page, const std::string &path);
    template <class Body> void RunCommand(Body &&body);
    std::optional<std::string> AskFile();
    // False, after logging kBusyLine, while another command runs.
    bool Idle();
    // The page the menu commands work on: the active list page when its list holds items, else -1.
    int MenuPage() const;
    // The operation of the page's family; logs the missing-operation message when it is absent.
    template <class Fn>
    Fn Operation(int page, const DLL_record &record, Fn DLL_record::*archiveOp, Fn DLL_record::*dataOp,
                 const char *support);
    void CheckFailure(const DLL_record &record);
    // Starts a run of the plug-in's outputs for the command, with the replace question of this
    // window; a plug-in without VorlenBeginRun replaces files as before.
    void BeginRun(const DLL_record &record);
    // Replace (with the dialog's file) or Remove of the focused item of `page` through a fresh
    // handle of the listed file: the file the classic call writes, beside it; a file no longer
    // the one listed is refused with a "! " line.
    // The Replace dialog for item `focused` of `page`, its proposal set: the file chosen, if any.
    std::optional<std::string> AskReplacement(int page, int focused);
    void RebuildListed(int page, const DLL_record &record, bool remove);
    // The plug-in's replace query: asks the window unless an "all" answer or a Cancel of this
    // command already decided; a Cancel also stops the extraction loop.
    static VorlenFlag AnswerReplace(void *commands, const char *path) noexcept;
    // Counts one plug-in call into outcome_; `giveUpsBefore` is the "! " line count before it.
    void Tally(VorlenFlag result, int giveUpsBefore);
    // Extracts the ticked items of `page` (all of `only` when given) through the plug-in's
    // handles into the output folder, or through its classic export in that folder.
    void ExtractTicked(int page, const DLL_record &record, std::optional<int> only);
    // The flags of the contract's extract calls for `page` from the option boxes.
    uint32_t ExtractFlags(int page) const;
    // Lists the file of `page` through the plug-in's handles: the open's lines are the load's,
    // each item's line the one the classic load would report.
    void ListThroughHandles(int page, const DLL_record &record);
    // Before a classic call on the items of `page`: a list that came from the handles is loaded
    // into the plug-in's classic current file first (its lines not shown again), once a listing
    // and plug-in, so that the call acts on the file listed. Throws HostFailure when the file is
    // no longer the one listed.
    void LoadClassicState(int page, const DLL_record &record);

    // The lines and items of the classic callbacks while a command of this object runs.
    class Target : public ClassicTarget {
    public:
        explicit Target(Commands &commands) : commands_(commands) {}
        void Line(std::string_view line) override;
        void Item(int page, std::string_view line) override;
        int giveUps = 0; // "! " lines: the operation that logged one gave up
        // While set, lines are dropped and items only counted: a load the list already shows.
        bool silent = false;
        int silentItems = 0;

    private:
        Commands &commands_;
    };

    HostUi &ui_;
    TDLLhandler registry_;
    std::string lastSearch_;
    CommandOutcome outcome_;
    bool running_ = false;
    bool stopRequested_ = false;
    bool loadFailed_ = false;
    bool toolFailed_ = false;
    std::optional<platform::FileInfo> listed_[2];
    // Whether each list came from the handles, and the plug-in whose classic current file holds
    // it since: only such a list needs LoadClassicState.
    bool handleListed_[2] = {false, false};
    std::optional<int32_t> classicOf_[2];
    std::string folder_;
    struct Names {
        bool read = false; // from the handle, for the whole listing
        std::vector<std::string> names;
    } names_[2];
    Target target_{*this};
    // What the command's earlier replace answers decided for the rest of it.
    enum class ReplaceRule { Ask, OverwriteAll, SkipAll, Cancelled } replaceRule_ = ReplaceRule::Ask;
};

// The log line of a command refused while another one runs.
extern const char kBusyLine[];
// The log line of an extraction loop stopped before its end.
extern const char kStoppedLine[];
// The log line of a Find that found nothing below the top item.
std::string NotFoundLine(std::string_view pattern);

} // namespace vorlen
