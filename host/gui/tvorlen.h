// The main window: the controls of the form, its handlers, and the HostUi the commands run on.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check_list.h"
#include "commands.h"
#include "host_ui.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QDragEnterEvent;
class QDropEvent;

namespace vorlen {

class PreviewWindow;

class TVorlen : public QWidget, public HostUi {
    Q_OBJECT

public:
    explicit TVorlen(QWidget *parent = nullptr);
    ~TVorlen() override;

    // Start-up: caption, image list, plug-in scan, debug page, stored settings.
    void FormCreate();
    // Closing: stores the settings.
    void FormClose();
    // The file named on the command line: opened as if chosen in the open dialog, on the page
    // it opens on, whatever page the settings made the first.
    void OpenAtStart(const std::string &path);
    // A file dropped on the window or named at start: opened as if chosen in the open dialog of
    // the page its kind belongs on (PageOfFile).
    void OpenOnItsPage(const std::string &path);
    // kDatafiles when the file's bytes match a plug-in's data tags and no plug-in's archive tags
    // (with "Force plugin", the forced plug-in's alone), or match nothing while "Do not check
    // datafiles" is on; kArchives otherwise, whose open then says what it found.
    int PageOfFile(const std::string &path);
    // A file chosen in the open dialog of `page` that only the other page's tags match opens on
    // that page, as a drop opens it; one that no tags match stays on `page`.
    int PageToOpen(int page, const std::string &path) override;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Information1Click();
    void Extract1Click();
    void Add1Click();
    void Replace1Click();
    void Remove1Click();
    void Find1Click();
    void Selectall1Click();
    void Selectnone1Click();
    void Invertselection1Click();
    void Find2Click();
    // The focused item of the active list in the preview window: a datafile's texture or mesh,
    // or the datafile an archive entry holds.
    void Preview1Click();
    // Extract, into a folder asked for; the output folder stays as it was.
    void ExtractTo1Click();
    // The About box: the program's version, its licence and the plug-ins loaded.
    void Help1Click();
    QString AboutText() const;
    // Where the file dialogs open: the output folder; before there is one, the folder the open
    // dialog used last, or the working folder.
    std::string DialogFolder() const;
    // The folder Extract to writes into; nothing when cancelled.
    virtual std::optional<std::string> AskFolder();
    // The folders the open dialog offers, the latest first.
    const QStringList &DialogHistory() const { return history_; }
    // Most folders the open dialog remembers.
    static constexpr int kHistoryLength = 10;

    Commands &Vorlen() { return *commands_; }
    // Appends the lines logged since the last time to the log pane; the window does it each
    // time it handles its events and after every command.
    void FlushLog();
    const std::vector<QIcon> &Images() const { return images_; }

    // The log pane shows a line of more than this many characters cut, with a note of how many
    // it leaves out; laying out one huge line would cost more than the line's length.
    static constexpr int kLogShownCharacters = 2000;
    // The whole text of the log pane's line `block` (from 0), also of a line shown cut.
    std::string LogLine(int block) const;

    // HostUi
    void Log(const std::string &line) override;
    void ClearList(int page) override;
    void AddListItem(int page, std::string_view line) override;
    int ListCount(int page) const override;
    std::string ListItem(int page, int index) const override;
    bool IsTicked(int page, int index) const override;
    void SetTicked(int page, int index, bool ticked) override;
    int FocusedItem(int page) const override;
    int TopItem(int page) const override;
    void SetTopItem(int page, int index) override;
    void ChangeAllTicks(int page, TickChange change) override;
    void TickItems(int page, const std::vector<int> &indices) override;
    int FindItem(int page, int from, const std::function<bool(std::string_view)> &match) const override;
    void SetCurrentItem(int page, int index) override;
    void SetPathText(int page, const std::string &path) override;
    std::string PathText(int page) const override;
    void SetTabImage(int page, int imageIndex) override;
    int ActivePage() const override;
    void SetActivePage(int page) override;
    bool Option(Box box) const override;
    void SetOption(Box box, bool on) override;
    int DefaultTabChoice() const override;
    void SetDefaultTabChoice(int index) override;
    int DefaultTabCount() const override;
    int SelectorChoice() const override;
    void SetSelectorChoice(int index) override;
    int SelectorCount() const override;
    void AddSelectorItem(const std::string &text) override;
    void AddImage(const std::vector<uint8_t> &imageFile) override;
    void SetDialogFilter(const std::string &filter) override;
    std::string DialogFilter() const override;
    void SetDialogFileName(const std::string &name) override;
    std::string DialogFileName() const override;
    std::optional<std::string> RunOpenDialog() override;
    void ShowError(const std::string &message) override;
    void ShowInformation(const std::string &message) override;
    std::optional<std::string> Prompt(const std::string &caption, const std::string &text,
                                      const std::string &preset) override;
    // A message box "ReplaceQuery" naming the file, with the buttons Overwrite, Overwrite all,
    // Skip (the default), Skip all and Cancel (also Escape and closing the box).
    ReplaceAnswer AskReplace(const std::string &path) override;
    void SetProgress(int maximum, int position) override;
    void ProcessEvents() override;
    void Repaint() override;
    VorlenWindow BusyWindow() const override;

