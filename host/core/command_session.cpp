/*
 * Runs the host's commands without a window. Front answers the HostUi calls that Commands makes:
 * it holds lists, ticks, focus and prepared dialog answers, and sends messages to the log stream.
 * CommandSession first sets that state, then calls the matching command, which reads it back
 * through HostUi. A session scans plug-ins, opens a file and then works on its items; Open fixes
 * the page that the later calls use. Listings either stream out during the load or, with exact
 * sizes, are written from memory after it.
 */
#include "command_session.h"

#include <charconv>
#include <chrono>
#include <deque>
#include <filesystem>
#include <system_error>

#include "display_text.h"
#include "host_ui.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "platform/path_text.h"

namespace vorlen {

namespace {

namespace fs = std::filesystem;

// Lines are written once this many bytes of them are waiting.
constexpr size_t kStreamChunk = 256 * 1024;

} // namespace

void AppendListingLine(std::string &out, size_t index, std::string_view text) {
    // to_chars adds no terminator and ignores the locale; 24 places hold the 20 digits of the
    // largest 64-bit index. Index 3 with the text a.txt gives "3", a tab, "a.txt" and a newline.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
    out += '\t';
    AppendTerminalText(out, text);
    out += '\n';
}

// What the host's commands need of a window, answered from the session's calls: lists in
// memory (or streamed), log lines to the log stream, the dialog answered with the file a call
// names, the options fixed at the start.
class CommandSession::Front : public HostUi {
public:
    // options is kept by reference, so the object passed in must outlive the Front.
    Front(std::string program, std::FILE *log, const SessionOptions &options)
        : program_(std::move(program)), log_(log), options_(options) {}

    void Log(const std::string &line) override {
        // Quiet mode still lets lines starting with "! " through.
        if (options_.quiet && !line.starts_with("! ")) return;
        Write(line);
    }
    // Written whatever the options: a line that tells why the command fails.
    void Write(const std::string &line) {
        // The progress bar has no newline after it, so it is wiped before the line is printed.
        EndProgress();
        std::fprintf(log_, "%s\n", TerminalText(line).c_str());
        std::fflush(log_);
    }
    // Goes through Write, so quiet mode does not hide it. It doesn't set failed_; Open notices the
    // case by the tab image that stayed at -1.
    void Unrecognised(int, const std::string &path) override {
        Write(program_ + ": " + (shownName_.empty() ? path : shownName_) + ": " + kUnrecognisedLine);
    }
    void ClearList(int page) override {
        // A streamed page has no stored items, so only its counter restarts; lines already in the
        // chunk still go out.
        if (page == streamPage_)
            streamed_ = 0;
        else
            List(page).Clear();
    }
    void AddListItem(int page, std::string_view line) override {
        if (page != streamPage_) return List(page).Add(line);
        // streamed_ serves as the index of this line and, once raised, as the number of lines so
        // far.
        AppendListingLine(streamChunk_, streamed_++, line);
        if (streamChunk_.size() < kStreamChunk) return;
        // A short write is only remembered here, since this call can't report it; EndStream does.
        // The chunk is emptied either way, so memory stays bounded when the output fails.
        if (std::fwrite(streamChunk_.data(), 1, streamChunk_.size(), streamOut_) != streamChunk_.size())
            streamFailed_ = true;
        streamChunk_.clear();
    }
    int ListCount(int page) const override {
        // The counter stands in for the list of a streamed page, whose own size stays 0.
        return static_cast<int>(page == streamPage_ ? streamed_ : List(page).Size());
    }
    std::string ListItem(int page, int index) const override {
        return std::string(List(page).Text(static_cast<size_t>(index)));
    }
    bool IsTicked(int page, int index) const override { return List(page).Ticked(static_cast<size_t>(index)); }
    void SetTicked(int page, int index, bool ticked) override {
        List(page).SetTicked(static_cast<size_t>(index), ticked);
    }
    int FocusedItem(int) const override { return focused_; }
    int TopItem(int) const override { return 0; }
    void SetTopItem(int, int) override {}
    void SetPathText(int page, const std::string &path) override { paths_[Slot(page)] = path; }
    std::string PathText(int page) const override { return paths_[Slot(page)]; }
    void SetTabImage(int page, int imageIndex) override { tabImages_[Slot(page)] = imageIndex; }
    int ActivePage() const override { return page_; }
    void SetActivePage(int page) override { page_ = page; }

