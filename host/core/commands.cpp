/*
 * Runs the host's commands on the files listed on the archive and datafile pages, from scanning
 * for plug-ins to opening, extracting, editing, searching and the debug tools. Opening finds a
 * plug-in by its tags, leaves it as the registry's current one and records the file's identity;
 * the later list commands take that current plug-in and work on the items listed. A command goes
 * either through handles, reopened for it and checked against the recorded identity, or through
 * classic calls, which take only an index and so need the plug-in to have loaded the file before.
 * RunCommand keeps a second command from starting while one runs and shows what a failing one
 * throws.
 */
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "debug_tools.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace vorlen {
namespace {

// Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through unchanged
// and the result has the same length as the input, whatever the locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = Upper(c);
    return out;
}

// Strips control characters as well as spaces. Without the casts, a platform with signed char
// would take bytes from 0x80 up for negative numbers and cut UTF-8 letters off the ends. The
// result points into the caller's text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// The per-page arrays use slot 0 for kArchives and slot 1 for anything else, so a page that is
// neither list has to be turned away here before it reaches them.
bool IsListPage(int page) { return page == kArchives || page == kDatafiles; }

// ForceFailed is kept apart from NotMatched because DoNotCheck may overrule a failed tag match,
// but not a selector choice for which no plug-in could be selected.
enum class Recognition { Matched, NotMatched, ForceFailed };

// Opens `path` for reading only when it is a plain file: a FIFO would block the read and a
// folder or device is no file a plug-in can take.
platform::NativeFile OpenPlainFile(const std::string &path) {
    platform::NativeFile file;
    if (!file.OpenRead(path)) throw HostFailure("Cannot open file \"" + path + "\". " + platform::ErrorText());
    platform::FileInfo info;
    // The kind is asked of the opened file rather than of the path, so the file that was checked
    // is the one read afterwards.
    if (!file.Info(info) || info.kind != platform::FileKind::Plain) {
        // A plain kind can get here only when Info itself failed, so the system's error text takes
        // the place of a kind.
        const std::string kind =
            info.kind == platform::FileKind::Plain ? platform::ErrorText() : platform::KindName(info.kind);
        throw HostFailure("Cannot open file \"" + path + "\": it is " + kind + ", not a plain file.");
    }
    return file;
}

// True when `record` offers the handles of `page`'s kind.
bool HandlesOffered(int page, const DLL_record &record) {
    return Offers(record, page == kArchives ? Feature::ArchiveHandles : Feature::DatafileHandles);
}

// `folder` as a handle's extraction takes it: empty for the working folder, whose outputs the
// plug-in names by their names alone, as its classic calls do.
std::string HandleFolder(const std::string &folder) {
    if (folder.empty()) return folder;
    std::error_code ec;
    // Compares the folders themselves and not their spelling, so "." or a link to the working
    // folder also counts as the working folder. When the comparison fails, the folder is passed on
    // as it was named.
    const bool working = std::filesystem::equivalent(platform::FsPath(folder), std::filesystem::current_path(ec), ec);
    return working && !ec ? std::string() : folder;
}

// The file listed on a page, opened again through the plug-in's handles for one command: the
// lines of its open are the load's again and are not shown; later lines go to `lines`.
class ListedHandle {
public:
    // Refuses with HostFailure before the plug-in opens anything when no identity was recorded or
    // the file differs from it. The item indices of the command come from the list on screen, so
    // they mean the same items only while the file is the listed one.
    ListedHandle(const DLL_record &record, int page, const std::string &path,
                 const std::optional<platform::FileInfo> &listed, int listCount,
                 std::function<void(const std::string &)> lines)
        : lines_(std::move(lines)) {
        const char *what = page == kArchives ? "archive" : "datafile";
        if (!listed || !StillListed(path, *listed))
            throw HostFailure(std::string("The ") + what + " has changed since it was listed; open it again.");
        // The sink holds `this` and may be called for as long as the handle lives, which is why
        // the object can't be copied.
        auto sink = [this](const std::string &line) {
            if (!opening_ && lines_) lines_(line);
        };
        if (page == kArchives)
            archive_.emplace(record, path, sink);
        else
            datafile_.emplace(record, path, sink);
        opening_ = false;
        // The identity was compared before the open; the count is compared after it, because an
        // index taken from a list of another length could name another item or none.
        if (!Opened() || Count() != listCount)
            throw HostFailure(std::string("The ") + what + " no longer lists as it did; open it again.");
    }
    ListedHandle(const ListedHandle &) = delete;
    ListedHandle &operator=(const ListedHandle &) = delete;

    // The rebuilds of Replace and Remove, written where the classic calls write them.
    bool Replace(int32_t index, const std::string &file) {
        return archive_ ? archive_->Replace(index, file) : datafile_->Replace(index, file);
    }
    bool Remove(int32_t index) { return archive_->Remove(index); } // archives only: records are not removed here

    bool Opened() const { return archive_ ? archive_->Opened() : datafile_->Opened(); }
    int32_t Count() const { return archive_ ? archive_->Count() : datafile_->Count(); }
    std::string Name(int32_t index) const {
        return archive_ ? archive_->ItemAt(index).name : datafile_->ItemAt(index).name;
    }
    void BeginRun(const PluginArchive::Query &query) {
        if (archive_)
            archive_->BeginRun(query);
        else
            datafile_->BeginRun(query);
    }
    bool Extract(int32_t index, const std::string &folder, uint32_t flags) {
        return archive_ ? archive_->Extract(index, folder, flags) : datafile_->Extract(index, folder, flags);
    }
    bool Information(int32_t index) { return archive_ ? archive_->Information(index) : datafile_->Information(index); }

private:
    // May be empty, as when only the names are wanted; the sink then drops the later lines too.
    std::function<void(const std::string &)> lines_;
    bool opening_ = true;
    // The constructor fills exactly one of the two, chosen by the page. The methods ask archive_
    // and take datafile_ otherwise.
    std::optional<PluginArchive> archive_;
    std::optional<PluginDatafile> datafile_;
};

