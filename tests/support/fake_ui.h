// The test double of the window: lists, boxes and dialogs in memory, answers queued by the test.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_ui.h"

namespace testing_support {

// A test sets the public members, runs the code that talks to HostUi, then reads the same members
// back. Setters only store and getters only return what is stored. The questions to the user take
// their answers from queues, so they return at once.
class FakeUi : public vorlen::HostUi {
public:
    struct Item {
        std::string text;
        bool ticked = false;
    };

    std::vector<std::string> log;
    // The first index of `lists`, `paths`, `tabImage`, `top` and `current` is the page number the
    // overrides receive, 0 or 1.
    std::vector<Item> lists[2];
    std::string paths[2];
    int tabImage[2] = {0, -1};
    int page = vorlen::kArchives;
    // One value for both pages, because FocusedItem ignores its argument. A test that changes
    // pages has to set it again if the focus should differ.
    int focused = -1;
    int top[2] = {0, 0};
    int current[2] = {-1, -1};
    // The braces set the first two boxes; any further ones start as false.
    bool boxes[vorlen::kBoxCount] = {false, true}; // AutoConvert on, as designed
    int defaultTab = -1;
    int selector = -1;
    std::vector<std::string> selectorItems{"None"};
    std::vector<std::vector<uint8_t>> images;
    std::string filter;
    std::string dialogName;
    std::vector<std::string> dialogNamesShown; // the file name the dialog showed, per call
    // Answers are used from the front, one per call. A queued nullopt and an empty queue give the
    // caller the same result, so a test that queues nothing gets a dialog without a choice.
    std::deque<std::optional<std::string>> dialogAnswers;
    std::deque<std::optional<std::string>> promptAnswers;
    std::vector<std::string> prompts;                 // caption|text|preset
    std::deque<vorlen::ReplaceAnswer> replaceAnswers; // Overwrite once they run out
    std::vector<std::string> replaceAsked;            // the path of each replace question
    std::vector<std::string> errors;
    std::vector<std::string> messages;
    std::vector<std::pair<int, int>> progress;
    int processEventsCalls = 0;
    std::function<void()> onProcessEvents; // runs inside ProcessEvents, as a user's click would
    std::vector<size_t> repaintsAt;        // the log's length at each Repaint
    VorlenWindow busyWindow = 0;

    void Log(const std::string &line) override { log.push_back(line); }
    // Only the items go. `top` and `current` keep their old values, so a test can see whether the
    // caller sets them again.
    void ClearList(int p) override { lists[p].clear(); }
    void AddListItem(int p, std::string_view line) override { lists[p].push_back({std::string(line), false}); }
    int ListCount(int p) const override { return static_cast<int>(lists[p].size()); }
    // at() throws std::out_of_range for a bad row. A row of -1 becomes a huge size_t and throws as
    // well, so a caller that uses a missing focus as an index fails loudly.
    std::string ListItem(int p, int i) const override { return lists[p].at(static_cast<size_t>(i)).text; }
    bool IsTicked(int p, int i) const override { return lists[p].at(static_cast<size_t>(i)).ticked; }
    void SetTicked(int p, int i, bool t) override { lists[p].at(static_cast<size_t>(i)).ticked = t; }
    int FocusedItem(int) const override { return focused; }
    int TopItem(int p) const override { return top[p]; }
    void SetTopItem(int p, int i) override { top[p] = i; }
    void SetCurrentItem(int p, int i) override { current[p] = i; }
    void SetPathText(int p, const std::string &path) override { paths[p] = path; }
    std::string PathText(int p) const override { return paths[p]; }
    void SetTabImage(int p, int image) override { tabImage[p] = image; }
    int ActivePage() const override { return page; }
    void SetActivePage(int p) override { page = p; }
    bool Option(vorlen::Box b) const override { return boxes[static_cast<int>(b)]; }
    void SetOption(vorlen::Box b, bool on) override { boxes[static_cast<int>(b)] = on; }
    int DefaultTabChoice() const override { return defaultTab; }
    void SetDefaultTabChoice(int i) override { defaultTab = i; }
    int DefaultTabCount() const override { return 3; }
    int SelectorChoice() const override { return selector; }
    void SetSelectorChoice(int i) override { selector = i; }
    int SelectorCount() const override { return static_cast<int>(selectorItems.size()); }
    void AddSelectorItem(const std::string &text) override { selectorItems.push_back(text); }
    void AddImage(const std::vector<uint8_t> &file) override { images.push_back(file); }
    void SetDialogFilter(const std::string &f) override { filter = f; }
    std::string DialogFilter() const override { return filter; }
    void SetDialogFileName(const std::string &n) override { dialogName = n; }
    std::string DialogFileName() const override { return dialogName; }
    // The name shown is recorded before the queue is looked at, so a call without an answer counts
    // too. The answer is not copied to `dialogName`; DialogFileName goes on returning what
    // SetDialogFileName last stored.
    std::optional<std::string> RunOpenDialog() override {
        dialogNamesShown.push_back(dialogName);
        if (dialogAnswers.empty()) return std::nullopt;
        auto answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }
    void ShowError(const std::string &m) override { errors.push_back(m); }
    void ShowInformation(const std::string &m) override { messages.push_back(m); }
    // The question is recorded even when no answer is queued. Caption "A", text "B" and preset "C"
    // are kept as "A|B|C".
    std::optional<std::string> Prompt(const std::string &c, const std::string &t, const std::string &p) override {
        prompts.push_back(c + "|" + t + "|" + p);
        if (promptAnswers.empty()) return std::nullopt;
        auto answer = promptAnswers.front();
        promptAnswers.pop_front();
        return answer;
    }
    // The path is recorded whether or not an answer is queued, so `replaceAsked` also counts the
    // questions that got the default.
    vorlen::ReplaceAnswer AskReplace(const std::string &path) override {
        replaceAsked.push_back(path);
        if (replaceAnswers.empty()) return vorlen::ReplaceAnswer::Overwrite;
        auto answer = replaceAnswers.front();
        replaceAnswers.pop_front();
        return answer;
    }
    void SetProgress(int maximum, int position) override { progress.emplace_back(maximum, position); }
    // The count goes up before the callback runs, so a callback can read it to act on a certain
    // call, such as the third. A callback that leads back here runs again inside itself and needs
    // its own way to stop.
    void ProcessEvents() override {
        ++processEventsCalls;
        if (onProcessEvents) onProcessEvents();
    }
    // A stored 3 means that three lines had been logged when the repaint came, which lets a test
    // check the order of logging and painting.
    void Repaint() override { repaintsAt.push_back(log.size()); }
    VorlenWindow BusyWindow() const override { return busyWindow; }

    // Log lines from index `from` on.
    std::vector<std::string> LogFrom(size_t from) const {
        // A start past the end is cut to the log's size and gives an empty result. With five
        // lines, 3 returns the last two and 9 returns none.
        return std::vector<std::string>(log.begin() + static_cast<long>(std::min(from, log.size())), log.end());
    }
};

} // namespace testing_support