    // The boxes mirror options fixed at the start, which is why SetOption does nothing.
    bool Option(Box box) const override {
        switch (box) {
        case Box::ExpandInfo: return options_.expanded;
        case Box::AutoConvert: return options_.autoConvert;
        case Box::DoNotCheck: return options_.alwaysOpen;
        case Box::ForcePlugin: return options_.plugin.has_value();
        case Box::DumpMode: return options_.dump;
        case Box::WritePng: return options_.png;
        case Box::WriteGltf: return options_.gltf;
        }
        return false;
    }
    void SetOption(Box, bool) override {}
    int DefaultTabChoice() const override { return -1; }
    void SetDefaultTabChoice(int) override {}
    int DefaultTabCount() const override { return 3; }
    // Choice 0 is the "None" entry, so a plug-in number given in the options counts from 1.
    int SelectorChoice() const override { return options_.plugin.value_or(0); }
    void SetSelectorChoice(int) override {}
    int SelectorCount() const override { return static_cast<int>(selectorItems_.size()); }
    void AddSelectorItem(const std::string &text) override { selectorItems_.push_back(text); }
    void AddImage(const std::vector<uint8_t> &) override {}

    void SetDialogFilter(const std::string &filter) override { filter_ = filter; }
    std::string DialogFilter() const override { return filter_; }
    void SetDialogFileName(const std::string &name) override { dialogName_ = name; }
    std::string DialogFileName() const override { return dialogName_; }
    // Hands out the prepared answers in the order they were queued; with none left it returns no
    // file.
    std::optional<std::string> RunOpenDialog() override {
        if (answers_.empty()) return std::nullopt;
        std::string path = answers_.front();
        answers_.pop_front();
        return path;
    }

    void ShowError(const std::string &message) override {
        // Nothing in Front resets this flag, so after one error Failed stays true for the rest of
        // the session.
        failed_ = true;
        Write(program_ + ": error: " + message);
    }
    void ShowInformation(const std::string &message) override { Log(message); }
    std::optional<std::string> Prompt(const std::string &, const std::string &, const std::string &) override {
        return std::nullopt;
    }
    // Existing files are replaced, as tar does, or kept.
    ReplaceAnswer AskReplace(const std::string &) override {
        return options_.keepOld ? ReplaceAnswer::SkipAll : ReplaceAnswer::OverwriteAll;
    }

    void SetProgress(int maximum, int position) override {
        // maximum is the index of the last item, so a list of one item has 0 here and gets no bar;
        // this also rules out the division by zero below.
        if (!options_.showProgress || maximum <= 0) return;
        // Drawn at a steady rate and at the last item: a terminal line per item would cost more
        // than the items on long lists.
        const auto now = std::chrono::steady_clock::now();
        // The first call and the last position are drawn regardless of the time.
        if (position < maximum && progressShown_ && now < nextProgress_) return;
        nextProgress_ = now + std::chrono::milliseconds(30);
        constexpr int kWidth = 40;
        // Widened because position * 40 overflows an int beyond about 53 million items. Position
        // 99 with maximum 199 gives 3960 / 199 = 19 filled places and the text "100/200".
        int filled = static_cast<int>(static_cast<long long>(position) * kWidth / maximum);
        std::fprintf(log_, "\r[%s%s] %d/%d", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), position + 1, maximum + 1);
        std::fflush(log_);
        progressShown_ = true;
    }
    void ProcessEvents() override {}
    VorlenWindow BusyWindow() const override { return 0; }

    // The session's own calls.
    void Focus(int index) { focused_ = index; }
    // The name to print for an unrecognised file in place of its path; an empty name means the
    // path itself.
    void ShowNameAs(const std::string &name) { shownName_ = name; }
    void Answer(const std::string &path) { answers_.push_back(path); }
    const LineList &Items(int page) const { return List(page); }
    const std::vector<std::string> &SelectorItems() const { return selectorItems_; }
    int TabImage(int page) const { return tabImages_[Slot(page)]; }
    bool Failed() const { return failed_; }