// True when `record` offers Replace (or Remove) of `page` over its handles.
bool EditsOffered(int page, const DLL_record &record, bool remove) {
    if (page == kArchives) return PluginArchive::EditsOffered(record);
    // Records are removed by the classic call only.
    return !remove && PluginDatafile::EditsOffered(record);
}

} // namespace

// Listing, information, edits and extraction are each decided by a test of their own, so a file
// listed through handles may still meet a classic command. LoadClassicState bridges that case.
bool ListsThroughHandles(int page, const DLL_record &record) {
    return page == kArchives ? PluginArchive::LinesOffered(record) : PluginDatafile::LinesOffered(record);
}

bool InformsThroughHandles(int page, const DLL_record &record) {
    return page == kArchives ? PluginArchive::InformationOffered(record) : PluginDatafile::InformationOffered(record);
}

// Device and file number catch another file put under the same name; size and modification time
// catch a change made in place. A path that can't be looked up counts as changed.
bool StillListed(const std::string &path, const platform::FileInfo &listed) {
    platform::FileInfo now;
    return platform::PathInfo(path, now, true) && now.kind == listed.kind && now.device == listed.device &&
           now.file == listed.file && now.size == listed.size && now.modified == listed.modified;
}

// Called for the HostFailure it may throw; the opened file is dropped at once.
void CheckPlainFile(const std::string &path) { OpenPlainFile(path); }

