// The command-line front end's side of HostUi: lists in memory, log lines to stderr, the file
// dialog answered from the command's arguments.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host_ui.h"
#include "line_list.h"

namespace vorlen {

// One listing line: index, tab, `text` as written to the terminal, newline.
void AppendListingLine(std::string &out, size_t index, std::string_view text);

class CliUi : public HostUi {
public:
    explicit CliUi(std::FILE *log) : log_(log) {}

    void Log(const std::string &line) override;
    void ClearList(int page) override;
    void AddListItem(int page, std::string_view line) override;
    int ListCount(int page) const override;
    // The page's items, read in place.
    const LineList &Items(int page) const { return List(page); }
    std::string ListItem(int page, int index) const override {
        return std::string(List(page).Text(static_cast<size_t>(index)));
    }
    bool IsTicked(int page, int index) const override { return List(page).Ticked(static_cast<size_t>(index)); }
    void SetTicked(int page, int index, bool ticked) override {
        List(page).SetTicked(static_cast<size_t>(index), ticked);
    }
    int FocusedItem(int) const override { return focused_; }
    void SetFocusedItem(int index) { focused_ = index; }
    int TopItem(int) const override { return 0; }
    void SetTopItem(int, int) override {}
    void SetPathText(int page, const std::string &path) override { paths_[page == kArchives ? 0 : 1] = path; }
    std::string PathText(int page) const override { return paths_[page == kArchives ? 0 : 1]; }
    void SetTabImage(int page, int imageIndex) override { tabImages_[page == kArchives ? 0 : 1] = imageIndex; }
    // The tab's image index: the id of the plug-in that recognised the page's file, -1 while none did.
    int TabImage(int page) const { return tabImages_[page == kArchives ? 0 : 1]; }
    int ActivePage() const override { return page_; }
    void SetActivePage(int page) override { page_ = page; }

    bool Option(Box box) const override { return options_[static_cast<size_t>(box)]; }
    void SetOption(Box box, bool on) override { options_[static_cast<size_t>(box)] = on; }
    int DefaultTabChoice() const override { return -1; }
    void SetDefaultTabChoice(int) override {}
    int DefaultTabCount() const override { return 3; }
    int SelectorChoice() const override { return selector_; }
    void SetSelectorChoice(int index) override { selector_ = index; }
    int SelectorCount() const override { return static_cast<int>(selectorItems_.size()); }
    void AddSelectorItem(const std::string &text) override { selectorItems_.push_back(text); }
    const std::vector<std::string> &SelectorItems() const { return selectorItems_; }
    void AddImage(const std::vector<uint8_t> &) override {}

    void SetDialogFilter(const std::string &filter) override { filter_ = filter; }
    std::string DialogFilter() const override { return filter_; }
    void SetDialogFileName(const std::string &name) override { dialogName_ = name; }
    std::string DialogFileName() const override { return dialogName_; }
    // Answers the next dialog with the given path.
    void AnswerDialog(const std::string &path) { answers_.push_back(path); }
    std::optional<std::string> RunOpenDialog() override;

    void ShowError(const std::string &message) override;
    void ShowInformation(const std::string &message) override { Log(message); }
    std::optional<std::string> Prompt(const std::string &, const std::string &, const std::string &) override {
        return std::nullopt;
    }

    // Existing files are replaced, as tar does, or with -k kept.
    ReplaceAnswer AskReplace(const std::string &) override {
        return keepOld_ ? ReplaceAnswer::SkipAll : ReplaceAnswer::OverwriteAll;
    }
    void SetKeepOldFiles(bool on) { keepOld_ = on; }

    void SetProgress(int maximum, int position) override;
    void ProcessEvents() override {}
    VorlenWindow BusyWindow() const override { return 0; }

    // From now on the lines of `page` go to `out` as the plug-in reports them, one line each:
    // index, tab, the text as written to the terminal; they are counted, not kept, and the
    // page's list stays empty. EndStream writes what is still buffered.
    void StreamList(int page, std::FILE *out);
    // False when a line could not be written.
    bool EndStream();

    // Whether a progress bar is drawn on the log stream while extracting.
    void SetShowProgress(bool on) { showProgress_ = on; }
    void EndProgress();
    bool Failed() const { return failed_; }

private:
    LineList &List(int page) { return lists_[page == kArchives ? 0 : 1]; }
    const LineList &List(int page) const { return lists_[page == kArchives ? 0 : 1]; }

    std::FILE *log_;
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
    bool options_[kBoxCount] = {};
    int selector_ = -1;
    std::vector<std::string> selectorItems_{"None"};
    std::string filter_;
    std::string dialogName_;
    std::deque<std::string> answers_;
    bool keepOld_ = false;
    bool showProgress_ = false;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point nextProgress_;
    bool failed_ = false;
};

} // namespace vorlen