    // From now on the lines of `page` go to `out` as the plug-in reports them; they are counted,
    // not kept. EndStream writes what is still buffered and is false when a line was not written.
    void StreamList(int page, std::FILE *out) {
        // Counter, failure flag and chunk all start afresh, so nothing of an earlier listing
        // carries over.
        streamPage_ = page;
        streamOut_ = out;
        streamed_ = 0;
        streamFailed_ = false;
        streamChunk_.clear();
        // The extra 1024 bytes take in the line that crosses the limit, which avoids a
        // reallocation unless that line is longer.
        streamChunk_.reserve(kStreamChunk + 1024);
    }
    bool EndStream() {
        // Open calls this whether or not it streamed, so having no stream counts as success.
        if (!streamOut_) return true;
        if (std::fwrite(streamChunk_.data(), 1, streamChunk_.size(), streamOut_) != streamChunk_.size())
            streamFailed_ = true;
        streamChunk_.clear();
        // fwrite may only fill the C library's buffer; a full disk can show up first at this
        // flush.
        if (std::fflush(streamOut_) != 0) streamFailed_ = true;
        return !streamFailed_;
    }

private:
    // Each page that is not kArchives shares slot 1.
    static int Slot(int page) { return page == kArchives ? 0 : 1; }
    LineList &List(int page) { return lists_[Slot(page)]; }
    const LineList &List(int page) const { return lists_[Slot(page)]; }
    void EndProgress() {
        if (!progressShown_) return;
        std::fprintf(log_, "\r\033[K");
        progressShown_ = false;
    }

    std::string program_;
    std::string shownName_;
    std::FILE *log_;
    const SessionOptions &options_;
    LineList lists_[2];
    int streamPage_ = -1; // -1: no page is streamed
    std::FILE *streamOut_ = nullptr;
    std::string streamChunk_;
    size_t streamed_ = 0;
    bool streamFailed_ = false;
    std::string paths_[2];
    int tabImages_[2] = {-1, -1};
    int page_ = kArchives;
    int focused_ = -1;
    // Holds index 0, so that plug-ins are numbered from 1; PluginLines relies on it being there.
    std::vector<std::string> selectorItems_{"None"};
    std::string filter_;
    std::string dialogName_;
    std::deque<std::string> answers_;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point nextProgress_;
    bool failed_ = false;
};

CommandSession::CommandSession(const std::string &program, std::FILE *log, SessionOptions options)
    : options_(std::move(options)) {
    // Front gets the member options_, since the parameter has been moved from. It must exist
    // before Commands, which is built on a reference to it.
    front_ = std::make_unique<Front>(program, log, options_);
    commands_ = std::make_unique<Commands>(*front_);
    commands_->SetOutputFolder(options_.outputFolder);
}

// Defined here because destroying Front needs its complete type, which only this file has.
CommandSession::~CommandSession() = default;

void CommandSession::ScanPlugins(const std::optional<std::string> &folder) {
    if (folder)
        commands_->ScanPlugins(platform::FsPath(*folder));
    else
        commands_->ScanPlugins();
}

std::vector<std::string> CommandSession::PluginLines() const {
    const std::vector<std::string> &items = front_->SelectorItems();
    // Leaves out the leading "None": from None, A and B it returns A and B, so line i belongs to
    // plug-in choice i + 1. The list always has that first entry, which keeps begin() + 1 valid.
    return std::vector<std::string>(items.begin() + 1, items.end());
}

// The walk moves the registry's current plug-in, which Open leaves on the file's plug-in and
// Offers reads. Call it before Open, not between the two.
std::vector<DLL_record> CommandSession::Plugins() {
    std::vector<DLL_record> plugins;
    TDLLhandler &registry = commands_->Registry();
    if (registry.FirstPlugin()) do {
            DLL_record record;
            registry.CurrentPlugin(record);
            plugins.push_back(record);
        } while (registry.NextPlugin());
    return plugins;
}

int CommandSession::PluginCount() { return commands_->Registry().count; }