// The returned reader refers to `file` and must not outlive it. It goes on after short reads and
// stops at the end of the file or at an error, so the result may be shorter than asked: 8 bytes at
// offset 4 of a 10-byte file give 6. A negative offset or length gives an empty string.
ByteSource FileBytes(const platform::NativeFile &file) {
    return [&file](int64_t offset, int32_t length) {
        std::string bytes(static_cast<size_t>(length < 0 ? 0 : length), '\0');
        size_t done = 0;
        while (offset >= 0 && done < bytes.size()) {
            const int64_t got = file.ReadAt(bytes.data() + done, bytes.size() - done, uint64_t(offset) + done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    };
}

// One matching tag is enough. Tags without bytes, with a length of zero or less or with a negative
// offset are passed over, so a plug-in with no usable tag, or with an empty list, recognises
// nothing.
bool MatchesTags(const std::vector<tags> &tagList, const ByteSource &read) {
    for (const tags &tag : tagList) {
        if (!tag.bytes || tag.length <= 0 || tag.offset < 0) continue;
        std::string got = read(tag.offset, tag.length);
        // The length is compared first: a file that ends inside the tag's range gives fewer bytes,
        // and memcmp would read past them.
        if (got.size() == static_cast<size_t>(tag.length) &&
            std::memcmp(got.data(), tag.bytes, static_cast<size_t>(tag.length)) == 0)
            return true;
    }
    return false;
}

// The pattern is put in upper case once here, as one matcher is run over a whole list. Only a
// pattern that is exactly "*" matches everything; in a longer pattern the star is an ordinary
// character.
PatternMatcher::PatternMatcher(std::string_view pattern) : all_(pattern == "*"), upper_(UpperText(pattern)) {}

// Looks for the pattern anywhere in the text, ignoring the case of ASCII letters. "tex" is found
// in "aTeX_01": position 0 fails on A against T, then position 1 matches T, E and X and k reaches
// 3. An empty pattern matches nothing.
bool PatternMatcher::operator()(std::string_view text) const {
    if (all_) return true;
    const size_t n = upper_.size();
    if (n == 0 || text.size() < n) return false;
    // The bound keeps text[at + k] inside the text for each k below n.
    for (size_t at = 0; at + n <= text.size(); ++at) {
        if (Upper(text[at]) != upper_[0]) continue;
        size_t k = 1;
        while (k < n && Upper(text[at + k]) == upper_[k])
            ++k;
        if (k == n) return true;
    }
    return false;
}

bool MatchesPattern(std::string_view pattern, std::string_view text) { return PatternMatcher(pattern)(text); }

// Cuts the item's name out of its list line. An archive line gives what stands before the first
// double space: "a.dds  1024" gives "a.dds". A datafile line gives what stands between the first
// two " - ": in "12 - wood - Texture data" they begin at 2 and 9, so 4 characters from 5 are
// taken, "wood". Without a separator the whole line is the name; a datafile line with just one
// gives an empty name.
std::string ReplaceSuggestion(int page, std::string_view text) {
    if (page == kArchives) {
        size_t pair = text.find("  ");
        return std::string(pair == std::string_view::npos ? text : Trim(text.substr(0, pair)));
    }
    size_t first = text.find(" - ");
    if (first == std::string_view::npos) return std::string(text);
    size_t second = text.find(" - ", first + 3);
    if (second == std::string_view::npos) return std::string();
    return std::string(Trim(text.substr(first + 3, second - first - 3)));
}

// Archive names and empty names are returned unchanged. `folder` is where extraction writes, and
// it is searched only when the line doesn't tell the type.
std::string ReplaceFileName(int page, std::string_view itemText, const std::string &name, const std::string &folder) {
    if (page != kDatafiles || name.empty()) return name;
    // A texture is replaced from a DDS file, a string package from its text file, as extraction
    // writes them (NAME.dds, NAME.txt). An expanded line names the type; a plain one gives only
    // the name, and the file extraction left beside it tells.
    if (itemText.ends_with(" - String package")) return name + ".txt";
    if (itemText.ends_with(" - Texture data")) return name + ".dds";
    const std::filesystem::path in = platform::FsPath(folder);
    std::error_code ec;
    // A file with exactly this name wins over the two extensions, and .dds is tried before .txt,
    // so with both present the .dds is suggested. The error code makes a failed lookup count as no
    // such file instead of throwing.
    if (std::filesystem::exists(in / platform::FsPath(name), ec)) return name;
    for (const char *extension : {".dds", ".txt"})
        if (std::filesystem::is_regular_file(in / platform::FsPath(name + extension), ec)) return name + extension;
    return name;
}

// The filter follows the suggested name, not the item's type: "intro.txt" gets the text filter,
// while a bare name for which no extension was found gets the picture filter.
std::string ReplaceFilter(int page, std::string_view fileName) {
    if (page != kDatafiles) return "*.*";
    if (fileName.ends_with(".txt")) return "Text files|*.txt|All Files|*.*";
    return "Pictures (DDS, PNG, TGA)|*.dds;*.png;*.tga|All Files|*.*";
}

// These two lines begin with "- " and not with "! ", the mark Target::Line counts as a plug-in
// giving up.
const char kBusyLine[] = "- Busy: another command is still running; this one was not started.";
const char kStoppedLine[] = "- Extraction stopped before the end of the list.";

std::string NotFoundLine(std::string_view pattern) {
    return "Find: no item below the top one matches \"" + std::string(pattern) + "\".";
}

// Takes the plug-in's log lines. A leading "! " raises giveUps, which Tally compares before and
// after a call to tell a refusal from a plain failure. While silent, a line is neither shown nor
// counted.
void Commands::Target::Line(std::string_view line) {
    if (silent) return;
    if (line.starts_with("! ")) ++giveUps;
    commands_.ui_.Log(std::string(line));
}

// While silent, items are counted and not listed, so that LoadClassicState can compare the number
// with the list already on the page.
void Commands::Target::Item(int page, std::string_view line) {
    if (silent)
        ++silentItems;
    else
        commands_.ui_.AddListItem(page, line);
}

// Makes the folder of a chosen file the output folder for later extractions. A bare file name has
// no parent path and leaves folder_ as it was.
void Commands::UseFolderOf(const std::string &path) {
    const std::filesystem::path folder = platform::FsPath(path).parent_path();
    if (!folder.empty()) folder_ = platform::Utf8Path(folder);
}

Commands::Commands(HostUi &ui) : ui_(ui) {
    // Both programs make their commands first: from then on a write past a file size limit fails
    // that write (the plug-in's and the debug tools' alike) instead of ending the program.
    platform::IgnoreFileSizeSignal();
}

Commands::~Commands() = default;

// A command can be asked for while another runs because extraction processes the window's events
// between items. The caller has to stop when this returns false.
bool Commands::Idle() {
    if (running_) ui_.Log(kBusyLine);
    return !running_;
}

// Frame of the commands: their bodies may throw HostFailure from any depth, and it ends up here as
// one shown error, after which the flags are reset so that the next command can start. A stop
// asked for in one command doesn't reach the next.
template <class Body> void Commands::RunCommand(Body &&body) {
    if (!Idle()) return;
    running_ = true;
    stopRequested_ = false;
    ClassicScope classic(target_);
    try {
        body();
    } catch (const std::exception &e) {
        ui_.ShowError(e.what());
    }
    running_ = false;
    stopRequested_ = false;
}

// Counts one call. With 5 calls, 3 of them successful and 1 failing after a "! " line, the outcome
// is calls 5, written 3 and gaveUp 1; the remaining call failed without such a line.
// `giveUpsBefore` has to be read just before the call being counted.
void Commands::Tally(VorlenFlag result, int giveUpsBefore) {
    ++outcome_.calls;
    if (result) ++outcome_.written;
    if (!result && target_.giveUps > giveUpsBefore) ++outcome_.gaveUp;
}

// Turns the error text a plug-in left behind into a HostFailure, thrown only after its call has
// returned, so no exception passes through plug-in code. A plug-in without the entry, or with a
// null or empty text, counts as having no failure.
void Commands::CheckFailure(const DLL_record &record) {
    if (!record.opLastError) return;
    const char *text = record.opLastError();
    if (text && *text) throw HostFailure(std::string(text));
}

// Prepares a classic plug-in for a run that writes files. The rule goes back to Ask so that an
// "all" or "cancel" answer from an earlier command doesn't decide this one. Both plug-in entries
// are optional.
void Commands::BeginRun(const DLL_record &record) {
    replaceRule_ = ReplaceRule::Ask;
    if (record.opBeginRun) {
        // The `this` handed over here is the pointer AnswerReplace casts back to Commands.
        record.opBeginRun(&Commands::AnswerReplace, this);
        CheckFailure(record);
    }
    // The formats to write as well, for the run's datafile extractions.
    if (record.opSetWriteFlags) {
        // Set for each run even when both options are off, so the flags of an earlier run don't
        // stay in force.
        record.opSetWriteFlags((ui_.Option(Box::WritePng) ? uint32_t{VorlenWritePng} : 0) |
                               (ui_.Option(Box::WriteGltf) ? uint32_t{VorlenWriteGltf} : 0));
        CheckFailure(record);
    }
}

// Answers the plug-in's question whether an existing file may be overwritten: 1 for yes, 0 for no.
// An "all" answer or a cancel is kept in replaceRule_, and later files of the run are answered
// without asking. The handle runs come here too, through a lambda.
VorlenFlag Commands::AnswerReplace(void *commands, const char *path) noexcept {
    auto &self = *static_cast<Commands *>(commands);
    switch (self.replaceRule_) {
    case ReplaceRule::OverwriteAll: return 1;
    case ReplaceRule::SkipAll:
    case ReplaceRule::Cancelled: return 0;
    case ReplaceRule::Ask: break;
    }
    ReplaceAnswer answer = ReplaceAnswer::Skip;
    try {
        answer = self.ui_.AskReplace(path ? path : "");
    } catch (...) {
        // No answer is no permission; the failure must not unwind through the plug-in.
        answer = ReplaceAnswer::Skip;
    }
    switch (answer) {
    case ReplaceAnswer::Overwrite: return 1;
    case ReplaceAnswer::OverwriteAll: self.replaceRule_ = ReplaceRule::OverwriteAll; return 1;
    case ReplaceAnswer::Skip: return 0;
    case ReplaceAnswer::SkipAll: self.replaceRule_ = ReplaceRule::SkipAll; return 0;
    case ReplaceAnswer::Cancel:
        // Cancel works on two levels: the rule refuses further existing files within the current
        // item, and stopRequested_ ends the extraction loop before its next item. The stop is set
        // only while a command runs, so none is left waiting for a later one.
        self.replaceRule_ = ReplaceRule::Cancelled;
        self.stopRequested_ = self.running_;
        return 0;
    }
    // Reached only by a value outside the listed answers, which is treated as a refusal.
    return 0;
}

// Returns -1 when the active page is no list or its list is empty; the menu commands then end
// without a message.
int Commands::MenuPage() const {
    int page = ui_.ActivePage();
    return IsListPage(page) && ui_.ListCount(page) > 0 ? page : -1;
}

// Picks the entry of the page's kind and returns null, after logging why, when the plug-in lacks
// it. The line goes straight to the log and not through Target::Line, so it doesn't count as a
// give-up.
template <class Fn>
Fn Commands::Operation(int page, const DLL_record &record, Fn DLL_record::*archiveOp, Fn DLL_record::*dataOp,
                       const char *support) {
    Fn op = record.*(page == kArchives ? archiveOp : dataOp);
    if (!op)
        ui_.Log(std::string("! Plugin doesn't have ") + (page == kArchives ? "archive" : "data") + " file " + support +
                " support.");
    return op;
}

// A chosen file also moves the output folder to where it lies, whichever command asked, so later
// extractions write there. A cancelled dialog changes nothing.
std::optional<std::string> Commands::AskFile() {
    std::optional<std::string> path = ui_.RunOpenDialog();
    if (path) {
        UseFolderOf(*path);
        ui_.Repaint();
    }
    return path;
}

// Loads the plug-ins that lie directly in `folder`. filterText is handed to each load and carried
// on from folder to folder. A library that fails with HostFailure is shown and the scan goes on
// with the next. A folder that can't be read ends the loop through the error code instead of
// throwing.
void Commands::ScanFolder(const std::filesystem::path &folder, VorlenWindow busyWindow, std::string &filterText) {
    ui_.Log("Plugins folder: " + platform::Utf8Path(folder));
    // The folder is read where it lies; the working folder stays as it is.
    const std::string here = std::string(".") + char(std::filesystem::path::preferred_separator);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = platform::Utf8Path(it->path().filename());
        std::error_code typeEc;
        if (name == "." || name == ".." || name.empty() || platform::IsHiddenFile(platform::Utf8Path(it->path())))
            continue;
        if (!it->is_regular_file(typeEc)) continue;
        std::string upper = UpperText(name);
        std::string suffix = UpperText(kLibrarySuffix);
        // The size test keeps the subtraction from wrapping round for names shorter than the
        // suffix; compare gives non-zero when the ending differs. For a suffix ".SO", "A.SO" is
        // compared from position 1.
        if (upper.size() < suffix.size() || upper.compare(upper.size() - suffix.size(), suffix.size(), suffix))
            continue;
        bool skipped = false;
        // Compared with the upper-case name, so the entries of the skip list must be in upper case
        // to have an effect.
        for (const std::string &skip : kSkippedLibraryNames)
            skipped = skipped || upper == skip;
        if (skipped) continue;
        std::string selectorText;
        try {
            if (registry_.LoadPlugin(here + name, selectorText, filterText, &ClassicLogLine, busyWindow, folder)) {
                ui_.AddSelectorItem(selectorText);
                DLL_record record;
                // Has to follow the load directly, since it takes the registry's current plug-in
                // for the one just loaded. An image is added even without an icon, so that images
                // and selector items stay equal in number.
                registry_.CurrentPlugin(record);
                ui_.AddImage(record.icon ? *record.icon : std::vector<uint8_t>());
            }
        } catch (const HostFailure &e) {
            ui_.ShowError(e.what());
        }
    }
}

void Commands::ScanPlugins() { ScanPlugins(ScannedPluginFolders()); }

// Scans the folders in the order given. The count logged is the registry's total, and the dialog
// gets its filter once, after the last folder.
void Commands::ScanPlugins(const std::vector<std::filesystem::path> &folders) {
    ClassicScope classic(target_);
    VorlenWindow busyWindow = ui_.BusyWindow();
    std::string filterText = "All Files|*.*";
    for (const std::filesystem::path &folder : folders)
        ScanFolder(folder, busyWindow, filterText);
    if (registry_.count == 0)
        ui_.Log("No plugins in the plugins directory?");
    else
        ui_.Log("Loaded " + std::to_string(registry_.count) + " game plugins.");
    ui_.SetDialogFilter(filterText);
}

void Commands::OpenWithDialog(int page) {
    RunCommand([&] {
        // Clears a name left in the dialog by an earlier replacement's suggestion.
        ui_.SetDialogFileName("");
        if (registry_.count < 1) {
            ui_.Log("No plugins loaded!");
            return;
        }
        std::optional<std::string> path = AskFile();
        if (!path) return;
        // The window may send the file to the other list page; an answer that is no list page
        // falls back to the one asked for. The page is switched before opening, so the items
        // appear on the page being shown.
        int target = ui_.PageToOpen(page, *path);
        if (!IsListPage(target)) target = page;
        if (target != page) ui_.SetActivePage(target);
        OpenChosenFile(target, *path);
    });
}

void Commands::OpenFile(int page, const std::string &path) {
    RunCommand([&] { OpenChosenFile(page, path); });
}

// Forgets what was kept of the page's earlier file first, so that an open that fails halfway
// leaves no old list, identity or names behind. Then it recognises the file, has the plug-in list
// it and, when asked, extracts a lone item.
void Commands::OpenChosenFile(int page, const std::string &path) {
    loadFailed_ = false;
    listed_[page == kArchives ? 0 : 1].reset();
    names_[page == kArchives ? 0 : 1] = {};
    handleListed_[page == kArchives ? 0 : 1] = false;
    classicOf_[page == kArchives ? 0 : 1].reset();
    ui_.ClearList(page);
    ui_.SetPathText(page, path);

    Recognition result = Recognition::NotMatched;
    {
        // The file and its reader live only inside this block; recognition is over before the
        // plug-in is asked to load the path.
        platform::NativeFile file = OpenPlainFile(path);
        // Taken before the plug-in reads it: a file changed meanwhile is then not the one listed.
        platform::FileInfo listed;
        if (file.Info(listed)) listed_[page == kArchives ? 0 : 1] = listed;
        const ByteSource read = FileBytes(file);
        auto tagsOf = [&](const DLL_record &r) -> const std::vector<tags> & {
            static const std::vector<tags> none;
            const auto &list = page == kArchives ? r.archiveTags : r.dataTags;
            return list ? *list : none;
        };
        DLL_record record;
        int choice = ui_.SelectorChoice();
        // Position 0 or below stands for no particular plug-in and leaves recognition on. With a
        // forced plug-in only its own tags are tried.
        if (ui_.Option(Box::ForcePlugin) && choice > 0) {
            if (!registry_.SelectPlugin(choice)) {
                ui_.Log("! Error forcing plugin?");
                result = Recognition::ForceFailed;
            } else {
                registry_.CurrentPlugin(record);
                if (MatchesTags(tagsOf(record), read)) result = Recognition::Matched;
            }
        } else if (registry_.FirstPlugin()) {
            // The match is tested before NextPlugin, so the walk stops with the matching plug-in
            // still current; the code below and the later commands depend on that.
            do {
                registry_.CurrentPlugin(record);
                if (MatchesTags(tagsOf(record), read)) result = Recognition::Matched;
            } while (result != Recognition::Matched && registry_.NextPlugin());
        }
    }

    // DoNotCheck lets a datafile through although no tag matched, and it then goes to the
    // registry's current plug-in, which is the forced one when a selector choice was made.
    // Archives need a match in any case.
    bool recognised = result == Recognition::Matched || (page == kDatafiles && ui_.Option(Box::DoNotCheck) &&
                                                         result != Recognition::ForceFailed && registry_.count > 0);
    if (!recognised) {
        ui_.Unrecognised(page, path);
        return;
    }
    DLL_record record;
    registry_.CurrentPlugin(record);
    ui_.Log("Found a file of type: " + record.typeName);
    ui_.SetTabImage(page, record.id);

    if (ListsThroughHandles(page, record)) {
        ListThroughHandles(page, record);
    } else {
        VorlenLoadFn load = Operation(page, record, &DLL_record::opLoad, &DLL_record::opDataLoad, "loading");
        if (!load) return;
        ItemCallback callback = page == kArchives ? &ClassicArchiveItem : &ClassicDataItem;
        std::string fileName = ui_.PathText(page);
        // The plug-in is given the address of the local `callback` and the text of the local
        // `fileName`, so both have to last until load returns. loadFailed_ is set before
        // CheckFailure, which may throw.
        loadFailed_ = load(fileName.c_str(), &callback, ui_.Option(Box::ExpandInfo) ? 1 : 0) == 0;
        CheckFailure(record);
    }

    VorlenIndexFlagFn extract = page == kArchives ? record.opExtract : record.opDataExtract;
    if (ui_.Option(Box::AutoConvert) && ui_.ListCount(page) == 1 && extract) {
        if (page == kDatafiles) ui_.Log("Autoextracting...");
        // The automatic extraction tallies into outcome_ like any other, so the outcome is put
        // back afterwards and still describes the last command the user gave.
        const CommandOutcome kept = outcome_;
        ExtractTicked(page, record, 0);
        outcome_ = kept;
        if (page == kDatafiles) ui_.Log("Done.");
    }
}

// The handle lives only while its lines are copied to the page; later commands open their own.
// Setting handleListed_ tells LoadClassicState that this listing went past the plug-in's classic
// load. Unlike in ListedHandle, the lines of the open are logged here.
void Commands::ListThroughHandles(int page, const DLL_record &record) {
    handleListed_[page == kArchives ? 0 : 1] = true;
    const bool expanded = ui_.Option(Box::ExpandInfo);
    const std::string path = ui_.PathText(page);
    auto list = [&](auto &handle) {
        loadFailed_ = !handle.Opened();
        const int32_t n = handle.Count();
        for (int32_t i = 0; i < n; ++i)
            ui_.AddListItem(page, handle.Line(i, expanded));
    };
    auto lines = [this](const std::string &line) { target_.Line(line); };
    if (page == kArchives) {
        PluginArchive archive(record, path, lines);
        list(archive);
    } else {
        PluginDatafile datafile(record, path, lines);
        list(datafile);
    }
}

// Classic calls name an item by index alone and depend on the file the plug-in loaded last. After
// a listing through handles no such load has taken place, so this makes one, silently, before the
// first classic command. It returns at once when the listing was classic or this plug-in has
// already loaded the file.
void Commands::LoadClassicState(int page, const DLL_record &record) {
    const int slot = page == kArchives ? 0 : 1;
    if (!handleListed_[slot] || classicOf_[slot] == record.id) return;
    const char *what = page == kArchives ? "archive" : "datafile";
    VorlenLoadFn load = page == kArchives ? record.opLoad : record.opDataLoad;
    if (!load)
        throw HostFailure("The plug-in " + record.displayName + " lists this " + what +
                          " only through its handles, which do not offer this command.");
    const std::string path = ui_.PathText(page);
    if (!listed_[slot] || !StillListed(path, *listed_[slot]))
        throw HostFailure(std::string("The ") + what + " has changed since it was listed; open it again.");
    ItemCallback callback = page == kArchives ? &ClassicArchiveItem : &ClassicDataItem;
    bool loaded = false;
    {
        // The destructor ends the silence even when the load throws; otherwise the lines of later
        // commands would be lost.
        struct Silence {
            Target &target;
            ~Silence() { target.silent = false; }
        } silence{target_};
        target_.silent = true;
        target_.silentItems = 0;
        loaded = load(path.c_str(), &callback, ui_.Option(Box::ExpandInfo) ? 1 : 0) != 0;
    }
    CheckFailure(record);
    // Compares the number of items reported during the silent load with the list on the page,
    // since the command's index was chosen from that list.
    if (!loaded || target_.silentItems != ui_.ListCount(page))
        throw HostFailure(std::string("The ") + what + " no longer lists as it did; open it again.");
    // Noted only after the checks have passed, so after a failure the next command tries the load
    // again.
    classicOf_[slot] = record.id;
}

// Dump mode holds for both pages, PNG and glTF for datafiles only. The bits add up: a datafile
// with dump and PNG on gets VorlenExtractDump | VorlenWritePng.
uint32_t Commands::ExtractFlags(int page) const {
    uint32_t flags = ui_.Option(Box::DumpMode) ? uint32_t{VorlenExtractDump} : 0;
    if (page == kDatafiles) {
        if (ui_.Option(Box::WritePng)) flags |= VorlenWritePng;
        if (ui_.Option(Box::WriteGltf)) flags |= VorlenWriteGltf;
    }
    return flags;
}

// Extracts the ticked items or, with `only`, that one item without looking at ticks, progress or
// stop requests. Handles are preferred to classic calls, and both run through the same loop, so
// they count and stop alike.
void Commands::ExtractTicked(int page, const DLL_record &record, std::optional<int> only) {
    const int n = ui_.ListCount(page);
    // One step of the loop: the bar, the window's pending messages, then the item when ticked.
    auto each = [&](auto &&extractOne, auto &&afterOne) {
        // With only = 0 the loop runs from 0 to below 1, a single step; without it, from 0 to
        // below n.
        for (int i = only.value_or(0); i < (only ? *only + 1 : n); ++i) {
            if (!only) {
                ui_.SetProgress(ui_.ListCount(page) - 1, i);
                // Gives the window the chance to take a stop. It comes before the item, so a stop
                // never cuts an item short, and the items already written stay counted.
                ui_.ProcessEvents();
                if (stopRequested_) {
                    ui_.Log(kStoppedLine);
                    break;
                }
            }
            // Count and tick are read anew at each step, because the events just processed may
            // have changed the list.
            if (i < ui_.ListCount(page) && (only || ui_.IsTicked(page, i))) {
                const int before = target_.giveUps;
                Tally(extractOne(i) ? 1 : 0, before);
                afterOne();
            }
        }
    };
    if (HandlesOffered(page, record)) {
        ListedHandle handle(record, page, ui_.PathText(page), ListedFile(page), n,
                            [this](const std::string &line) { target_.Line(line); });
        // BeginRun(record) serves the classic route only, so the rule is reset here by hand. The
        // write flags go with each Extract call instead.
        replaceRule_ = ReplaceRule::Ask;
        handle.BeginRun([this](const std::string &path) { return AnswerReplace(this, path.c_str()) != 0; });
        const std::string folder = HandleFolder(folder_);
        each([&](int i) { return handle.Extract(i, folder, ExtractFlags(page)); }, [] {});
        return;
    }
    VorlenIndexFlagFn extract = page == kArchives ? record.opExtract : record.opDataExtract;
    // A classic plug-in writes into the working folder: it is the output folder for the call.
    const bool entered = InWorkingFolder(folder_, [&] {
        BeginRun(record);
        // A failure thrown here ends the whole run, but the item has been tallied by then.
        each([&](int i) { return extract(i, ui_.Option(Box::DumpMode) ? 1 : 0) != 0; }, [&] { CheckFailure(record); });
    });
    if (!entered) throw HostFailure("Cannot enter folder \"" + folder_ + "\". " + platform::ErrorText());
}

// Uses the focused item, not the ticked ones, and leaves outcome_ alone. The index is checked
// first because the focus may lie outside the list.
void Commands::Information() {
    RunCommand([&] {
        int page = MenuPage();
        if (page < 0) return;
        DLL_record record;
        registry_.CurrentPlugin(record);
        if (InformsThroughHandles(page, record)) {
            const int focused = ui_.FocusedItem(page);
            if (focused < 0 || focused >= ui_.ListCount(page)) return;
            ListedHandle handle(record, page, ui_.PathText(page), ListedFile(page), ui_.ListCount(page),
                                [this](const std::string &line) { target_.Line(line); });
            handle.Information(focused);
            return;
        }
        VorlenIndexFlagFn info =
            Operation(page, record, &DLL_record::opFileInfo, &DLL_record::opDataFileInfo, "information");
        if (!info) return;
        int focused = ui_.FocusedItem(page);
        if (focused < 0 || focused >= ui_.ListCount(page)) return;
        LoadClassicState(page, record);
        info(focused, 0);
        CheckFailure(record);
    });
}

// The classic extraction entry is required even when ExtractTicked then works through handles. The
// count logged is that of the items whose call succeeded: 5 ticked with 1 refused gives "4 files
// extracted."
void Commands::Extract() {
    RunCommand([&] {
        int page = MenuPage();
        if (page < 0) return;
        DLL_record record;
        registry_.CurrentPlugin(record);
        VorlenIndexFlagFn extract =
            Operation(page, record, &DLL_record::opExtract, &DLL_record::opDataExtract, "extraction");
        if (!extract) return;
        outcome_ = {};
        ExtractTicked(page, record, std::nullopt);
        ui_.Log(std::to_string(outcome_.written) + " files extracted.");
    });
}

void Commands::Add() {
    RunCommand([&] {
        int page = MenuPage();
        if (page < 0) return;
        DLL_record record;
        registry_.CurrentPlugin(record);
        VorlenFileIndexFn add = Operation(page, record, &DLL_record::opAdd, &DLL_record::opDataAdd, "adding");
        if (!add) return;
        // Done before the dialog, so a file that has changed is reported before the user picks
        // anything.
        LoadClassicState(page, record);
        ui_.SetDialogFilter("*.*");
        std::optional<std::string> path = AskFile();
        if (!path) return;
        BeginRun(record);
        // With no item focused, a negative index becomes 0.
        add(path->c_str(), std::max(ui_.FocusedItem(page), 0));
        CheckFailure(record);
    });
}

// Goes through the handles when the plug-in offers edits there and through the classic call
// otherwise. A cancelled dialog returns before outcome_ is cleared, so the outcome of the command
// before stays readable.
void Commands::Replace() {
    RunCommand([&] {
        int page = MenuPage();
        if (page < 0) return;
        DLL_record record;
        registry_.CurrentPlugin(record);
        if (EditsOffered(page, record, false)) {
            RebuildListed(page, record, false);
            return;
        }
        VorlenFileIndexFn replace =
            Operation(page, record, &DLL_record::opReplace, &DLL_record::opDataReplace, "replacement");
        if (!replace) return;
        int focused = ui_.FocusedItem(page);
        if (focused < 0 || focused >= ui_.ListCount(page)) return;
        LoadClassicState(page, record);
        std::optional<std::string> path = AskReplacement(page, focused);
        if (!path) return;
        outcome_ = {};
        BeginRun(record);
        // Read after BeginRun, so "! " lines logged during the preparation aren't laid to this
        // item.
        const int before = target_.giveUps;
        Tally(replace(path->c_str(), focused), before);
        CheckFailure(record);
    });
}

// Works like Replace but without a dialog. For datafiles EditsOffered is false when removing, so
// their records go by the classic call.
void Commands::Remove() {
    RunCommand([&] {
        int page = MenuPage();
        if (page < 0) return;
        DLL_record record;
        registry_.CurrentPlugin(record);
        if (EditsOffered(page, record, true)) {
            RebuildListed(page, record, true);
            return;
        }
        VorlenIndexFn remove = Operation(page, record, &DLL_record::opRemove, &DLL_record::opDataRemove, "removal");
        if (!remove) return;
        int focused = ui_.FocusedItem(page);
        if (focused < 0 || focused >= ui_.ListCount(page)) return;
        LoadClassicState(page, record);
        outcome_ = {};
        BeginRun(record);
        const int before = target_.giveUps;
        ui_.Repaint();
        Tally(remove(focused), before);
        CheckFailure(record);
    });
}

// `focused` must be a valid index, as it is used on the names unchecked. The suggestion is looked
// up in folder_ before AskFile moves that folder to the chosen file's.
std::optional<std::string> Commands::AskReplacement(int page, int focused) {
    const std::string suggested =
        ReplaceFileName(page, ui_.ListItem(page, focused), ItemNames(page)[static_cast<size_t>(focused)], folder_);
    ui_.SetDialogFilter(ReplaceFilter(page, suggested));
    ui_.SetDialogFileName(suggested);
    ui_.ProcessEvents();
    return AskFile();
}

void Commands::RebuildListed(int page, const DLL_record &record, bool remove) {
    const int focused = ui_.FocusedItem(page);
    if (focused < 0 || focused >= ui_.ListCount(page)) return;
    std::optional<std::string> file;
    if (!remove) {
        file = AskReplacement(page, focused);
        if (!file) return;
    }
    outcome_ = {};
    const int before = target_.giveUps;
    if (remove) ui_.Repaint();
    // The identity is checked after the dialog, since the file may change while the dialog is
    // open. ListedHandle checks once more and throws if it changed in between.
    const std::string path = ui_.PathText(page);
    const std::optional<platform::FileInfo> listed = ListedFile(page);
    // Told as the classic calls tell it: a refusal of the item, not a failure of the command.
    if (!listed || !StillListed(path, *listed)) {
        target_.Line(std::string("! The ") + (page == kArchives ? "archive" : "datafile") +
                     " has changed since it was loaded; nothing written. Open it again.");
        Tally(0, before);
        return;
    }
    ListedHandle handle(record, page, path, listed, ui_.ListCount(page),
                        [this](const std::string &line) { target_.Line(line); });
    replaceRule_ = ReplaceRule::Ask;
    handle.BeginRun([this](const std::string &shown) { return AnswerReplace(this, shown.c_str()) != 0; });
    // `file` is filled only for a replacement, so it also decides which of the two edits is made.
    Tally((file ? handle.Replace(focused, *file) : handle.Remove(focused)) ? 1 : 0, before);
}

// Gives one name per list line, in list order. Names read through handles are kept until the next
// open or a change in the list's length; names cut from the lines are made again at each call, as
// `read` stays false. The reference is good only until the names are read anew or the page opens
// another file.
const std::vector<std::string> &Commands::ItemNames(int page) {
    static const std::vector<std::string> none;
    if (!IsListPage(page)) return none;
    Names &kept = names_[page == kArchives ? 0 : 1];
    const int n = ui_.ListCount(page);
    if (kept.read && kept.names.size() == static_cast<size_t>(n)) return kept.names;
    kept = {};
    DLL_record record;
    registry_.CurrentPlugin(record);
    if (n > 0 && HandlesOffered(page, record)) {
        try {
            // The empty function passed for the lines keeps this lookup out of the log.
            ListedHandle handle(record, page, ui_.PathText(page), ListedFile(page), n, {});
            for (int i = 0; i < n; ++i)
                kept.names.push_back(handle.Name(i));
            kept.read = true;
            return kept.names;
        } catch (const HostFailure &) {
            // A file changed since it was listed names its items no more; their lines still do.
            kept.names.clear();
        }
    }
    for (int i = 0; i < n; ++i)
        kept.names.push_back(ReplaceSuggestion(page, ui_.ListItem(page, i)));
    return kept.names;
}

// Each search starts one past the last hit: with matches at 2 and 5 the starts are 0, 3 and 6, and
// the last finds none. The indices are collected first and ticked in one call.
int Commands::TickMatching(int page, std::string_view pattern) {
    const PatternMatcher matcher(pattern);
    // Passed by reference so the upper-case pattern isn't copied along; `matcher` must therefore
    // outlive `match`.
    const std::function<bool(std::string_view)> match = std::cref(matcher);
    std::vector<int> matches;
    for (int i = ui_.FindItem(page, 0, match); i >= 0; i = ui_.FindItem(page, i + 1, match))
        matches.push_back(i);
    ui_.TickItems(page, matches);
    return static_cast<int>(matches.size());
}

void Commands::SelectMatching() {
    RunCommand([&] {
        std::string pattern = ui_.Prompt("Selection", "What do you want to search for?", "*").value_or("*");
        int page = ui_.ActivePage();
        int count = IsListPage(page) ? TickMatching(page, pattern) : 0;
        ui_.ShowInformation(std::to_string(count) + " items selected.");
    });
}

// The three tick commands run outside RunCommand but still ask Idle, because a running extraction
// reads each tick as it gets there and would follow a change made in mid-run.
void Commands::SelectAll() {
    int page = ui_.ActivePage();
    if (!Idle() || !IsListPage(page)) return;
    ui_.ChangeAllTicks(page, TickChange::All);
}

void Commands::SelectNone() {
    int page = ui_.ActivePage();
    if (!Idle() || !IsListPage(page)) return;
    ui_.ChangeAllTicks(page, TickChange::None);
}

void Commands::InvertSelection() {
    int page = ui_.ActivePage();
    if (!Idle() || !IsListPage(page)) return;
    ui_.ChangeAllTicks(page, TickChange::Invert);
}

// Searches from the line below the top one to the end, without starting over. A hit is made the
// top line so that the next search goes on after it: from top 4 the search starts at 5, and with a
// hit at 9 on top the next starts at 10. The pattern is remembered only when a list page is
// active.
void Commands::FindNext() {
    RunCommand([&] {
        std::string preset = lastSearch_.empty() ? "*" : lastSearch_;
        std::string pattern = ui_.Prompt("Find", "What do you want to search for?", preset).value_or(preset);
        int page = ui_.ActivePage();
        if (!IsListPage(page)) return;
        lastSearch_ = pattern;
        int found = ui_.FindItem(page, ui_.TopItem(page) + 1, PatternMatcher(pattern));
        if (found >= 0) {
            ui_.SetTopItem(page, found);
            ui_.SetCurrentItem(page, found);
        } else {
            ui_.Log(NotFoundLine(pattern));
        }
    });
}

// toolFailed_ is cleared before the dialog, so cancelling doesn't count as a failure. It then
// holds whether UncompressFile returned false.
void Commands::Uncompress() {
    RunCommand([&] {
        toolFailed_ = false;
        std::optional<std::string> path = AskFile();
        if (path) toolFailed_ = !UncompressFile(*path, [&](const std::string &line) { ui_.Log(line); });
    });
}

void Commands::Compress() {
    RunCommand([&] {
        // Cleared here as well, so that a failure of an earlier Uncompress isn't taken for one of
        // this command; the same holds in Crc.
        toolFailed_ = false;
        if (std::optional<std::string> path = AskFile())
            CompressFile(*path, [&](const std::string &line) { ui_.Log(line); });
    });
}

void Commands::Crc() {
    RunCommand([&] {
        toolFailed_ = false;
        if (std::optional<std::string> path = AskFile())
            CrcFile(*path, [&](const std::string &line) { ui_.Log(line); });
    });
}

} // namespace vorlen
