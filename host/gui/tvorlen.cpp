/*
 * Builds and runs the main window, and is the view through which commands reach lists, options,
 * dialogs, log and progress by page number or Box instead of by widget. The constructor only makes
 * the widgets; FormCreate then creates `commands_` with this window as its view, scans the
 * plug-ins and reads the settings, so it has to run before a command can. Buttons and menu items
 * go through Run, which shows what is pending afterwards and carries out a close that was put off.
 * Log lines and progress are gathered and painted in batches, because commands run on the window's
 * own thread. While a command handles events in ProcessEvents, clicks, drops and a close can come
 * in, hence the tests of Running().
 */
#include "tvorlen.h"

#include <QDir>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "display_text.h"
#include "platform/path_text.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "preview.h"
#include "qt_settings_store.h"
#include "settings.h"

namespace vorlen {
extern const unsigned char kVorlenIconPng[];
extern const int kVorlenIconPngSize;

namespace {

// Has to begin with the word "Vorlen": FormCreate inserts the version text right behind it.
constexpr char kDesignedCaption[] = "Vorlen - game archive explorer";
// The leading space parts the version from the name in the caption; AboutText trims it off.
constexpr char kVersionText[] = " v1.2 build 270409-0052";
constexpr int kItemHeight = 15;
// The least time between two handlings of events inside a command: 20 ms allows about 50 a second.
constexpr qint64 kEventsIntervalMs = 20;
// The name under which FormCreate reads the dialog's folders and FormClose writes them; both have
// to use the same one.
constexpr char kHistoryValue[] = "DialogHistory";

// For display only. Code that hands a path back to a plug-in takes the bytes from PathText, not
// from text that went through here.
QString Shown(const std::string &bytes) { return QString::fromStdString(DisplayText(bytes)); }

// Makes a list icon from the bytes of an image file. Empty or unreadable data gives a transparent
// icon, so the positions in `images_` still follow the order of the calls. The aspect ratio is
// kept: a 32 by 16 image becomes 16 by 8.
QIcon IconFromFile(const std::vector<uint8_t> &file) {
    QPixmap pixmap;
    if (!file.empty()) pixmap.loadFromData(file.data(), static_cast<uint>(file.size()));
    if (pixmap.isNull()) {
        // A library without an icon still takes its place in the image list.
        pixmap = QPixmap(16, 16);
        // A new pixmap starts with undefined contents, so it has to be filled before use.
        pixmap.fill(Qt::transparent);
    }
    return QIcon(pixmap.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Names and places a control and hands it back. Without a width the control takes its own
// preferred size, which depends on the font; the constructor therefore sets the font before any
// control is made. A caller that gives a width gives the height too, since only the width is
// tested.
template <class W> W *Place(W *widget, const char *name, int x, int y, int w = -1, int h = -1) {
    widget->setObjectName(name);
    if (w < 0) {
        widget->adjustSize();
        widget->move(x, y);
    } else {
        widget->setGeometry(x, y, w, h);
    }
    return widget;
}

} // namespace

// Turns a filter of titles and patterns parted by bars into Qt's name filters.
// "Packs|*.dat;*.bin|All|*.*" gives "Packs (*.dat *.bin)" and "All (*)".
QStringList DialogNameFilters(const std::string &filter) {
    QStringList parts = QString::fromStdString(DisplayText(filter)).split('|');
    QStringList out;
    // Qt parts patterns by spaces, not semicolons, and its "*.*" would leave out names without a
    // dot, which "*" takes in.
    auto pattern = [](QString p) {
        p.replace(';', ' ');
        return p.trimmed() == "*.*" ? QString("*") : p.trimmed();
    };
    // Without a bar the whole text is one pattern. An empty filter also splits into one part, an
    // empty one, and shows every file.
    if (parts.size() == 1) {
        out << (parts[0].isEmpty() ? QString("*") : pattern(parts[0]));
        return out;
    }
    // The step of two takes a title with its pattern; a last title without one is dropped, so
    // "A|*.a|B" gives only "A (*.a)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + pattern(parts[i + 1]) + ")";
    return out;
}

// Moves a frame into the available area without resizing it, each axis by itself. A frame 657 wide
// at x 600 in an area from 0 to 1000 would end at 1257, so it moves to 343.
QPoint PlaceInside(const QRect &frame, const QRect &available) {
    auto axis = [](int at, int length, int low, int space) {
        // The far edge is corrected first and the near edge last. A frame larger than the area
        // therefore keeps its top left corner, with the caption, in view and hangs over at the
        // right or bottom.
        if (at + length > low + space) at = low + space - length;
        return std::max(at, low);
    };
    return {axis(frame.x(), frame.width(), available.x(), available.width()),
            axis(frame.y(), frame.height(), available.y(), available.height())};
}

// Finds a place for a window beside `main`, in falling order of preference: full width at the
// right, full width at the left, narrowed into the wider of the two strips, then over the main
// window but clear of `keep`, and last over part of `keep` too. `least` is the smallest size worth
// showing.
QRect PlaceBeside(const QRect &main, const QRect &keep, const QSize &wanted, const QSize &least,
                  const QRect &available) {
    constexpr int kGap = 8;
    // Beside the main window, its top level with the main window's where the screen allows.
    auto beside = [&](int x, int width) {
        // The height is cut to the screen's before the frame is moved, so that it fits. Only the
        // top is taken from PlaceInside, as x and width were already chosen for the strip.
        QRect frame(x, main.top(), width, std::min(wanted.height(), available.height()));
        frame.moveTop(PlaceInside(frame, available).y());
        return frame;
    };
    // With a screen from 0 to 1920 and a main window 657 wide at 400, the right strip begins at
    // 1065 and has 855 of room, the left one has 392. A frame of 800 goes right in full; one of
    // 900 fits neither and is narrowed to 855, if `least` allows that.
    const int rightX = main.x() + main.width() + kGap;
    const int rightRoom = available.x() + available.width() - rightX;
    const int leftRoom = main.x() - kGap - available.x();
    if (rightRoom >= wanted.width()) return beside(rightX, wanted.width());
    if (leftRoom >= wanted.width()) return beside(main.x() - kGap - wanted.width(), wanted.width());
    if (std::max(rightRoom, leftRoom) >= least.width())
        return rightRoom >= leftRoom ? beside(rightX, rightRoom) : beside(available.x(), leftRoom);

    // The parts of the free area that leave the list uncovered, each with the corner of the
    // frame nearest the main window. Above the list lie the main window's caption, its path and
    // its Open button.
    struct Part {
        QRect room;
        QPoint corner;
        bool rightCorner; // `corner` is the frame's top right one
    };
    const int top = available.top(), bottom = available.bottom(), left = available.left(), right = available.right();
    // QRect's right() and bottom() are the last pixel inside, hence the extra 1 before the gap: a
    // list at 0 that is 649 wide has right() 648, and the part beside it starts at 657.
    const int below = keep.bottom() + 1 + kGap, rightOf = keep.right() + 1 + kGap, leftOf = keep.left() - 1 - kGap;
    const Part parts[] = {
        {QRect(QPoint(left, below), QPoint(right, bottom)), {main.x(), below}, false},
        {QRect(QPoint(rightOf, top), QPoint(right, bottom)), {rightOf, main.y()}, false},
        {QRect(QPoint(left, top), QPoint(leftOf, bottom)), {leftOf, main.y()}, true},
    };
    // A list that reaches the screen's edge leaves an invalid rectangle on that side, which has to
    // count as no room, not as a product of negative lengths.
    auto area = [](const QRect &r) { return r.isValid() ? int64_t{r.width()} * r.height() : 0; };
    // `best` is the largest part that holds the smallest size and stays null if none does;
    // `largest` ignores that size. It starts at the first part, so there is something to fall back
    // on.
    const Part *best = nullptr, *largest = &parts[0];
    for (const Part &part : parts) {
        const bool holds = part.room.width() >= least.width() && part.room.height() >= least.height();
        if (holds && (!best || area(part.room) > area(best->room))) best = &part;
        if (area(part.room) > area(largest->room)) largest = &part;
    }
    // Where no part holds the smallest preview, it covers as little of the list as it can.
    const Part &part = best ? *best : *largest;
    // In a part that holds it the frame takes the wanted size as far as the part goes. Otherwise
    // it shrinks to the smallest size, bounded by the screen.
    QRect frame(QPoint(0, 0), best ? wanted.boundedTo(part.room.size()) : least.boundedTo(available.size()));
    if (part.rightCorner)
        frame.moveTopRight(part.corner);
    else
        frame.moveTopLeft(part.corner);
    // The corner comes from the main window, which may lie partly outside the chosen part, so the
    // frame is pulled in. With no fitting part the bounds are the whole screen, and the frame may
    // then cover some of the list.
    frame.moveTopLeft(PlaceInside(frame, best ? part.room : available));
    return frame;
}

// The order counts: the controls inherit the font and are measured with it, PlaceOnScreen needs
// the fixed size, and BuildMenu adds its actions to the lists that BuildControls makes.
TVorlen::TVorlen(QWidget *parent) : QWidget(parent) {
    setObjectName("Vorlen");
    setWindowTitle(kDesignedCaption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont font("Arial");
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(657, 486);
    PlaceOnScreen();
    BuildControls();
    BuildMenu();
}

TVorlen::~TVorlen() = default;

// Puts the window at its designed position, moved inside the screen that holds this point, or
// inside the primary screen where none does. With no screen at all the position is taken as it is.
void TVorlen::PlaceOnScreen() {
    QScreen *screen = QGuiApplication::screenAt(kDesignedPosition);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        move(kDesignedPosition);
        return;
    }
    // The frame's size is the window's until the window manager has framed it.
    const QSize frame = isVisible() ? frameGeometry().size() : size();
    move(PlaceInside(QRect(kDesignedPosition, frame), screen->availableGeometry()));
}

bool TVorlen::event(QEvent *event) {
    // The window manager's frame comes after the window is shown; a frame that then reaches off
    // the screen moves the window once more.
    const QEvent::Type type = event->type();
    // A frame as large as the client area means that the window manager has not framed the window
    // yet, so the test waits for a later event.
    if (!placedWithFrame_ && isVisible() && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
        frameGeometry().size() != size()) {
        // Set before the move, which itself brings a Move event through this method. From then on
        // the window stays wherever the user puts it.
        placedWithFrame_ = true;
        QScreen *shownOn = screen();
        if (shownOn != nullptr && !shownOn->availableGeometry().contains(frameGeometry()))
            move(PlaceInside(frameGeometry(), shownOn->availableGeometry()));
    }
    return QWidget::event(event);
}

void TVorlen::BuildControls() {
    // Positions are in pixels within each parent and rest on the fixed window size; no layout
    // corrects them when a control grows.
    PageControl1 = Place(new QTabWidget(this), "PageControl1", 0, 0, 657, 345);
    PageControl1->setDocumentMode(true); // flat tabs over a frameless page
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName("TabSheet4");
    // The order of the tabs is the page numbering: ActivePage returns the tab index, which is
    // compared with kArchives, kDatafiles and kDebug.
    PageControl1->addTab(TabSheet1, "Archives");
    PageControl1->addTab(TabSheet2, "Datafiles");
    PageControl1->addTab(TabSheet3, "Options");
    PageControl1->addTab(TabSheet4, "Debug");
    // Shown again by FormCreate when a file named "debug" is in the working folder.
    PageControl1->setTabVisible(kDebug, false);
    PageControl1->setTabEnabled(kDebug, false);

    Edit1 = Place(new QLineEdit(TabSheet1), "Edit1", 0, 8, 569, 23);
    Edit1->setReadOnly(true);
    Button1 = Place(new QPushButton("Open", TabSheet1), "Button1", 574, 8, 75, 25);
    Filelist = Place(new CheckListView(kItemHeight, TabSheet1), "Filelist", 0, 40, 649, 275);

    Edit2 = Place(new QLineEdit(TabSheet2), "Edit2", 0, 8, 569, 23);
    Button2 = Place(new QPushButton("Open", TabSheet2), "Button2", 574, 8, 75, 25);
    Binfilelist = Place(new CheckListView(kItemHeight, TabSheet2), "Binfilelist", 0, 40, 649, 275);
    // With this policy the lists signal a right click instead of handling it; BuildMenu connects
    // that signal to the shared menu.
    for (CheckListView *list : {Filelist, Binfilelist})
        list->setContextMenuPolicy(Qt::CustomContextMenu);

    GroupBox1 = Place(new QGroupBox(" Interface ", TabSheet3), "GroupBox1", 0, 0, 241, 169);
    Label1 = Place(new QLabel("Default tab", GroupBox1), "Label1", 12, 20);
    ComboBox1 = Place(new QComboBox(GroupBox1), "ComboBox1", 80, 16, 153, 23);
    ComboBox1->addItems({"Archives", "Datafiles", "Options"});
    // A combo box selects its first entry when filled, so "no choice" has to be set by hand.
    ComboBox1->setCurrentIndex(-1);
    ExpandInfo = Place(new QCheckBox("Show expanded information", GroupBox1), "ExpandInfo", 8, 48);
    AutoConvert = Place(new QCheckBox("Autoconvert single datafiles", GroupBox1), "AutoConvert", 8, 64);
    AutoConvert->setChecked(true);
    WritePng = Place(new QCheckBox("Write textures also as PNG", GroupBox1), "WritePng", 8, 80);
    WriteGltf = Place(new QCheckBox("Write meshes also as glTF", GroupBox1), "WriteGltf", 8, 96);
    GroupBox2 = Place(new QGroupBox(" Plugin Selector ", TabSheet3), "GroupBox2", 0, 224, 649, 89);
    ForcePlugin = Place(new QCheckBox("Force plugin", GroupBox2), "ForcePlugin", 8, 24);
    DoNotCheck = Place(new QCheckBox("Do not check datafiles, always open them", GroupBox2), "DoNotCheck", 136, 24);
    GameName = Place(new QComboBox(GroupBox2), "GameName", 8, 52, 633, 23);
    // Keeps index 0 for "no plug-in". The plug-ins are appended from 1 on, which TagsMatched and
    // AboutText rely on.
    GameName->addItem("None");
    GameName->setCurrentIndex(-1);
    GameName->installEventFilter(this);
    // The frame's top line runs through the middle of the title, as the controls' places in the
    // boxes expect; the toolkit's own look puts the title above the frame, over the first row.
    for (QGroupBox *box : {GroupBox1, GroupBox2})
        box->setStyleSheet("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
                           "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; }");

    Button3 = Place(new QPushButton("Uncompress", TabSheet4), "Button3", 48, 16, 75, 25);
    Button4 = Place(new QPushButton("Compress", TabSheet4), "Button4", 48, 56, 75, 25);
    Button5 = Place(new QPushButton("crc", TabSheet4), "Button5", 48, 96, 75, 25);

    InfoBox = Place(new QPlainTextEdit(this), "InfoBox", 8, 352, 641, 105);
    InfoBox->setReadOnly(true);
    InfoBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CheckBox1 = Place(new QCheckBox("Dump mode", this), "CheckBox1", 8, 464, 97, 17);
    ProgressBar1 = Place(new QProgressBar(this), "ProgressBar1", 112, 464, 537, 17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // Plug-ins draw their busy bar into this window from a thread of their own.
    ProgressBar1->setAttribute(Qt::WA_NativeWindow);
    ProgressBar1->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, &TVorlen::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TVorlen::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TVorlen::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TVorlen::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TVorlen::Button5Click);
}

void TVorlen::BuildMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Makes one action and puts it into the menu and both lists, so that a change to it, such as
    // disabling it, shows in all three. `action` is the window's own member, filled by reference.
    auto item = [&](QAction *&action, const char *name, const char *caption, QList<QKeySequence> keys,
                    void (TVorlen::*handler)()) {
        action = new QAction(caption, this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        // The key acts only while a widget that holds the action has the focus. Delete, Ctrl+A and
        // the like thus keep their editing meaning in the text fields.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, handler);
        PopupMenu1->addAction(action);
        Filelist->addAction(action);
        Binfilelist->addAction(action);
    };
    auto separator = [&](QAction *&action, const char *name) {
        action = PopupMenu1->addSeparator();
        action->setObjectName(name);
    };
    item(Information1, "Information1", "&Information", {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
         &TVorlen::Information1Click);
    item(Preview1, "Preview1", "&Preview", {QKeySequence("Ctrl+P")}, &TVorlen::Preview1Click);
    item(Extract1, "Extract1", "&Extract", {QKeySequence("Ctrl+E")}, &TVorlen::Extract1Click);
    item(ExtractTo1, "ExtractTo1", "Extract &to...", {QKeySequence("Ctrl+Shift+E")}, &TVorlen::ExtractTo1Click);
    separator(N3, "N3");
    item(Add1, "Add1", "Add", {QKeySequence(Qt::Key_Insert)}, &TVorlen::Add1Click);
    item(Replace1, "Replace1", "Replace", {QKeySequence("Ctrl+R")}, &TVorlen::Replace1Click);
    item(Remove1, "Remove1", "Remove", {QKeySequence(Qt::Key_Delete)}, &TVorlen::Remove1Click);
    separator(N1, "N1");
    item(Find1, "Find1", "&Select...", {QKeySequence("Ctrl+S")}, &TVorlen::Find1Click);
    item(Selectall1, "Selectall1", "Select &all", {QKeySequence("Ctrl+A")}, &TVorlen::Selectall1Click);
    item(Selectnone1, "Selectnone1", "Select &none", {QKeySequence("Ctrl+N")}, &TVorlen::Selectnone1Click);
    item(Invertselection1, "Invertselection1", "&Invert selection", {QKeySequence("Ctrl+I")},
         &TVorlen::Invertselection1Click);
    item(Find2, "Find2", "&Find...", {QKeySequence(Qt::Key_F3)}, &TVorlen::Find2Click);
    PopupMenu1->addSeparator()->setObjectName("N4");
    Help1 = new QAction("&Help...", this);
    Help1->setObjectName("Help1");
    Help1->setShortcut(QKeySequence(Qt::Key_F1));
    // Help is wanted on every page, with whatever control has the focus.
    Help1->setShortcutContext(Qt::WindowShortcut);
    connect(Help1, &QAction::triggered, this, &TVorlen::Help1Click);
    PopupMenu1->addAction(Help1);
    addAction(Help1);
    Cancel1 = new QAction("Cancel", this);
    Cancel1->setObjectName("Cancel1");
    Cancel1->setShortcut(QKeySequence(Qt::Key_Escape));
    Cancel1->setShortcutContext(Qt::WindowShortcut);
    // OfferCancel enables it for the length of an extraction; at other times Escape does nothing
    // here.
    Cancel1->setEnabled(false);
    // Reached while the running loop handles its events, so it can only ask for the stop; the
    // command ends in its own time and returns to Run.
    connect(Cancel1, &QAction::triggered, this, [this] {
        if (commands_) commands_->RequestStop();
    });
    addAction(Cancel1);
    for (CheckListView *list : {Filelist, Binfilelist}) {
        // A scrolling view reports the position relative to its viewport, so the viewport has to
        // map it; mapping by the list itself would be off by its frame.
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint &pos) { PopupMenu1->exec(list->viewport()->mapToGlobal(pos)); });
        // Preview1Click previews the focused row, so the row under the mouse is made the current
        // one first.
        connect(list, &QAbstractItemView::doubleClicked, this, [this, list](const QModelIndex &index) {
            list->setCurrentRow(index.row());
            Preview1Click();
        });
    }
    setAcceptDrops(true);
}

// Second half of the construction, to be called once before a file is opened or a command run. The
// window's own icon comes first in `images_`, as the scan can append others and Help1Click shows
// number 0.
void TVorlen::FormCreate() {
    // The insertion is at index 6, behind "Vorlen" and before " - game archive explorer".
    setWindowTitle(QString(kDesignedCaption).insert(static_cast<int>(std::strlen("Vorlen")), kVersionText));
    QLocale::setDefault(QLocale::c());
    PageControl1->setCurrentIndex(kArchives);
    images_.clear();
    images_.push_back(IconFromFile(std::vector<uint8_t>(kVorlenIconPng, kVorlenIconPng + kVorlenIconPngSize)));
    PageControl1->setTabIcon(kArchives, images_[0]);
    SetDialogFilter("");
    commands_ = std::make_unique<Commands>(*this);
    commands_->ScanPlugins();
    std::error_code ec;
    // The relative path is looked up in the working folder. With the error code passed in, a
    // failed look counts as "not there" and throws nothing.
    if (std::filesystem::is_regular_file("debug", ec)) {
        PageControl1->setTabVisible(kDebug, true);
        PageControl1->setTabEnabled(kDebug, true);
    }
    QtSettingsStore store;
    // Comes after the scan, since SetSelectorChoice can only choose an entry that AddSelectorItem
    // has already added.
    ReadSettings(store, *this);
    // Cuts a stored list that is longer than the dialog keeps; a missing one reads as empty.
    history_ = store.ReadTexts(kHistoryValue).mid(0, kHistoryLength);
}

// Saves the settings once; a second call returns at the flag. It also empties `images_`, so code
// that takes an icon afterwards has to allow for none.
void TVorlen::FormClose() {
    if (closed_) return;
    closed_ = true;
    QtSettingsStore store;
    WriteSettings(store, *this);
    // An empty history is not written, which leaves a stored one as it was.
    if (!history_.isEmpty()) store.WriteTexts(kHistoryValue, history_);
    store.Sync();
    images_.clear();
}

void TVorlen::OpenAtStart(const std::string &path) { OpenOnItsPage(path); }

// Opens a file given from outside, by drop or at the start, on the page its contents call for.
// Nothing of the window's state changes until the folder and busy tests have passed.
void TVorlen::OpenOnItsPage(const std::string &path) {
    if (!commands_) return;
    platform::FileInfo info;
    if (platform::PathInfo(path, info, true) && info.kind == platform::FileKind::Folder) {
        // Opening it would empty the list and move the working folder for nothing.
        Log("! " + path + " is a folder; only a file can be opened.");
        FlushLog();
        return;
    }
    if (commands_->Running()) {
        // Refused with the busy line, before the output folder of the running command moves.
        commands_->OpenFile(kArchives, path);
        return;
    }
    // Found before the page or the folder moves, from the file's tags and the options as they
    // stand.
    const int page = PageOfFile(path);
    commands_->UseFolderOf(path);
    SetActivePage(page);
    commands_->OpenFile(page, path);
    // OpenFile was called directly and not through Run, so the pending progress and log have to be
    // shown here.
    ApplyProgress();
    FlushLog();
    // The keys of the list work at once, as after the open dialog.
    ListOf(page)->setFocus(Qt::OtherFocusReason);
}

// Tells whether a plug-in's archive tags and datafile tags match the file. Both can be true, from
// one plug-in or from two, so the loop runs through the whole registry. `commands_` has to exist;
// both callers test it first.
std::pair<bool, bool> TVorlen::TagsMatched(const std::string &path) {
    // Only the bytes the tags name are read, as recognition reads them; a file that does not
    // open reads as empty.
    platform::NativeFile file;
    file.OpenRead(path);
    const ByteSource read = FileBytes(file);
    bool archive = false, datafile = false;
    // Only a choice above 0 restricts the search. Both "None" (0) and nothing chosen (-1) leave
    // every plug-in in.
    const int forced = Option(Box::ForcePlugin) ? SelectorChoice() : 0;
    for (NodeDesc *node = commands_->Registry().first; node; node = node->next) {
        const DLL_record &r = node->record;
        // A forced choice is compared with the record's id, so a plug-in's id and its index in the
        // selector have to be the same number.
        if (forced > 0 && r.id != forced) continue;
        if (r.archiveTags && MatchesTags(*r.archiveTags, read)) archive = true;
        if (r.dataTags && MatchesTags(*r.dataTags, read)) datafile = true;
    }
    return {archive, datafile};
}

// Datafile tags alone lead to the datafile page, and archive tags win when both match. A file that
// nothing recognises goes to Archives, unless datafiles are to be opened unchecked.
int TVorlen::PageOfFile(const std::string &path) {
    const auto [archive, datafile] = TagsMatched(path);
    if (datafile && !archive) return kDatafiles;
    if (!datafile && !archive && Option(Box::DoNotCheck)) return kDatafiles;
    return kArchives;
}

// Like PageOfFile, but a file that nothing recognises stays on the page given. A file with both
// tags goes to Archives even when `page` is the datafile page.
int TVorlen::PageToOpen(int page, const std::string &path) {
    if (!commands_) return page;
    const auto [archive, datafile] = TagsMatched(path);
    if (!archive && !datafile) return page;
    return datafile && !archive ? kDatafiles : kArchives;
}

// Only the first item of a drag counts. Refusing here what is not a local file lets the source
// show that a drop would do nothing.
void TVorlen::dragEnterEvent(QDragEnterEvent *event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TVorlen::dropEvent(QDropEvent *event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    // The first file, opened once the drop has ended: a long load inside the drop would hold
    // the program the file came from as well.
    const std::string path = QDir::toNativeSeparators(urls.front().toLocalFile()).toStdString();
    // The path is captured by value because the event and its data are gone when the timer fires.
    // With the window as context, the call is dropped if the window has been destroyed by then.
    QTimer::singleShot(0, this, [this, path] { OpenOnItsPage(path); });
}

// A close during a command takes two rounds: this one is ignored and remembered in
// `closePending_`, then Run calls close() after the command has returned and the second round goes
// through.
void TVorlen::closeEvent(QCloseEvent *event) {
    if (commands_ && commands_->Running()) {
        // A command is still on the stack; the window closes once it has returned, and an
        // extraction loop stops after the item it is on.
        closePending_ = true;
        commands_->RequestStop();
        event->ignore();
        return;
    }
    FormClose();
    // The preview goes with the window, so that the program ends.
    if (PreviewWindow1) PreviewWindow1->close();
    event->accept();
}

// Runs one command to its end and shows what it left pending. FormCreate has to have run, since
// `commands_` is used untested.
void TVorlen::Run(void (Commands::*command)()) {
    ((*commands_).*command)();
    ApplyProgress();
    FlushLog();
    // Run can be entered again from events handled inside a command. The inner call finds the
    // outer command still running and leaves the close to the outer one.
    if (closePending_ && !commands_->Running()) {
        closePending_ = false;
        close();
    }
}

// Gives the window and the active page's list the focus back after a modal box, so that the list's
// keys work at once. Pages without a list keep their focus as it is.
void TVorlen::AfterDialog() {
    activateWindow();
    raise();
    if (CheckListView *list = ActivePage() == kArchives || ActivePage() == kDatafiles ? ListOf(ActivePage()) : nullptr)
        list->setFocus(Qt::OtherFocusReason);
}

// Watches the progress bar for the click that cancels and the plug-in selector for typing. Only
// the cancelling click is swallowed; a typed key still reaches the box after its list has opened.
bool TVorlen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ProgressBar1 && event->type() == QEvent::MouseButtonRelease && Cancel1->isEnabled()) {
        Cancel1->trigger(); // a click on the caption
        return true;
    }
    if (watched == GameName && event->type() == QEvent::KeyPress) {
        // A typed character opens the list; Tab, Escape, Enter and the like keep their own work.
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (!text.isEmpty() && text.front().isPrint() && !GameName->view()->isVisible()) GameName->showPopup();
    }
    return QWidget::eventFilter(watched, event);
}

void TVorlen::Button1Click() { Run(&Commands::OpenArchive); }
void TVorlen::Button2Click() { Run(&Commands::OpenDatafile); }
void TVorlen::Button3Click() { Run(&Commands::Uncompress); }
void TVorlen::Button4Click() { Run(&Commands::Compress); }
void TVorlen::Button5Click() { Run(&Commands::Crc); }
void TVorlen::Information1Click() { Run(&Commands::Information); }
void TVorlen::Extract1Click() {
    // One started from the loop's pending events is refused, and leaves the caption to the loop.
    const bool loop = commands_ && !commands_->Running();
    if (loop) OfferCancel(true);
    Run(&Commands::Extract);
    if (loop) OfferCancel(false);
}

// Turns the progress bar into a cancel button and back. Cancel1 is the switch for both ways in:
// eventFilter accepts a click on the bar only while the action is enabled, and so does the Escape
// key.
void TVorlen::OfferCancel(bool on) {
    Cancel1->setEnabled(on);
    ProgressBar1->setFormat(on ? "Cancel (Esc)" : QString());
    ProgressBar1->setTextVisible(on);
    ProgressBar1->setToolTip(on ? "Stops the extraction after the item it is on" : QString());
    ProgressBar1->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
void TVorlen::Add1Click() { Run(&Commands::Add); }
void TVorlen::Replace1Click() {
    // The one open dialog asks for the new file, under the command's name.
    dialogTitle_ = "Replace";
    Run(&Commands::Replace);
    // Put back once the command has returned, or the next open dialog would carry the wrong title.
    dialogTitle_ = "Open";
}
void TVorlen::Remove1Click() { Run(&Commands::Remove); }
void TVorlen::Find1Click() { Run(&Commands::SelectMatching); }
void TVorlen::Selectall1Click() { Run(&Commands::SelectAll); }
void TVorlen::Selectnone1Click() { Run(&Commands::SelectNone); }
void TVorlen::Invertselection1Click() { Run(&Commands::InvertSelection); }
void TVorlen::Find2Click() { Run(&Commands::FindNext); }

// Previews the focused row. The tests run from cheap to specific: page, row, what the plug-in can
// do, and whether the listed file is known; each failure leaves an open preview as it is.
void TVorlen::Preview1Click() {
    const int page = ActivePage();
    if (!commands_ || (page != kArchives && page != kDatafiles)) return;
    const int row = FocusedItem(page);
    // The row is -1 when none is current.
    if (row < 0 || row >= ListCount(page)) return;
    DLL_record record;
    commands_->Registry().CurrentPlugin(record);
    const bool offered = Offers(record, page == kDatafiles ? Feature::DatafileHandles : Feature::EntryDatafiles);
    if (!offered) {
        Log(page == kArchives ? "! Plugin doesn't have archive entry preview support."
                              : "! Plugin doesn't have datafile preview support.");
        FlushLog();
        return;
    }
    // The row is one of the list made from this file; the preview refuses any other.
    const std::optional<platform::FileInfo> listed = commands_->ListedFile(page);
    if (!listed) {
        Log("! The file listed here was not looked at when it was opened; open it again to preview it.");
        FlushLog();
        return;
    }
    // Remembered before the window is made: only the first preview is placed, and later ones stay
    // where the user has moved the window.
    const bool placed = PreviewWindow1 != nullptr;
    if (!PreviewWindow1) PreviewWindow1 = new PreviewWindow(this);
    // The item's own name makes the title. Where there are fewer names than rows, the whole list
    // line stands in.
    const std::vector<std::string> names = commands_->ItemNames(page);
    const QString name =
        Shown(static_cast<size_t>(row) < names.size() ? names[static_cast<size_t>(row)] : ListItem(page, row));
    // The row doubles as the item's index in the file, so the list has to keep the order of the
    // file's items.
    if (page == kDatafiles)
        PreviewWindow1->ShowDatafileItem(record, PathText(page), *listed, row, name);
    else
        PreviewWindow1->ShowArchiveEntry(record, PathText(page), *listed, row, name);
    if (!placed) {
        // Beside the main window, leaving its list in sight. The preview is not framed yet: its
        // frame is taken to be the main window's.
        const QRect main = frameGeometry(), inner = geometry();
        // The frame's share of the size: a frame of 673 by 525 around the client area of 657 by
        // 486 adds 16 by 39. PlaceBeside works with framed sizes throughout.
        const QSize frameExtra(main.width() - inner.width(), main.height() - inner.height());
        const QSize wanted = PreviewWindow1->size() + frameExtra;
        // A widget without a usable minimum reports -1 by -1; at least one pixel keeps the
        // comparisons in PlaceBeside meaningful.
        const QSize least = PreviewWindow1->minimumSizeHint().expandedTo(QSize(1, 1)) + frameExtra;
        const QRect list(ListOf(page)->mapToGlobal(QPoint(0, 0)), ListOf(page)->size());
        QScreen *shownOn = screen();
        const QRect frame = shownOn ? PlaceBeside(main, list, wanted, least, shownOn->availableGeometry())
                                    : QRect(QPoint(main.right() + 8, main.top()), wanted);
        // Placed by its client area, which every platform takes before the window is framed.
        const QMargins margins(inner.left() - main.left(), inner.top() - main.top(), main.right() - inner.right(),
                               main.bottom() - inner.bottom());
        PreviewWindow1->setGeometry(frame.marginsRemoved(margins));
    }
    PreviewWindow1->show();
    PreviewWindow1->raise();
}

// Lists the plug-ins from the selector's entries. Entry 0 is "None", so a count of 1 means no
// plug-ins and the loop starts at 1.
QString TVorlen::AboutText() const {
    QString text = QString("Vorlen %1 (%2)\n\n").arg(VORLEN_VERSION, QString(kVersionText).trimmed());
    text += "Opens, extracts and rebuilds the data archives of games through plug-ins.\n";
    text += "Licence: GNU General Public License, version 2.\n\n";
    if (GameName->count() <= 1) return text + "No plug-ins loaded.";
    text += "Plug-ins loaded:";
    for (int i = 1; i < GameName->count(); ++i)
        text += "\n" + GameName->itemText(i);
    return text;
}

void TVorlen::Help1Click() {
    QMessageBox box(QMessageBox::Information, "About Vorlen", AboutText(), QMessageBox::Ok, this);
    box.setObjectName("AboutBox");
    // There are no images before FormCreate or after FormClose; the box then has no icon.
    box.setIconPixmap(images_.empty() ? QPixmap() : images_[0].pixmap(32, 32));
    box.exec();
    AfterDialog();
}

// Where a dialog starts: the output folder if one is set, else the latest folder of the history,
// else the working folder. If even that cannot be read the result is empty, without an exception.
std::string TVorlen::DialogFolder() const {
    if (commands_ && !commands_->OutputFolder().empty()) return commands_->OutputFolder();
    if (!history_.isEmpty()) return QDir::fromNativeSeparators(history_.first()).toStdString();
    std::error_code ec;
    return platform::Utf8Path(std::filesystem::current_path(ec));
}

// Gives the chosen folder with the platform's separators, or nothing when the dialog was
// cancelled. The focus returns to the list either way.
std::optional<std::string> TVorlen::AskFolder() {
    const QString from = QString::fromStdString(DialogFolder());
    const QString chosen = QFileDialog::getExistingDirectory(
        this, "Extract to", from, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    AfterDialog();
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen).toStdString();
}

void TVorlen::ExtractTo1Click() {
    const int page = ActivePage();
    // As Extract: nothing on the other pages or an empty list, and refused while a command runs.
    if (!commands_ || (page != kArchives && page != kDatafiles) || ListCount(page) == 0) return;
    // Extract1Click brings the usual refusal; going there first avoids asking for a folder that
    // would not be used.
    if (commands_->Running()) {
        Extract1Click();
        return;
    }
    const std::optional<std::string> folder = AskFolder();
    if (!folder) return;
    std::error_code ec;
    if (!std::filesystem::is_directory(platform::FsPath(*folder), ec)) {
        // When the path exists but is no folder the call reports no error, so one is filled in to
        // give the message its reason.
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        ShowError("Cannot extract into " + *folder + ": " + ec.message());
        return;
    }
    // The chosen folder is the output folder for this command only.
    const std::string before = commands_->OutputFolder();
    commands_->SetOutputFolder(*folder);
    Extract1Click();
    // Extract1Click returns only after the extraction has ended, so the chosen folder held for all
    // of it and the earlier one can come back.
    commands_->SetOutputFolder(before);
}

// Every page but Archives gives the datafile list, so a caller that may be on Options or Debug has
// to test the page first, as AfterDialog does.
CheckListView *TVorlen::ListOf(int page) const { return page == kArchives ? Filelist : Binfilelist; }
QLineEdit *TVorlen::EditOf(int page) const { return page == kArchives ? Edit1 : Edit2; }

// There is no default label, so that a compiler can warn when a new Box has no case. The return
// below the switch only serves a value outside the enumeration.
QCheckBox *TVorlen::BoxOf(Box box) const {
    switch (box) {
    case Box::ExpandInfo: return ExpandInfo;
    case Box::AutoConvert: return AutoConvert;
    case Box::DoNotCheck: return DoNotCheck;
    case Box::ForcePlugin: return ForcePlugin;
    case Box::DumpMode: return CheckBox1;
    case Box::WritePng: return WritePng;
    case Box::WriteGltf: return WriteGltf;
    }
    return CheckBox1;
}

namespace {

// The whole text of a log line that the pane shows cut.
struct WholeLine : QTextBlockUserData {
    explicit WholeLine(std::string whole) : text(std::move(whole)) {}
    std::string text;
};

} // namespace

// Queues a line for the pane. FlushLog appends it when the event loop next turns, or earlier when
// a caller flushes by hand.
void TVorlen::Log(const std::string &line) {
    // Lines reach the pane in batches, whenever the window handles its events: appending them
    // one at a time to the visible pane costs more than extracting a small entry.
    QString shown = Shown(line);
    if (shown.size() > kLogShownCharacters) {
        const qsizetype left = shown.size() - kLogShownCharacters;
        shown.truncate(kLogShownCharacters);
        shown += QString::fromUtf8(" \u2026 (%1 more characters)").arg(left);
        // The size before the append is the index this line is about to get, so this has to stay
        // ahead of the line that adds it. The whole text is kept as it came, not as shown.
        pendingWhole_.emplace_back(pendingLog_.size(), line);
    }
    pendingLog_ << shown;
    // One timer serves the whole batch, however many lines come before it fires.
    if (!logFlushQueued_) {
        logFlushQueued_ = true;
        QTimer::singleShot(0, this, &TVorlen::FlushLog);
    }
}

// May be called at any time. A timer still queued from before then finds nothing pending, or shows
// what has come since.
void TVorlen::FlushLog() {
    logFlushQueued_ = false;
    if (pendingLog_.isEmpty()) return;
    // A line shown cut is appended on its own, so that its block can keep the whole line.
    qsizetype from = 0;
    for (auto &[at, whole] : pendingWhole_) {
        if (at > from) InfoBox->appendPlainText(pendingLog_.mid(from, at - from).join('\n'));
        InfoBox->appendPlainText(pendingLog_[at]);
        // The document owns the object and deletes it with its block. The text can be moved out,
        // as the pending list is cleared below.
        InfoBox->document()->lastBlock().setUserData(new WholeLine(std::move(whole)));
        from = at + 1;
    }
    if (from < pendingLog_.size()) InfoBox->appendPlainText(pendingLog_.mid(from).join('\n'));
    pendingLog_.clear();
    pendingWhole_.clear();
}

// Gives the line of a block in full, also where the pane shows it cut; a block that does not exist
// gives an empty text.
std::string TVorlen::LogLine(int block) const {
    QTextBlock b = InfoBox->document()->findBlockByNumber(block);
    if (!b.isValid()) return std::string();
    // A block without user data gives a null pointer here, and its shown text is already the whole
    // line.
    if (auto *whole = dynamic_cast<WholeLine *>(b.userData())) return whole->text;
    return b.text().toStdString();
}

void TVorlen::ClearList(int page) { ListOf(page)->Items().Clear(); }

void TVorlen::AddListItem(int page, std::string_view line) { ListOf(page)->Items().Append(line); }

int TVorlen::ListCount(int page) const { return ListOf(page)->count(); }

// Copied into a string, so the result stays valid when the list changes afterwards.
std::string TVorlen::ListItem(int page, int index) const { return std::string(ListOf(page)->Items().Line(index)); }

bool TVorlen::IsTicked(int page, int index) const { return ListOf(page)->isTicked(index); }

void TVorlen::SetTicked(int page, int index, bool ticked) { ListOf(page)->setTicked(index, ticked); }

int TVorlen::FocusedItem(int page) const { return ListOf(page)->currentRow(); }

int TVorlen::TopItem(int page) const { return ListOf(page)->topRow(); }

void TVorlen::SetTopItem(int page, int index) { ListOf(page)->scrollToTop(index); }

void TVorlen::ChangeAllTicks(int page, TickChange change) { ListOf(page)->Items().ChangeAllTicks(change); }

void TVorlen::TickItems(int page, const std::vector<int> &indices) { ListOf(page)->Items().TickRows(indices); }

int TVorlen::FindItem(int page, int from, const std::function<bool(std::string_view)> &match) const {
    return ListOf(page)->Items().Find(from, match);
}

void TVorlen::SetCurrentItem(int page, int index) { ListOf(page)->setCurrentRow(index); }

void TVorlen::SetPathText(int page, const std::string &path) {
    // The edit shows the path decoded; the plug-in gets the bytes it came as.
    EditOf(page)->setText(QDir::toNativeSeparators(Shown(path)));
    EditOf(page)->setProperty("rawPath", QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string TVorlen::PathText(int page) const {
    QLineEdit *edit = EditOf(page);
    QByteArray raw = edit->property("rawPath").toByteArray();
    // Null means that SetPathText was never called for this edit, and its own text is used. An
    // empty path that was set is empty but not null, and comes back as empty.
    return raw.isNull() ? edit->text().toStdString() : std::string(raw.constData(), static_cast<size_t>(raw.size()));
}

// An index without an image leaves the tab's icon as it is, which also covers the time after
// FormClose has emptied the images.
void TVorlen::SetTabImage(int page, int imageIndex) {
    if (imageIndex >= 0 && imageIndex < static_cast<int>(images_.size()))
        PageControl1->setTabIcon(page, images_[static_cast<size_t>(imageIndex)]);
}

int TVorlen::ActivePage() const { return PageControl1->currentIndex(); }
void TVorlen::SetActivePage(int page) { PageControl1->setCurrentIndex(page); }
bool TVorlen::Option(Box box) const { return BoxOf(box)->isChecked(); }
void TVorlen::SetOption(Box box, bool on) { BoxOf(box)->setChecked(on); }
int TVorlen::DefaultTabChoice() const { return ComboBox1->currentIndex(); }
void TVorlen::SetDefaultTabChoice(int index) { ComboBox1->setCurrentIndex(index); }
int TVorlen::DefaultTabCount() const { return ComboBox1->count(); }
int TVorlen::SelectorChoice() const { return GameName->currentIndex(); }
void TVorlen::SetSelectorChoice(int index) { GameName->setCurrentIndex(index); }
int TVorlen::SelectorCount() const { return GameName->count(); }
void TVorlen::AddSelectorItem(const std::string &text) { GameName->addItem(Shown(text)); }
// Adds one image per call, readable or not, so the n-th call always has the same index.
void TVorlen::AddImage(const std::vector<uint8_t> &imageFile) { images_.push_back(IconFromFile(imageFile)); }

void TVorlen::SetDialogFilter(const std::string &filter) { filter_ = filter; }

std::string TVorlen::DialogFilter() const { return filter_; }
void TVorlen::SetDialogFileName(const std::string &name) { dialogFileName_ = name; }
std::string TVorlen::DialogFileName() const { return dialogFileName_; }

// Asks for an existing file and gives its path, or nothing when cancelled. Folder history, dialog
// size and file name are kept in the window, since the dialog itself is made anew each time.
std::optional<std::string> TVorlen::RunOpenDialog() {
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName("OpenDialog1");
    dialog->setWindowTitle(dialogTitle_);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setSizeGripEnabled(true);
    // The size is invalid until a first dialog has closed; Qt then picks its own.
    if (dialogSize_.isValid()) dialog->resize(dialogSize_);
    dialog->setNameFilters(DialogNameFilters(filter_));
    dialog->setDirectory(QString::fromStdString(DialogFolder()));
    if (!dialogFileName_.empty()) dialog->selectFile(Shown(dialogFileName_));
    dialog->setHistory(history_);
    // Points to the dialog only while it runs, and is null again before the dialog is deleted.
    OpenDialog1 = dialog;
    bool accepted = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    std::string chosen = accepted ? dialog->selectedFiles().first().toStdString() : std::string();
    if (accepted) {
        const QString folder = QDir::toNativeSeparators(QFileInfo(dialog->selectedFiles().first()).absolutePath());
        // Moves the folder to the front without a duplicate: choosing C with A, B, C stored gives
        // C, A, B. What exceeds kHistoryLength falls off the end, the longest unused first.
        history_.removeAll(folder);
        history_.prepend(folder);
        if (history_.size() > kHistoryLength) history_.resize(kHistoryLength);
    }
    // Read while the dialog still exists, and kept after a cancel as well.
    dialogSize_ = dialog->size();
    OpenDialog1 = nullptr;
    // Its completion list and file-system model go with it.
    delete dialog;
    AfterDialog();
    if (!accepted) return std::nullopt;
    dialogFileName_ = chosen;
    return chosen;
}

void TVorlen::ShowError(const std::string &message) {
    QMessageBox::critical(this, "Vorlen", Shown(message));
    AfterDialog();
}

void TVorlen::ShowInformation(const std::string &message) {
    QMessageBox::information(this, "Vorlen", Shown(message), QMessageBox::Ok);
    AfterDialog();
}

std::optional<std::string> TVorlen::Prompt(const std::string &caption, const std::string &text,
                                           const std::string &preset) {
    bool ok = false;
    QString answer = QInputDialog::getText(this, Shown(caption), Shown(text), QLineEdit::Normal, Shown(preset), &ok);
    AfterDialog();
    // The flag tells a cancelled box from an empty answer; confirming an empty field returns an
    // empty string, not nothing.
    if (!ok) return std::nullopt;
    return answer.toStdString();
}

// Asks what to do about a file that exists. Enter means Skip and Escape means Cancel, so an
// overwriting answer takes a deliberate choice of its button.
ReplaceAnswer TVorlen::AskReplace(const std::string &path) {
    // What was logged so far shows behind the box, so that the user sees which item asks.
    ApplyProgress();
    FlushLog();
    QMessageBox box(QMessageBox::Question, "Vorlen", Shown("The file \"" + path + "\" is there already. Overwrite it?"),
                    QMessageBox::NoButton, this);
    box.setObjectName("ReplaceQuery");
    struct Choice {
        const char *caption;
        ReplaceAnswer answer;
        QMessageBox::ButtonRole role;
    };
    const Choice choices[] = {{"Overwrite", ReplaceAnswer::Overwrite, QMessageBox::YesRole},
                              {"Overwrite all", ReplaceAnswer::OverwriteAll, QMessageBox::YesRole},
                              {"Skip", ReplaceAnswer::Skip, QMessageBox::NoRole},
                              {"Skip all", ReplaceAnswer::SkipAll, QMessageBox::NoRole},
                              {"Cancel", ReplaceAnswer::Cancel, QMessageBox::RejectRole}};
    // The box places its buttons by role and platform style, so the answer is found by the
    // button's pointer and not by its position.
    std::vector<std::pair<QAbstractButton *, ReplaceAnswer>> buttons;
    for (const Choice &choice : choices) {
        QPushButton *button = box.addButton(choice.caption, choice.role);
        if (choice.answer == ReplaceAnswer::Skip) box.setDefaultButton(button);
        if (choice.answer == ReplaceAnswer::Cancel) box.setEscapeButton(button);
        buttons.emplace_back(button, choice.answer);
    }
    box.exec();
    AfterDialog();
    for (const auto &[button, answer] : buttons)
        if (box.clickedButton() == button) return answer;
    // Reached when no button of the list was clicked; it counts as Cancel.
    return ReplaceAnswer::Cancel;
}

void TVorlen::SetProgress(int maximum, int position) {
    // Kept until the window next handles its events: the bar repaints itself at once on every
    // change of a pixel or more, which costs more than extracting a small entry.
    pendingProgress_ = {maximum, position};
}

// Puts the latest progress on the bar, and nothing if none came since the last time. Positions set
// in between are lost on purpose, as only the newest matters.
void TVorlen::ApplyProgress() {
    if (!pendingProgress_) return;
    auto [maximum, position] = *pendingProgress_;
    // The pair was copied out on the line above, so it can be cleared before it is used.
    pendingProgress_.reset();
    // A range of 0 to 0 is Qt's endless busy animation; a one-item list shows a full bar instead.
    ProgressBar1->setRange(0, std::max(maximum, 1));
    // A maximum of 10 at position 3 sets 3 of 10; a maximum of 0 sets 1 of 1, the full bar.
    ProgressBar1->setValue(maximum > 0 ? position : 1);
}

// Called by a running command to keep the window alive. Any event can come in here, including one
// that tries to start another command or close the window.
void TVorlen::ProcessEvents() {
    // Between items the window is kept live at a frame rate, not once per item: with many small
    // entries, painting the bar and the log after every one of them costs more than the entries.
    // The last item always shows.
    const bool last = pendingProgress_ && pendingProgress_->second >= pendingProgress_->first;
    // The timer is not valid before its first start, so the first call gets through whatever the
    // time.
    if (!last && sinceEvents_.isValid() && sinceEvents_.elapsed() < kEventsIntervalMs) return;
    ApplyProgress();
    QCoreApplication::processEvents();
    // Started after the events are handled, so the time they took does not eat into the interval
    // left for the command.
    sinceEvents_.start();
}

void TVorlen::Repaint() {
    // Have the server unmap what just closed and deliver the exposures, then paint everything.
    ApplyProgress();
    FlushLog();
    QGuiApplication::sync();
    // Clicks and keys stay queued for a later turn, so no command can start from inside a repaint.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

VorlenWindow TVorlen::BusyWindow() const {
    // A native window that the plug-in's presenter can draw on: an X11 window id, or an HWND.
    const QString platform = QGuiApplication::platformName();
    // On other Qt platforms the id would not be one of these two kinds, and 0 is returned instead
    // of a window.
    if (platform != "xcb" && platform != "windows") return 0;
    // The bar has an id of its own, apart from the main window's, because BuildControls made it a
    // native window.
    return static_cast<VorlenWindow>(ProgressBar1->winId());
}

} // namespace vorlen