bool CommandSession::CheckOutputFolder() {
    // No folder set means there is nothing to enter, which is fine.
    if (options_.outputFolder.empty()) return true;
    std::error_code ec;
    const fs::file_status status = fs::status(platform::FsPath(options_.outputFolder), ec);
    // A path that names an ordinary file yields no error by itself, so one is supplied for the
    // message.
    if (!ec && !fs::is_directory(status)) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec) return true;
    ShowError("Cannot enter folder \"" + options_.outputFolder + "\". " + ec.message());
    return false;
}

// Returns true only if a plug-in recognised the file and could load it. A failed write of a
// streamed listing doesn't change that result and is told by ListingWritten; with exact sizes a
// failed write makes the result false as well.
bool CommandSession::Open(int page, const std::string &path, std::FILE *listing, const std::string &shownName) {
    page_ = page;
    front_->SetActivePage(page);
    front_->ShowNameAs(shownName);
    // Exact sizes come from the plug-in's handles once the load has told which plug-in it is.
    const bool sized = listing && options_.exactSizes;
    // With exact sizes the lines must stay in memory, because WriteSizedListing reads them after
    // the load.
    if (listing && !sized) front_->StreamList(page, listing);
    commands_->OpenFile(page, path);
    listingWritten_ = front_->EndStream();
    // A tab image below 0 means that no plug-in recognised the file. Failed also covers errors
    // shown earlier in the session.
    if (front_->Failed() || front_->TabImage(page) < 0 || commands_->LoadFailed()) return false;
    DLL_record record;
    commands_->Registry().CurrentPlugin(record);
    // A plug-in can recognise a file and still have no means to list it: neither handles for this
    // page nor the classic load export.
    if (!ListsThroughHandles(page, record) && (page == kArchives ? record.opLoad : record.opDataLoad) == nullptr)
        return false;
    return !sized || WriteSizedListing(record, path, listing);
}

namespace {

// The byte counts of the items of `path` as the plug-in's handles list them; none when it
// offers no handles for the page.
std::optional<std::vector<uint64_t>> ItemSizes(const DLL_record &record, int page, const std::string &path) {
    // Two outcomes are kept apart: no value means the plug-in can't tell sizes at all, an
    // exception means that it offers handles but could not open the file this time.
    std::vector<uint64_t> sizes;
    if (page == kArchives) {
        if (!PluginArchive::Offered(record)) return std::nullopt;
        PluginArchive archive(record, path);
        if (!archive.Opened()) throw HostFailure("The plug-in could not load \"" + path + "\" again for its sizes.");
        for (int32_t i = 0; i < archive.Count(); ++i)
            sizes.push_back(archive.ItemAt(i).size);
    } else {
        if (!PluginDatafile::Offered(record)) return std::nullopt;
        PluginDatafile datafile(record, path);
        if (!datafile.Opened()) throw HostFailure("The plug-in could not load \"" + path + "\" again for its sizes.");
        for (int32_t i = 0; i < datafile.Count(); ++i)
            sizes.push_back(datafile.ItemAt(i).size);
    }
    return sizes;
}

// An expanded line with `size` in bytes in place of the size text in parentheses that an
// archive's line ends with, or after it.
std::string SizedLine(std::string_view line, uint64_t size) {
    constexpr std::string_view kGap = "        (";
    // The last gap is taken, so an earlier one inside a name survives. With a size of 1536, "a.bin
    // (1.5 kB)" becomes "a.bin        (1536 bytes)"; a line without such an ending just gets the
    // size added.
    const size_t gap = line.rfind(kGap);
    if (gap != std::string_view::npos && line.ends_with(')')) line = line.substr(0, gap);
    char digits[24];
    std::string sized(line);
    sized += kGap;
    sized.append(digits, std::to_chars(digits, digits + sizeof digits, size).ptr);
    return sized + " bytes)";
}

} // namespace