    // The controls, by the names the handlers and tests know them by.
    QTabWidget *PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4;
    QLineEdit *Edit1, *Edit2;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5;
    CheckListView *Filelist, *Binfilelist;
    QGroupBox *GroupBox1, *GroupBox2;
    QLabel *Label1;
    QComboBox *ComboBox1, *GameName;
    QCheckBox *ExpandInfo, *AutoConvert, *ForcePlugin, *DoNotCheck, *CheckBox1;
    QCheckBox *WritePng, *WriteGltf; // the options page's export choices
    QPlainTextEdit *InfoBox;
    QProgressBar *ProgressBar1;
    // The open dialog while it shows, null otherwise: each use gets a fresh one, so that no
    // file-system model is left watching the chosen folder while the plug-in writes there.
    QFileDialog *OpenDialog1 = nullptr;
    QMenu *PopupMenu1;
    // Escape, while an extraction runs: stops it after the item it is on, as closing does.
    QAction *Cancel1;
    QAction *Information1, *Extract1, *N3, *Add1, *Replace1, *Remove1, *N1, *Find1, *Selectall1, *Selectnone1,
        *Invertselection1, *Find2;
    QAction *Preview1, *ExtractTo1;
    QAction *Help1; // F1 anywhere in the window
    // The preview window, made at the first preview and reused for the next.
    PreviewWindow *PreviewWindow1 = nullptr;

    // The top left corner of the frame at start, where the window fits on its screen.
    static constexpr QPoint kDesignedPosition{623, 346};

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    CheckListView *ListOf(int page) const;
    QLineEdit *EditOf(int page) const;
    QCheckBox *BoxOf(Box box) const;
    void BuildControls();
    void BuildMenu();
    void ApplyProgress();
    // Puts the window at its designed place, or inside the screen's free area where that place
    // would leave part of it off the screen.
    void PlaceOnScreen();
    // The extraction loop's "Cancel" caption on the progress bar, and Escape, on or off.
    void OfferCancel(bool on);
    // Runs a command of the host core; a close asked for meanwhile is carried out after it.
    void Run(void (Commands::*command)());
    // After a dialog or box closed: the main window active again, the page's list focused.
    void AfterDialog();
    // Whether any plug-in's archive tags, and any plug-in's data tags, match the file at `path`
    // (with "Force plugin", the forced plug-in's alone).
    std::pair<bool, bool> TagsMatched(const std::string &path);

    std::unique_ptr<Commands> commands_;
    std::vector<QIcon> images_;
    std::string filter_;
    std::string dialogFileName_;
    // The open dialog's title: "Replace" while the Replace command asks.
    QString dialogTitle_ = "Open";
    QStringList history_; // the open dialog's folders
    QSize dialogSize_;
    QStringList pendingLog_;
    // The lines of pendingLog_ shown cut, by their position there, with their whole text.
    std::vector<std::pair<qsizetype, std::string>> pendingWhole_;
    std::optional<std::pair<int, int>> pendingProgress_; // maximum and position not yet shown
    bool logFlushQueued_ = false;
    QElapsedTimer sinceEvents_; // since the extraction loop last let the window handle its events
    bool closed_ = false;
    bool placedWithFrame_ = false; // placed again once the window manager's frame was known
    bool closePending_ = false;
};

// Where a frame of `frame`'s size goes on a screen whose free area is `available`: at
// `frame`'s place when it fits there, else moved the least way inside; a frame larger than the
// area has its top left corner in it.
QPoint PlaceInside(const QRect &frame, const QRect &available);

// Where the preview window's frame goes beside the main window's frame `main`, in the screen's
// free area `available`: at the `wanted` size on the right or else the left where that side has
// room; else on the roomier side as wide as it allows, when that is at least `least` wide; else
// in the largest part of the free area that leaves `keep` (the main window's list, ticks
// included) uncovered: below or above it (over the log pane) or beside it. Only where no part
// holds `least` does the frame cover some of `keep`.
QRect PlaceBeside(const QRect &main, const QRect &keep, const QSize &wanted, const QSize &least,
                  const QRect &available);

// "Description|pattern|..." as the file dialog's name filters ("*.*" stands for every file).
QStringList DialogNameFilters(const std::string &filter);

} // namespace vorlen
