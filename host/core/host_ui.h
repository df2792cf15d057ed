// What the host's commands need of a window: the lists, edit boxes, option boxes, the log, the
// one file dialog, message and error boxes and the progress bar. The Qt window, the command-line
// front end and the tests' double each implement it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlen_plugin.h"

namespace vorlen {

// Page indices of the page control.
enum Page : int { kArchives = 0, kDatafiles = 1, kOptions = 2, kDebug = 3 };

enum class Box { ExpandInfo, AutoConvert, DoNotCheck, ForcePlugin, DumpMode, WritePng, WriteGltf };
constexpr int kBoxCount = 7;

// How Select all, Select none and Invert selection change every tick of a list.
enum class TickChange { All, None, Invert };

// The answer to "replace this existing file?": this one, every one of the command, not this one,
// none of the command, or none and stop the command.
enum class ReplaceAnswer { Overwrite, OverwriteAll, Skip, SkipAll, Cancel };

class HostUi {
public:
    virtual ~HostUi() = default;

    // The log pane: one new last line per call.
    virtual void Log(const std::string &line) = 0;

    // The check list of page kArchives or kDatafiles. Texts are the plug-in's bytes unchanged;
    // a new line is lent for the call only: the list copies what it keeps.
    virtual void ClearList(int page) = 0;
    virtual void AddListItem(int page, std::string_view line) = 0;
    virtual int ListCount(int page) const = 0;
    virtual std::string ListItem(int page, int index) const = 0;
    virtual bool IsTicked(int page, int index) const = 0;
    virtual void SetTicked(int page, int index, bool ticked) = 0;
    virtual int FocusedItem(int page) const = 0; // -1 when no item has the focus
    virtual int TopItem(int page) const = 0;
    virtual void SetTopItem(int page, int index) = 0;
    // Bulk work on a list, which a window does as one change; by single items unless overridden.
    virtual void ChangeAllTicks(int page, TickChange change);
    // Ticks the items, given in ascending order.
    virtual void TickItems(int page, const std::vector<int> &indices);
    // The first item from `from` on whose text `match` accepts, or -1.
    virtual int FindItem(int page, int from, const std::function<bool(std::string_view)> &match) const;
    // Makes the item the current one, the one that Space ticks; front ends without one ignore it.
    virtual void SetCurrentItem(int page, int index) {
        (void)page;
        (void)index;
    }

    virtual void SetPathText(int page, const std::string &path) = 0;
    virtual std::string PathText(int page) const = 0;
    virtual void SetTabImage(int page, int imageIndex) = 0;
    virtual int ActivePage() const = 0;
    virtual void SetActivePage(int page) = 0;

    virtual bool Option(Box box) const = 0;
    virtual void SetOption(Box box, bool on) = 0;
    virtual int DefaultTabChoice() const = 0; // -1 when none
    virtual void SetDefaultTabChoice(int index) = 0;
    virtual int DefaultTabCount() const = 0;
    virtual int SelectorChoice() const = 0; // -1 when none, 0 is "None"
    virtual void SetSelectorChoice(int index) = 0;
    virtual int SelectorCount() const = 0;
    virtual void AddSelectorItem(const std::string &text) = 0;
    // Adds one image to the image list; an empty file still takes its position.
    virtual void AddImage(const std::vector<uint8_t> &imageFile) = 0;

    // The open dialog. Filters are description|pattern pairs.
    virtual void SetDialogFilter(const std::string &filter) = 0;
    virtual std::string DialogFilter() const = 0;
    virtual void SetDialogFileName(const std::string &name) = 0;
    virtual std::string DialogFileName() const = 0;
    // Shows the dialog; the chosen full path, or nothing when cancelled.
    virtual std::optional<std::string> RunOpenDialog() = 0;
    // The page that a file chosen in the open dialog of `page` opens on: a front end that tells
    // a file's kind from its bytes sends an archive chosen on "Datafiles" to "Archives", and so on.
    virtual int PageToOpen(int page, const std::string &path) {
        (void)path;
        return page;
    }

    virtual void ShowError(const std::string &message) = 0;
    virtual void ShowInformation(const std::string &message) = 0;
    // No plug-in takes the file `path` opened on `page`; a window logs kUnrecognisedLine.
    virtual void Unrecognised(int page, const std::string &path);
    // An input prompt; nothing when cancelled.
    virtual std::optional<std::string> Prompt(const std::string &caption, const std::string &text,
                                              const std::string &preset) = 0;
    // Asked before a plug-in replaces the existing file `path` (a full path) that the running
    // command did not write; front ends that do not ask replace it.
    virtual ReplaceAnswer AskReplace(const std::string &path) {
        (void)path;
        return ReplaceAnswer::Overwrite;
    }

    virtual void SetProgress(int maximum, int position) = 0;
    // Lets the window handle its pending messages.
    virtual void ProcessEvents() = 0;
    // Redraws the window at once, without taking user input, so that a dialog or menu that just
    // closed is not left painted over it while a long plug-in call runs.
    virtual void Repaint() {}
    // The native window of the progress bar, handed to plug-ins; 0 where there is none.
    virtual VorlenWindow BusyWindow() const = 0;
};

// The log line of a file that no plug-in takes.
inline constexpr char kUnrecognisedLine[] = "Couldn't find any plugins that could handle this filetype.";

inline void HostUi::Unrecognised(int page, const std::string &path) {
    (void)page;
    (void)path;
    Log(kUnrecognisedLine);
}

inline void HostUi::ChangeAllTicks(int page, TickChange change) {
    for (int i = 0; i < ListCount(page); ++i)
        SetTicked(page, i, change == TickChange::All ? true : change == TickChange::None ? false : !IsTicked(page, i));
}

inline void HostUi::TickItems(int page, const std::vector<int> &indices) {
    for (int i : indices)
        SetTicked(page, i, true);
}

inline int HostUi::FindItem(int page, int from, const std::function<bool(std::string_view)> &match) const {
    for (int i = std::max(from, 0); i < ListCount(page); ++i)
        if (match(ListItem(page, i))) return i;
    return -1;
}

} // namespace vorlen