bool CommandSession::WriteSizedListing(const DLL_record &record, const std::string &path, std::FILE *listing) {
    std::optional<std::vector<uint64_t>> sizes;
    // ItemSizes reports by exception; here it becomes a shown error, which also marks the session
    // as failed.
    try {
        sizes = ItemSizes(record, page_, path);
    } catch (const HostFailure &e) {
        ShowError(e.what());
        return false;
    }
    const LineList &items = Items();
    if (!sizes) {
        ShowError("The plug-in " + record.typeName + " tells no exact sizes (--bytes).");
        return false;
    }
    // Sizes and lines are paired by index and come from two separate loads, so differing counts
    // would put sizes on the wrong items or read past the end.
    if (sizes->size() != items.Size()) {
        ShowError("The file changed while it was listed: its sizes are not those of the listing.");
        return false;
    }
    std::string chunk;
    for (size_t i = 0; i < items.Size(); ++i) {
        AppendListingLine(chunk, i, SizedLine(items.Text(i), (*sizes)[i]));
        // Goes on collecting until the chunk is large enough or the last item is in, so no
        // remainder is left after the loop. An empty list writes nothing.
        if (chunk.size() < kStreamChunk && i + 1 < items.Size()) continue;
        if (std::fwrite(chunk.data(), 1, chunk.size(), listing) != chunk.size()) listingWritten_ = false;
        chunk.clear();
    }
    if (std::fflush(listing) != 0) listingWritten_ = false;
    return listingWritten_;
}

bool CommandSession::ListingWritten() const { return listingWritten_; }

// The items of the page opened last; empty when its listing was streamed.
const LineList &CommandSession::Items() const { return front_->Items(page_); }

std::vector<std::string> CommandSession::ItemNames() { return commands_->ItemNames(page_); }

// The pattern is tested against the whole text of a line, not an item's bare name. Indices come
// back in ascending order, and a streamed listing yields none as its lines are not kept.
std::vector<int> CommandSession::Matching(const std::string &pattern) const {
    const PatternMatcher matcher(pattern);
    const LineList &items = Items();
    std::vector<int> found;
    for (size_t i = 0; i < items.Size(); ++i)
        if (matcher(items.Text(i))) found.push_back(static_cast<int>(i));
    return found;
}

void CommandSession::Information(int index) {
    // The command takes no index of its own and works on the focused item, so the focus is set
    // first.
    front_->Focus(index);
    commands_->Information();
}

// The ticks tell the command which items to take. They are added to those already set, since
// nothing is unticked here.
void CommandSession::Extract(const std::vector<int> &indices) {
    for (int i : indices)
        front_->SetTicked(page_, i, true);
    commands_->Extract();
}

void CommandSession::Replace(int index, const std::string &file) {
    // The window's dialog makes the chosen file's folder the output folder; this one stays.
    front_->Focus(index);
    // Queued before the command runs, because Replace asks for the new file through the open
    // dialog.
    front_->Answer(file);
    commands_->Replace();
    commands_->SetOutputFolder(options_.outputFolder);
}

void CommandSession::Remove(int index) {
    front_->Focus(index);
    commands_->Remove();
}

// Answers for the registry's current plug-in and the page of the last Open, so it makes sense only
// after a file is open. Either a classic export or, where listed below, the handle interface is
// enough.
bool CommandSession::Offers(Operation operation) {
    DLL_record r;
    commands_->Registry().CurrentPlugin(r);
    const bool archive = page_ == kArchives;
    switch (operation) {
    case Operation::Information:
        return InformsThroughHandles(page_, r) || (archive ? r.opFileInfo : r.opDataFileInfo) != nullptr;
    case Operation::Extract: return archive ? r.opExtract : r.opDataExtract;
    case Operation::Replace:
        return archive ? r.opReplace || PluginArchive::EditsOffered(r)
                       : r.opDataReplace || PluginDatafile::EditsOffered(r);
    // Editing through handles counts for removal only on the archive page; a datafile needs the
    // classic export.
    case Operation::Remove: return archive ? r.opRemove || PluginArchive::EditsOffered(r) : r.opDataRemove != nullptr;
    }
    return false;
}

const CommandOutcome &CommandSession::Outcome() const { return commands_->LastOutcome(); }

void CommandSession::Log(const std::string &line) { front_->Log(line); }

// Unlike Log, this is printed in quiet mode too, and unlike ShowError it doesn't mark the session
// as failed.
void CommandSession::LogError(const std::string &line) { front_->Write(line); }

void CommandSession::ShowError(const std::string &message) { front_->ShowError(message); }

bool CommandSession::Failed() const { return front_->Failed(); }

} // namespace vorlen
