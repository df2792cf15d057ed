// The real window on Qt's offscreen platform: its controls, settings, debug page and an archive
// opened, ticked and extracted through the real commands and the real plug-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "plugin_folder.h"
#include "tvorlen.h"
#include "test_files.h"

using testing_support::PluginFolder;
using testing_support::WorkingFolder;

namespace {

// The window with its message boxes recorded instead of shown.
class TestWindow : public vorlen::TVorlen {
public:
    // Filled by ShowError and ShowInformation below in the order of the calls. A test that expects
    // no trouble asserts that errors is empty at its end, since nothing else would show that the
    // window reported something.
    std::vector<std::string> errors, messages;
    // Answers for Prompt, taken from the front, one for each question. With none left Prompt
    // returns nullopt, so a test has to queue its text before it triggers the command.
    std::deque<std::string> promptAnswers;
    std::deque<std::optional<std::string>> folderAnswers; // for Extract to; none left: cancelled
    // A queued nullopt and an empty queue return the same thing, but the queued one is consumed. A
    // test can thus queue nullopt to play a cancelled dialog and then check that the queue is
    // empty, which proves that the question was asked at all.
    std::optional<std::string> AskFolder() override {
        if (folderAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    std::function<void(int)> onProcessEvents; // called with the number of the call, from 1
    // Goes up only while onProcessEvents is set, because the increment sits in the call's
    // argument. A hook installed after an archive was opened therefore starts at 1 with the
    // extraction. Clearing the hook does not reset the count, so a second hook on the same window
    // would go on from the old number.
    int processEventsCalls = 0;
    std::vector<int> paintedAtLine; // the log's line count at each paint of the whole window
    void ShowError(const std::string &m) override { errors.push_back(m); }
    void ShowInformation(const std::string &m) override { messages.push_back(m); }
    std::optional<std::string> Prompt(const std::string &, const std::string &, const std::string &) override {
        if (promptAnswers.empty()) return std::nullopt;
        std::string answer = promptAnswers.front();
        promptAnswers.pop_front();
        return answer;
    }
    // The hook runs before the base class's ProcessEvents, so a close, key press or command made
    // in it happens at that very point of the window's loop, before the events waiting there are
    // handled.
    void ProcessEvents() override {
        if (onProcessEvents) onProcessEvents(++processEventsCalls);
        vorlen::TVorlen::ProcessEvents();
    }
    // Records instead of drawing; the child controls paint themselves and are not affected. A
    // QPlainTextEdit has one block for each line, so the block count tells how far the log had got
    // when the window was painted.
    void paintEvent(QPaintEvent *) override { paintedAtLine.push_back(InfoBox->blockCount()); }
    // Flushes first because logged lines are collected and reach InfoBox in batches; without it
    // the last lines could be missing. Splitting an empty text still gives one empty string, so
    // back() on the result is valid. Lines over kLogShownCharacters come back in their cut form;
    // LogLine gives them whole.
    std::vector<std::string> LogLines() {
        FlushLog();
        std::vector<std::string> lines;
        for (const QString &l : InfoBox->toPlainText().split('\n'))
            lines.push_back(l.toStdString());
        return lines;
    }
};

// Settings go to an INI file in a folder of the test's own.
class WindowTest : public ::testing::Test {
protected:
    // Must run before a window makes its QSettings, as setPath has no effect on objects that exist
    // already. Googletest builds a new fixture for each test, so tests share no settings, while a
    // second window inside one test reads what the first one stored. That is how the restart tests
    // work.
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir_.Path().string()));
    }
    // QSettings puts a user-scope INI file at path/organisation/application.ini, so the two names
    // here have to equal those the window gives to QSettings. Otherwise WriteIni and ReadIni would
    // work on a file the window does not use.
    std::filesystem::path IniFile() const { return settingsDir_.Path() / "Kestrane" / "Vorlen.ini"; }
    // Replaces the whole file, so keys of an earlier call are gone. Keys without a group live
    // under [General] in Qt's INI format. The temporary stream closes at the end of its statement,
    // so the text is on disk when this returns; call it before FormCreate, which reads the
    // settings.
    void WriteIni(const std::string &body) {
        std::filesystem::create_directories(IniFile().parent_path());
        std::ofstream(IniFile()) << "[General]\n" << body;
    }
    // A missing file gives an empty string rather than a failure. A check that some key is absent
    // would then pass too, so it means something only beside a check that the settings were
    // stored.
    std::string ReadIni() const {
        std::ifstream in(IniFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    testing_support::TempDir settingsDir_;
};

// An archive of `count` LZO1X entries named entryN.bin in the folder "game" of `folder`.
struct GameArchive {
    // Kept after the archive is written, so that a test can compare an extracted file with
    // plan.entries[i].data.content byte for byte.
    forge_fixture::ArchivePlan plan;
    std::string path;
    GameArchive(const PluginFolder &folder, int count, const std::string &name = "example.forge") {
        for (int i = 0; i < count; ++i) {
            forge_fixture::EntryPlan e;
            e.name = "entry" + std::to_string(i) + ".bin";
            // The sizes grow with the number: 1000 bytes for entry 0, then 6000, 11000 and 16000
            // for entry 3. Entries of different length make a mix-up of two of them visible in the
            // comparison.
            e.data.content =
                forge_fixture::CompressibleBytes(1000 + 5000 * static_cast<size_t>(i), static_cast<uint32_t>(i));
            e.data.packing = forge_fixture::Packing::Lzo1x;
            plan.entries.push_back(e);
        }
        std::filesystem::create_directories(folder.Path() / "game");
        path = (folder.Path() / "game" / name).string();
        testing_support::WriteFile(path, forge_fixture::BuildForge(plan).bytes);
    }
};

// The real plug-in in its folder, a game archive beside it, and that folder as the working one.
struct IrvaneGame {
    // The order of these three members matters, as they are initialised in this order: the folder
    // has to exist before the archive is written into it and before it becomes the working folder.
    // Destruction runs the other way, so cwd ends while the folder is still there.
    PluginFolder folder;
    GameArchive archive;
    WorkingFolder cwd;
    explicit IrvaneGame(int count, const std::string &name = "example.forge")
        : archive(WithIrvane(folder), count, name), cwd(folder.Path()) {}

private:
    // Returns its argument so that the constructor can add the plug-in inside the initialiser of
    // archive. The plug-in is then in place before anything else of the fixture, and before a test
    // creates its window.
    static const PluginFolder &WithIrvane(PluginFolder &f) {
        f.Add(IRVANE_PATH, "irvane.so");
        return f;
    }
};

// Runs `inspect` on the window's next file dialog as soon as it shows; it answers the dialog.
void WithDialog(vorlen::TVorlen &w, std::function<void(QFileDialog &)> inspect) {
    // Call this before the click that opens the dialog: the click returns only when the dialog has
    // closed, and the timer ticks in the event loop that runs meanwhile. The window owns the
    // timer, so it goes with the window if no dialog ever shows.
    auto *timer = new QTimer(&w);
    QObject::connect(timer, &QTimer::timeout, [timer, &w, inspect] {
        if (!w.OpenDialog1 || !w.OpenDialog1->isVisible()) return;
        // Each call serves one dialog, so the timer is given up before inspect runs. Inspect has
        // to accept or reject the dialog itself, as nothing else will close it and the click that
        // opened it would not return.
        timer->deleteLater();
        inspect(*w.OpenDialog1);
    });
    timer->start(10);
}

// Qt's own, non-native file dialog names its line edit "fileNameEdit". If it is not found, the
// text returned is one that no test expects; an empty string would let the checks for an empty box
// pass without having looked at one.
QString FileNameText(QFileDialog &dialog) {
    auto *edit = dialog.findChild<QLineEdit *>("fileNameEdit");
    return edit ? edit->text() : QString("(no file name box)");
}

// Answers the window's next file dialog with `path` as soon as it shows, typing it into the
// file name box as a user would: selectFile() leaves that box alone once it has the focus, and
// an accept of the name proposed there stops at a "not found" box.
void AnswerDialog(vorlen::TVorlen &w, const std::string &path) {
    auto *timer = new QTimer(&w);
    // Made absolute because selectedFiles() gives absolute paths; a relative path would never
    // compare equal below, and the dialog would stay open.
    const QString wanted = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    QObject::connect(timer, &QTimer::timeout, [timer, &w, wanted] {
        if (!w.OpenDialog1 || !w.OpenDialog1->isVisible()) return;
        // Works in two ticks. The first finds another selection, types the path and returns; the
        // next finds that the dialog now reports exactly this file and accepts. Accepting only
        // after the dialog confirms the path keeps a half-applied name from being taken.
        const QStringList selected = w.OpenDialog1->selectedFiles();
        if (selected.size() != 1 || QFileInfo(selected.front()).absoluteFilePath() != wanted) {
            if (auto *edit = w.OpenDialog1->findChild<QLineEdit *>("fileNameEdit")) edit->setText(wanted);
            return;
        }
        // QFileDialog::accept is protected but is a slot, so it can be called by name through the
        // meta-object.
        QMetaObject::invokeMethod(w.OpenDialog1, "accept");
        timer->deleteLater();
    });
    timer->start(10);
}

// Uses EXPECT, as the ASSERT macros cannot be used in a function that returns a value. The test
// goes on after a missing child, so the caller has to check the pointer for null before using it.
template <class T> T *Find(QWidget &w, const char *name) {
    T *child = w.findChild<T *>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

} // namespace

TEST_F(WindowTest, EveryControlHasItsNameCaptionAndPlace) {
    // The folder holds no plug-in and no "debug" marker, and the settings are empty, so the checks
    // below see the window's built-in defaults.
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    EXPECT_TRUE(w.windowTitle().startsWith("Vorlen v1.2 build 270409-0052 ")) << w.windowTitle().toStdString();
    EXPECT_EQ(w.size(), QSize(657, 486));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.font().pixelSize(), 12);

    struct Control {
        const char *name;
        QRect geometry; // width -1: position only
        const char *caption;
    };
    // Geometry is relative to the parent widget, which is why Edit1 and Edit2 can have the same
    // numbers: each lies on a page of its own. InfoBox at y 352 belongs to the window and starts
    // below the page control, which is 345 high.
    const Control controls[] = {
        {"PageControl1", {0, 0, 657, 345}, nullptr},
        {"Edit1", {0, 8, 569, 23}, nullptr},
        {"Button1", {574, 8, 75, 25}, "Open"},
        {"Filelist", {0, 40, 649, 275}, nullptr},
        {"Edit2", {0, 8, 569, 23}, nullptr},
        {"Button2", {574, 8, 75, 25}, "Open"},
        {"Binfilelist", {0, 40, 649, 275}, nullptr},
        {"GroupBox1", {0, 0, 241, 169}, " Interface "},
        {"Label1", {12, 20, -1, 0}, "Default tab"},
        {"ComboBox1", {80, 16, 153, 23}, nullptr},
        {"ExpandInfo", {8, 48, -1, 0}, "Show expanded information"},
        {"AutoConvert", {8, 64, -1, 0}, "Autoconvert single datafiles"},
        {"WritePng", {8, 80, -1, 0}, "Write textures also as PNG"},
        {"WriteGltf", {8, 96, -1, 0}, "Write meshes also as glTF"},
        {"GroupBox2", {0, 224, 649, 89}, " Plugin Selector "},
        {"ForcePlugin", {8, 24, -1, 0}, "Force plugin"},
        {"DoNotCheck", {136, 24, -1, 0}, "Do not check datafiles, always open them"},
        {"GameName", {8, 52, 633, 23}, nullptr},
        {"Button3", {48, 16, 75, 25}, "Uncompress"},
        {"Button4", {48, 56, 75, 25}, "Compress"},
        {"Button5", {48, 96, 75, 25}, "crc"},
        {"InfoBox", {8, 352, 641, 105}, nullptr},
        {"CheckBox1", {8, 464, 97, 17}, "Dump mode"},
        {"ProgressBar1", {112, 464, 537, 17}, nullptr},
    };
    for (const Control &c : controls) {
        QWidget *widget = Find<QWidget>(w, c.name);
        if (!widget) continue;
        // Labels and check boxes listed with width -1 are checked by position alone, because their
        // size follows the font and the text.
        if (c.geometry.width() < 0)
            EXPECT_EQ(widget->pos(), c.geometry.topLeft()) << c.name;
        else
            EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        if (!c.caption) continue;
        QString caption;
        // A control is at most one of these three kinds, so at most one cast succeeds. If none
        // does, the caption stays empty and the comparison reports the control.
        if (auto *b = qobject_cast<QAbstractButton *>(widget)) caption = b->text();
        if (auto *g = qobject_cast<QGroupBox *>(widget)) caption = g->title();
        if (auto *l = qobject_cast<QLabel *>(widget)) caption = l->text();
        EXPECT_EQ(caption.toStdString(), c.caption) << c.name;
    }
    EXPECT_TRUE(w.Edit1->isReadOnly());
    EXPECT_TRUE(w.InfoBox->isReadOnly());
    EXPECT_EQ(w.InfoBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    const char *tabs[] = {"Archives", "Datafiles", "Options", "Debug"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.PageControl1->tabText(i).toStdString(), tabs[i]);
    EXPECT_FALSE(w.PageControl1->isTabVisible(vorlen::kDebug));
    EXPECT_FALSE(w.PageControl1->isTabEnabled(vorlen::kDebug));
    EXPECT_EQ(w.PageControl1->currentIndex(), vorlen::kArchives);
    EXPECT_FALSE(w.PageControl1->tabIcon(vorlen::kArchives).isNull()); // image 0, the program's icon
    EXPECT_TRUE(w.PageControl1->tabIcon(vorlen::kDatafiles).isNull());

    EXPECT_EQ(w.ComboBox1->count(), 3);
    EXPECT_EQ(w.ComboBox1->itemText(1), "Datafiles");
    // With no default tab stored nothing is chosen in the box, although the window opens on the
    // Archives page, as checked above. The missing setting and a stored first tab thus remain
    // distinguishable.
    EXPECT_EQ(w.ComboBox1->currentIndex(), -1);
    // "None" takes row 0 of the selector, so plug-ins start at row 1. With one plug-in the other
    // tests expect a count of 2 and choose index 1.
    EXPECT_EQ(w.GameName->itemText(0), "None");
    EXPECT_FALSE(w.ExpandInfo->isChecked());
    EXPECT_TRUE(w.AutoConvert->isChecked());
    EXPECT_FALSE(w.ForcePlugin->isChecked());
    EXPECT_FALSE(w.DoNotCheck->isChecked());
    EXPECT_FALSE(w.CheckBox1->isChecked());
    EXPECT_EQ(w.BusyWindow(), 0u); // offscreen: no native window to hand over

    // Object name, caption and shortcut of each menu entry in menu order. An empty caption marks a
    // separator, for which neither the text nor the key is compared.
    const std::tuple<const char *, const char *, const char *> menu[] = {
        {"Information1", "&Information", "Return"},
        {"Preview1", "&Preview", "Ctrl+P"},
        {"Extract1", "&Extract", "Ctrl+E"},
        {"ExtractTo1", "Extract &to...", "Ctrl+Shift+E"},
        {"N3", "", ""},
        {"Add1", "Add", "Ins"},
        {"Replace1", "Replace", "Ctrl+R"},
        {"Remove1", "Remove", "Del"},
        {"N1", "", ""},
        {"Find1", "&Select...", "Ctrl+S"},
        {"Selectall1", "Select &all", "Ctrl+A"},
        {"Selectnone1", "Select &none", "Ctrl+N"},
        {"Invertselection1", "&Invert selection", "Ctrl+I"},
        {"Find2", "&Find...", "F3"},
        {"N4", "", ""},
        {"Help1", "&Help...", "F1"},
    };
    auto actions = w.PopupMenu1->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(menu)));
    for (int i = 0; i < static_cast<int>(std::size(menu)); ++i) {
        const auto &[name, caption, key] = menu[i];
        EXPECT_EQ(actions[i]->objectName().toStdString(), name);
        EXPECT_EQ(actions[i]->isSeparator(), std::string(caption).empty()) << name;
        if (actions[i]->isSeparator()) continue;
        EXPECT_EQ(actions[i]->text().toStdString(), caption);
        EXPECT_EQ(actions[i]->shortcut().toString().toStdString(), key) << name;
        // Help works on every page; the others while a list has the focus.
        QList<QAction *> where = actions[i] == w.Help1 ? w.actions() : w.Filelist->actions();
        EXPECT_TRUE(where.contains(actions[i])) << name;
        if (actions[i] != w.Help1) EXPECT_TRUE(w.Binfilelist->actions().contains(actions[i]));
    }
}

TEST_F(WindowTest, ShortcutsWorkWhileAListHasTheFocus) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    // Keys reach a widget and its shortcuts only when the window is up, so the test waits for it
    // before setting the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const char *line : {"a", "b", "c"})
        w.AddListItem(vorlen::kArchives, line);
    w.Filelist->setFocus();
    QTest::keyClick(w.Filelist, Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.IsTicked(vorlen::kArchives, i));
    // All three items are ticked by Ctrl+A before, so inverting has to leave none ticked.
    QTest::keyClick(w.Filelist, Qt::Key_I, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(w.IsTicked(vorlen::kArchives, i));
    // Stands for a cancelled folder dialog. The entry is consumed when the command asks for a
    // folder, so the empty queue below shows that the shortcut arrived, although nothing is
    // extracted.
    w.folderAnswers.push_back(std::nullopt);
    QTest::keyClick(w.Filelist, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.folderAnswers.empty()) << "Ctrl+Shift+E asked for no folder";
}

TEST_F(WindowTest, ListsTickBySpaceAndChangeAllTicksInOneSignal) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A thousand lines make a signal for each row stand out from one for the whole list, and leave
    // enough rows below 700 for that row to be scrolled to the top.
    for (int i = 0; i < 1000; ++i)
        w.AddListItem(vorlen::kArchives, "line" + std::to_string(i));
    ASSERT_EQ(w.Filelist->count(), 1000);
    w.Filelist->setFocus();
    w.Filelist->setCurrentRow(0);
    QTest::keyClick(w.Filelist, Qt::Key_Space);
    EXPECT_TRUE(w.IsTicked(vorlen::kArchives, 0));
    EXPECT_EQ(w.Filelist->model()->data(w.Filelist->model()->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

    int changes = 0;
    // Connected only after the Space key above, whose change must not be counted. Select all and
    // invert then have to give one dataChanged each, 2 in all, and not one for each of the 1000
    // rows.
    QObject::connect(w.Filelist->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    QTest::keyClick(w.Filelist, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.Filelist, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(changes, 2);
    for (int i : {0, 1, 500, 999})
        EXPECT_FALSE(w.IsTicked(vorlen::kArchives, i)) << i;
    w.Filelist->scrollToTop(700);
    EXPECT_EQ(w.TopItem(vorlen::kArchives), 700);
    EXPECT_EQ(w.Filelist->text(700), "line700");
}

TEST_F(WindowTest, VeryLongLogLinesAreShownCutAndKeptWhole) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    // Brings the lines logged by FormCreate into InfoBox first. Otherwise they would arrive with
    // the batch below and shift the block numbers counted from `before`.
    w.FlushLog();
    const int before = w.InfoBox->blockCount();
    // 17 characters before the name, 300000 in it and 12 after give 300029. The box shows the
    // first 2000 followed by " (298029 more characters)".
    const std::string first = "Found data file: " + std::string(300000, 'n') + ", working...";
    // One character over the limit, so the shortest line that is cut: it ends in " (1 more
    // characters)". Together with `exact`, which has just the limit and stays whole, it pins the
    // boundary from both sides.
    const std::string second(2001, 's');
    const std::string exact(vorlen::TVorlen::kLogShownCharacters, 'e'); // not cut
    const std::vector<std::string> logged{"before", first, "between", second, exact, "after"};
    for (const std::string &line : logged) // one batch, as between two rounds of events
        w.Log(line);
    w.FlushLog();
    ASSERT_EQ(w.InfoBox->blockCount(), before + 6);
    for (size_t k = 0; k < logged.size(); ++k) {
        // Blocks count from 0, so with `before` blocks present the first new line has the number
        // `before`. The cut lines stand between short ones to show that shortening a line neither
        // splits it nor shifts its neighbours.
        const int block = before + static_cast<int>(k);
        EXPECT_EQ(w.LogLine(block), logged[k]) << k;
        const QString shown = w.InfoBox->document()->findBlockByNumber(block).text();
        if (logged[k].size() <= static_cast<size_t>(vorlen::TVorlen::kLogShownCharacters)) {
            EXPECT_EQ(shown.toStdString(), logged[k]) << k;
            continue;
        }
        EXPECT_EQ(shown.left(vorlen::TVorlen::kLogShownCharacters).toStdString(), logged[k].substr(0, 2000)) << k;
        EXPECT_TRUE(shown.endsWith(QString(" (%1 more characters)").arg(logged[k].size() - 2000)))
            << shown.right(40).toStdString();
    }
}

TEST_F(WindowTest, DebugPageFollowsThePlainMarkerFile) {
    // Both passes have something named "debug" in the working folder, once an empty file and once
    // a directory. Only the file may bring up the page; its content does not matter.
    for (bool plainFile : {true, false}) {
        PluginFolder folder;
        if (plainFile)
            testing_support::WriteText(folder.Path() / "debug", "");
        else
            std::filesystem::create_directory(folder.Path() / "debug");
        WorkingFolder cwd(folder.Path());
        TestWindow w;
        w.FormCreate();
        EXPECT_EQ(w.PageControl1->isTabVisible(vorlen::kDebug), plainFile);
        EXPECT_EQ(w.PageControl1->isTabEnabled(vorlen::kDebug), plainFile);
    }
}

TEST_F(WindowTest, SettingsSurviveARestartAsIntegers) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    WorkingFolder cwd(folder.Path());
    {
        // The inner block ends the first window's life before the INI file is read and before the
        // second window starts, as between two runs of the program.
        TestWindow w;
        w.FormCreate();
        EXPECT_EQ(w.GameName->count(), 2);
        w.ComboBox1->setCurrentIndex(2);
        w.ExpandInfo->setChecked(true);
        w.ForcePlugin->setChecked(true);
        w.GameName->setCurrentIndex(1);
        w.close();
    }
    std::string ini = ReadIni();
    // Ticks have to be stored as 1 and 0, not as "true" and "false". AWindow reading the file back
    // expects integers, which the test with ExpandInfo=true shows from the other side.
    for (const char *line :
         {"DefaultTab=2", "ExpandInfo=1", "AutoConvert=1", "DoNotCare=0", "ForcePlugin=1", "Plugin=1"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
    {
        TestWindow w;
        w.FormCreate();
        EXPECT_TRUE(w.errors.empty());
        EXPECT_EQ(w.PageControl1->currentIndex(), vorlen::kOptions);
        EXPECT_TRUE(w.ExpandInfo->isChecked());
        EXPECT_TRUE(w.ForcePlugin->isChecked());
        EXPECT_EQ(w.GameName->currentIndex(), 1);
        w.ForcePlugin->setChecked(false);
        w.close();
    }
    // The line break in front is needed because "ForcePlugin=" contains "Plugin=" and remains in
    // the file. The [General] line comes first, so each key has a line break before it.
    EXPECT_EQ(ReadIni().find("\nPlugin="), std::string::npos); // deleted when forcing is off
}

// The two export options of the Options page reach the plug-in with each extraction.
TEST_F(WindowTest, TheExportOptionsWriteTexturesAlsoAsPngAndMeshesAlsoAsGltf) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    w.AutoConvert->setChecked(false);
    w.PageControl1->setCurrentIndex(vorlen::kDatafiles);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "ticked" : "not ticked");
        // Each pass has a folder of its own, so files written by one pass cannot satisfy or spoil
        // the checks of the other.
        const std::filesystem::path data = folder.Path() / (on ? "on" : "off") / "Crate_Mesh.data";
        std::filesystem::create_directories(data.parent_path());
        testing_support::WriteFile(data, fixtures::CrateDatafile());
        w.WritePng->setChecked(on);
        w.WriteGltf->setChecked(on);
        w.Vorlen().OpenFile(vorlen::kDatafiles, data.string());
        w.Vorlen().UseFolderOf(data.string());
        ASSERT_EQ(w.Binfilelist->count(), 11);
        w.Binfilelist->setTicked(0, true); // the mesh
        w.Binfilelist->setTicked(8, true); // Tex_Crate_Wood
        w.Extract1->trigger();
        const std::filesystem::path out = data.parent_path();
        EXPECT_TRUE(std::filesystem::exists(out / "Crate_Mesh.obj"));
        EXPECT_TRUE(std::filesystem::exists(out / "Tex_Crate_Wood.dds"));
        EXPECT_EQ(std::filesystem::exists(out / "Crate_Mesh.glb"), on);
        EXPECT_EQ(std::filesystem::exists(out / "Tex_Crate_Wood.png"), on);
        // Tex_Crate_Lid is not ticked. With the options on its PNG must still appear, brought
        // along by the export of the ticked items; with them off there must be none.
        EXPECT_EQ(std::filesystem::exists(out / "Tex_Crate_Lid.png"), on);
    }
}

TEST_F(WindowTest, AValueOfTheWrongTypeShowsAnErrorAndTheWindowOpens) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    // The three keys stand around the failure in the order they are read: a valid one, one that is
    // text where an integer is needed, and one that would untick AutoConvert if reading went on.
    // The checks below show where it stopped.
    WriteIni("DefaultTab=1\nExpandInfo=true\nAutoConvert=0\n");
    TestWindow w;
    w.FormCreate();
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].find("ExpandInfo"), std::string::npos);
    EXPECT_EQ(w.PageControl1->currentIndex(), vorlen::kDatafiles); // read before the failure
    EXPECT_TRUE(w.AutoConvert->isChecked());                       // never read
}

TEST_F(WindowTest, OneTickedEntryOfManyIsTheOnlyOneWrittenAndTheBarEndsFull) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    forge_fixture::ArchivePlan plan;
    for (int i = 0; i < 400; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "entry" + std::to_string(i) + ".bin";
        e.data.content = forge_fixture::CompressibleBytes(64, static_cast<uint32_t>(i));
        plan.entries.push_back(e);
    }
    std::filesystem::create_directory(folder.Path() / "game");
    const std::string archive = (folder.Path() / "game" / "many.forge").string();
    testing_support::WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    w.Vorlen().UseFolderOf(archive); // as the open dialog does
    w.Vorlen().OpenFile(vorlen::kArchives, archive);
    ASSERT_EQ(w.Filelist->count(), 400);
    // One item far from both ends: an off-by-one in the row, or a loop that extracts without
    // looking at the ticks, would write another name or more than one file.
    w.Filelist->setTicked(271, true);
    w.Filelist->setFocus();
    w.Extract1->trigger();
    EXPECT_EQ(w.LogLines().back(), "1 files extracted.");
    EXPECT_EQ(testing_support::FilesIn(folder.Path() / "game"),
              (std::vector<std::string>{"entry271.bin", "many.forge"}));
    EXPECT_EQ(testing_support::ReadFile(folder.Path() / "game" / "entry271.bin"), plan.entries[271].data.content);
    // The bar counts rows of the list, not ticked items: 400 rows are numbered 0 to 399. It has to
    // reach 399 although the one extracted item is row 271.
    EXPECT_EQ(w.ProgressBar1->maximum(), 399);
    EXPECT_EQ(w.ProgressBar1->value(), 399);
    EXPECT_TRUE(w.errors.empty());
}

TEST_F(WindowTest, OpenTickAndExtractAnArchive) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    forge_fixture::ArchivePlan plan;
    for (int i = 0; i < 3; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "entry" + std::to_string(i) + ".bin";
        e.data.content =
            forge_fixture::CompressibleBytes(1000 + 5000 * static_cast<size_t>(i), static_cast<uint32_t>(i));
        e.data.packing = forge_fixture::Packing::Lzo1x;
        plan.entries.push_back(e);
    }
    auto forge = forge_fixture::BuildForge(plan);
    std::filesystem::create_directory(folder.Path() / "game");
    std::string archive = (folder.Path() / "game" / "example.forge").string();
    testing_support::WriteFile(archive, forge.bytes);

    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    // Armed before the click, because the click runs the dialog and returns only after the archive
    // was opened.
    AnswerDialog(w, archive);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_EQ(w.Filelist->count(), 3);
    EXPECT_EQ(w.Filelist->text(1), "entry1.bin");
    EXPECT_EQ(w.Edit1->text().toStdString(), archive);
    EXPECT_EQ(std::filesystem::path(w.Vorlen().OutputFolder()), folder.Path() / "game"); // the dialog's folder
    EXPECT_EQ(std::filesystem::current_path(), folder.Path());                           // not the working folder
    EXPECT_FALSE(w.PageControl1->tabIcon(vorlen::kArchives).isNull());

    w.Filelist->setTicked(0, true);
    w.Filelist->setTicked(2, true);
    w.Filelist->setFocus();
    w.Extract1->trigger();
    auto lines = w.LogLines();
    EXPECT_EQ(lines.back(), "2 files extracted.");
    EXPECT_EQ(testing_support::ReadFile(folder.Path() / "game" / "entry0.bin"), plan.entries[0].data.content);
    EXPECT_EQ(testing_support::ReadFile(folder.Path() / "game" / "entry2.bin"), plan.entries[2].data.content);
    // The unticked item between two ticked ones must not be written.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "game" / "entry1.bin"));
    // Three rows, so the last one has the number 2, which is also where the bar ends.
    EXPECT_EQ(w.ProgressBar1->maximum(), 2);
    EXPECT_EQ(w.ProgressBar1->value(), 2);
    EXPECT_TRUE(w.errors.empty());
}

TEST_F(WindowTest, EachOpenDialogStartsWithAnEmptyFileName) {
    IrvaneGame game(2);
    TestWindow w;
    w.FormCreate();
    w.show();
    AnswerDialog(w, game.archive.path);
    w.Button1->click();
    ASSERT_EQ(w.Filelist->count(), 2);
    // A text no dialog would show, so the comparison fails if the dialog never appeared.
    QString shown = "(dialog not seen)";
    WithDialog(w, [&](QFileDialog &d) {
        shown = FileNameText(d);
        // Typed after the box was read, then the dialog is cancelled. The third dialog, opened by
        // the other page's button, must not inherit this text, just as the second must not show
        // the path accepted in the first.
        if (auto *edit = d.findChild<QLineEdit *>("fileNameEdit")) edit->setText("typed");
        d.reject();
    });
    w.Button1->click();
    EXPECT_EQ(shown.toStdString(), ""); // not the path confirmed before
    WithDialog(w, [&](QFileDialog &d) {
        shown = FileNameText(d);
        d.reject();
    });
    w.Button2->click();
    EXPECT_EQ(shown.toStdString(), ""); // not the text typed into the cancelled one
    // Two cancelled dialogs must leave the opened list as it was.
    EXPECT_EQ(w.Filelist->count(), 2);
}

TEST_F(WindowTest, NoFileSystemModelIsLeftWatchingAfterTheDialog) {
    IrvaneGame game(4);
    TestWindow w;
    w.FormCreate();
    w.show();
    AnswerDialog(w, game.archive.path);
    w.Button1->click();
    ASSERT_EQ(w.Filelist->count(), 4);
    // A model that outlives the dialog watches the folder that extraction writes into and
    // inspects every new file between items.
    int watched = 0;
    // findChildren goes through all descendants of the window, so a watcher owned by a model deep
    // inside a leftover dialog is counted too. Folders and files are added up because either kind
    // would cause work during extraction.
    for (QFileSystemWatcher *watcher : w.findChildren<QFileSystemWatcher *>())
        watched += static_cast<int>(watcher->directories().size() + watcher->files().size());
    EXPECT_EQ(watched, 0);
    EXPECT_TRUE(w.findChildren<QFileSystemModel *>().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), w.Filelist); // the list's keys work at once
}

TEST_F(WindowTest, ExtractingAOneItemListLeavesTheBarIdle) {
    // With one row the last row number is 0, so a bar counting rows from 0 to the last one would
    // get the range 0 to 0. This is the shortest list that can be extracted and the one that needs
    // care.
    IrvaneGame game(1, "one.forge");
    TestWindow w;
    w.FormCreate();
    w.AutoConvert->setChecked(false);
    w.show();
    AnswerDialog(w, game.archive.path);
    w.Button1->click();
    ASSERT_EQ(w.Filelist->count(), 1);
    w.Filelist->setTicked(0, true);
    w.Extract1->trigger();
    EXPECT_EQ(w.LogLines().back(), "1 files extracted.");
    // A range of 0 to 0 is the endless busy animation.
    EXPECT_LT(w.ProgressBar1->minimum(), w.ProgressBar1->maximum());
    EXPECT_EQ(w.ProgressBar1->value(), w.ProgressBar1->maximum());
}

TEST_F(WindowTest, ACloseDuringExtractionStopsAfterTheItemAndClosesTheWindow) {
    IrvaneGame game(4);
    TestWindow w;
    w.FormCreate();
    w.show();
    AnswerDialog(w, game.archive.path);
    w.Button1->click();
    ASSERT_EQ(w.Filelist->count(), 4);
    w.Selectall1->trigger();
    // Set after the archive was opened, so the count belongs to the extraction. Call 1 comes
    // before item 0 and call 2 before item 1, so acting on call 2 leaves exactly one item written.
    w.onProcessEvents = [&](int call) {
        if (call != 2) return;
        w.close(); // the close button, between items 0 and 1
        // A command given while the loop runs has to be refused with the busy line instead of
        // starting a second job inside the first.
        w.Information1->trigger();
    };
    w.Extract1->trigger();
    auto lines = w.LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "1 files extracted.");
    EXPECT_EQ(lines[lines.size() - 2], vorlen::kStoppedLine);
    EXPECT_NE(std::find(lines.begin(), lines.end(), vorlen::kBusyLine), lines.end());
    // The close asked for within the loop takes effect once the loop has ended, and goes through
    // the normal way out that stores the settings.
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(std::filesystem::exists(IniFile())); // closed the proper way: settings stored
    EXPECT_EQ(testing_support::FilesIn(game.folder.Path() / "game"),
              (std::vector<std::string>{"entry0.bin", "example.forge"}));
}

TEST_F(WindowTest, TheWindowIsRepaintedBetweenTheDialogAndTheReplace) {
    IrvaneGame game(3);
    std::string replacement = (game.folder.Path() / "game" / "new.bin").string();
    testing_support::WriteText(replacement, "replacement datafile");
    TestWindow w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    AnswerDialog(w, game.archive.path);
    w.Button1->click();
    ASSERT_EQ(w.Filelist->count(), 3);
    w.Filelist->setCurrentRow(1);
    // Lets the paints caused by opening the archive and changing the row happen now. After the
    // clear, the first recorded paint then belongs to the Replace command.
    QTest::qWait(50);
    w.paintedAtLine.clear();
    int before = w.InfoBox->blockCount();
    AnswerDialog(w, replacement);
    w.Replace1->trigger();
    ASSERT_GT(w.InfoBox->blockCount(), before); // the plug-in logged its work
    ASSERT_FALSE(w.paintedAtLine.empty());
    EXPECT_EQ(w.paintedAtLine.front(), before); // painted before the plug-in's first line
    // Replace leaves its result in an archive with NEW added to the name, beside the one that was
    // opened.
    EXPECT_TRUE(std::filesystem::exists(game.folder.Path() / "game" / "exampleNEW.forge"));
}

TEST_F(WindowTest, FindMakesTheMatchTheCurrentItem) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 200; ++i)
        w.AddListItem(vorlen::kArchives, (i == 150 ? "target" : "item") + std::to_string(i));
    w.Filelist->setFocus();
    w.Filelist->setCurrentRow(0);
    w.promptAnswers.push_back("target");
    QTest::keyClick(w.Filelist, Qt::Key_F3);
    EXPECT_EQ(w.TopItem(vorlen::kArchives), 150);
    EXPECT_EQ(w.FocusedItem(vorlen::kArchives), 150);
    QTest::keyClick(w.Filelist, Qt::Key_Space); // ticks the item in view
    EXPECT_TRUE(w.IsTicked(vorlen::kArchives, 150));
    // Row 0 was current before the search. If Find only scrolled, the Space key would have ticked
    // that row instead.
    EXPECT_FALSE(w.IsTicked(vorlen::kArchives, 0));
}

TEST_F(WindowTest, OptionControlsLieInsideTheirGroupBoxFrames) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.PageControl1->setCurrentIndex(vorlen::kOptions);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (QGroupBox *box : {w.GroupBox1, w.GroupBox2}) {
        std::string name = box->objectName().toStdString();
        // The box alone, as drawn: its frame and title without the controls in it.
        QImage image(box->size(), QImage::Format_RGB32);
        image.fill(box->palette().color(QPalette::Window));
        // The flags leave out DrawChildren, so the controls cannot hide the frame or be mistaken
        // for the title's dark pixels. The image was filled with the window colour first so that
        // places the box does not paint are plain background.
        box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // The top row near the right edge is clear of the title, which stands at the left, so it
        // gives the background colour to compare with.
        QRgb background = image.pixel(box->width() - 6, 0);
        int frameTop = -1; // the top line, seen just inside the right edge
        // Walks down one column until the colour changes; that row is the frame's top line. It
        // stays -1 if no line is met, which the assertion below reports.
        for (int y = 0; y < image.height() && frameTop < 0; ++y)
            if (image.pixel(box->width() - 6, y) != background) frameTop = y;
        int titleTop = -1, titleBottom = -1; // rows holding the title's dark text
        // Searches the columns 4 to 69, where the title starts. The first row with a dark pixel is
        // its top, and the last one met remains as its bottom.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 4; x < 70; ++x)
                if (qGray(image.pixel(x, y)) < 100) {
                    if (titleTop < 0) titleTop = y;
                    titleBottom = y;
                }
        ASSERT_GE(frameTop, 0) << name;
        ASSERT_GE(titleTop, 0) << name;
        // The title sits on the frame's top line, not above it.
        EXPECT_LT(titleTop, frameTop) << name;
        EXPECT_GT(titleBottom, frameTop) << name;
        // Direct children only, because geometry is relative to the parent: the inner parts of a
        // combo box would be measured from the combo box and not from this group box.
        for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QRect g = child->geometry();
            EXPECT_GT(g.top(), frameTop) << child->objectName().toStdString() << " top " << g.top() << ", frame top "
                                         << frameTop;
            EXPECT_LT(g.bottom(), box->height() - 2) << child->objectName().toStdString();
            // Two pixels are kept free for the frame. ComboBox1, for example, starts at x 80 and
            // is 153 wide, so its right edge is 232, and GroupBox1 with a width of 241 allows
            // anything below 239.
            EXPECT_LT(g.right(), box->width() - 2) << child->objectName().toStdString();
        }
    }
}

TEST_F(WindowTest, DebugButtonsRunTheToolsOnTheChosenFile) {
    PluginFolder folder;
    // The marker has to be there before FormCreate, which decides whether the debug page is shown.
    testing_support::WriteText(folder.Path() / "debug", "");
    testing_support::WriteText(folder.Path() / "abc.txt", "abc");
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    w.PageControl1->setCurrentIndex(vorlen::kDebug);
    AnswerDialog(w, (folder.Path() / "abc.txt").string());
    w.Button5->click();
    auto lines = w.LogLines();
    ASSERT_GE(lines.size(), 3u);
    // The Adler-32 of "abc" can be checked by hand: the low half is 1+97+98+99 = 295 = 0127 hex,
    // the high half the sum of the running values 98, 196 and 295 = 589 = 024D hex.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Adler32 = 024D0127", "Count = 0126", "Count2 = 0062"}));
    // A round trip: Compress turns abc.txt into abc.lzo beside it, which is then chosen for
    // Uncompress. That writes abc.unlzo, so the original is not touched and the bytes read below
    // really come from decompression.
    AnswerDialog(w, (folder.Path() / "abc.txt").string());
    w.Button4->click();
    AnswerDialog(w, (folder.Path() / "abc.lzo").string());
    w.Button3->click();
    EXPECT_EQ(testing_support::ReadFile(folder.Path() / "abc.unlzo"), (testing_support::Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(w.errors.empty());
}

namespace {

// What the window's replace questions showed: their texts, button captions and default button.
struct ReplaceBoxes {
    // The three lists grow together, one entry for each question, so index 0 in each belongs to
    // the first box.
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> captions;
    std::vector<std::string> defaults;
};

// Answers the window's replace questions, each as soon as it shows, by clicking the button of the
// next caption of `answers`, or by the Escape key for "Escape".
void AnswerReplaceBoxes(vorlen::TVorlen &w, std::deque<std::string> answers, ReplaceBoxes &seen) {
    auto *timer = new QTimer(&w);
    // The lambda is mutable and holds its own copy of the answers, which it uses up from tick to
    // tick. `seen` is held by reference and has to outlive the questions.
    QObject::connect(timer, &QTimer::timeout, [timer, answers, &seen]() mutable {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The timer keeps ticking while a box is open, so a box once handled is marked with the
        // property "answered". Without the mark the same box could take the answer meant for the
        // next one.
        if (!box || box->objectName() != "ReplaceQuery" || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        seen.texts.push_back(box->text().toStdString());
        std::vector<std::string> captions;
        for (QAbstractButton *b : box->buttons())
            captions.push_back(b->text().toStdString());
        // Sorted because the order of the buttons follows the layout of the platform's style,
        // while the tests compare which captions are there.
        std::sort(captions.begin(), captions.end());
        seen.captions.push_back(captions);
        seen.defaults.push_back(box->defaultButton() ? box->defaultButton()->text().toStdString() : "");
        const std::string answer = answers.empty() ? "Cancel" : answers.front();
        if (!answers.empty()) answers.pop_front();
        // The timer goes with the last answer, so the list has to hold an answer for each question
        // the extraction will ask; a further box would find nobody to close it.
        if (answers.empty()) timer->deleteLater();
        if (answer == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton *b : box->buttons())
            if (b->text().toStdString() == answer) b->click();
    });
    timer->start(10);
}

} // namespace

TEST_F(WindowTest, AnExistingFileIsReplacedOnlyAsTheReplaceQuestionAnswers) {
    IrvaneGame game(3);
    const std::filesystem::path here = game.folder.Path() / "game";
    auto entry = [&](int i) { return here / ("entry" + std::to_string(i) + ".bin"); };
    // Gives the three target files a short known content. A file that still reads "mine" was not
    // written by the extraction, whatever the log says.
    auto mine = [&] {
        for (int i = 0; i < 3; ++i)
            testing_support::WriteText(entry(i), "mine");
    };
    auto text = [&](int i) {
        const auto bytes = testing_support::ReadFile(entry(i));
        return std::string(bytes.begin(), bytes.end());
    };
    TestWindow w;
    w.FormCreate();
    w.show();
    AnswerDialog(w, game.archive.path);
    w.Button1->click();
    ASSERT_EQ(w.Filelist->count(), 3);
    w.Selectall1->trigger();

    mine();
    ReplaceBoxes seen;
    // Two answers for three existing files: entry0 is skipped, and "Overwrite all" given for
    // entry1 also covers entry2, which must not be asked about. Hence 2 questions and 2 files
    // extracted.
    AnswerReplaceBoxes(w, {"Skip", "Overwrite all"}, seen);
    w.Extract1->trigger();
    ASSERT_EQ(seen.texts.size(), 2u);
    EXPECT_EQ(seen.texts[0], "The file \"" + entry(0).string() + "\" is there already. Overwrite it?");
    EXPECT_EQ(seen.texts[1], "The file \"" + entry(1).string() + "\" is there already. Overwrite it?");
    EXPECT_EQ(seen.captions[0], (std::vector<std::string>{"Cancel", "Overwrite", "Overwrite all", "Skip", "Skip all"}));
    EXPECT_EQ(seen.defaults[0], "Skip");
    EXPECT_EQ(text(0), "mine");
    EXPECT_EQ(testing_support::ReadFile(entry(1)), game.archive.plan.entries[1].data.content);
    EXPECT_EQ(testing_support::ReadFile(entry(2)), game.archive.plan.entries[2].data.content);
    EXPECT_EQ(w.LogLines().back(), "2 files extracted.");
    EXPECT_EQ(QApplication::activeWindow(), &w);

    // Escape is Cancel: that file stays and the extraction ends there.
    mine();
    // A new record for the second run, so its count starts at 0 and does not mix with the
    // questions seen before.
    ReplaceBoxes cancelled;
    AnswerReplaceBoxes(w, {"Escape"}, cancelled);
    w.Extract1->trigger();
    EXPECT_EQ(cancelled.texts.size(), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(text(i), "mine") << i;
    const auto lines = w.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], vorlen::kStoppedLine);
    // The first item was the one cancelled at, so nothing had been written yet, and the two later
    // files were not even asked about.
    EXPECT_EQ(lines.back(), "0 files extracted.");
    EXPECT_TRUE(w.errors.empty());
}

TEST(WindowPlacement, AFittingPlaceIsKeptAndAnyOtherMovedInsideTheFreeArea) {
    const QSize frame(659, 507); // the client area in a frame of 1, 1, 20, 1 pixels
    struct Case {
        const char *screen;
        QRect available;
        QPoint placed;
    } cases[] = {
        {"1920x1080", {0, 0, 1920, 1080}, {623, 346}},
        {"1280x800", {0, 0, 1280, 800}, {621, 293}},
        {"1024x700", {0, 0, 1024, 700}, {365, 193}},
        {"1280x800 with a panel above and at the left", {48, 30, 1232, 770}, {621, 293}},
        {"right of a first screen", {1920, 0, 1280, 1024}, {1920, 346}},
        {"smaller than the window", {0, 0, 640, 480}, {0, 0}},
    };
    // At 1280x800 the designed place (623, 346) would end at 1282 and 853, so it moves by the
    // excess to (621, 293). On the screen starting at x 1920 only x is raised, as 346 + 507 = 853
    // fits into 1024. On 640x480 no place fits, and the top left corner wins, which keeps the
    // title bar in reach.
    for (const Case &c : cases)
        EXPECT_EQ(vorlen::PlaceInside(QRect(vorlen::TVorlen::kDesignedPosition, frame), c.available), c.placed)
            << c.screen;
}

// On the offscreen platform's screen of 800 by 600 the designed place leaves the window half off.
TEST_F(WindowTest, OpensInsideTheScreensFreeArea) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect available = w.screen()->availableGeometry();
    // Decides from the real screen which result is due: the designed place where it fits,
    // otherwise any place wholly inside the free area. The size is that of the frame, known only
    // once the window is shown.
    if (available.contains(QRect(vorlen::TVorlen::kDesignedPosition, w.frameGeometry().size())))
        EXPECT_EQ(w.frameGeometry().topLeft(), vorlen::TVorlen::kDesignedPosition);
    else
        EXPECT_TRUE(available.contains(w.frameGeometry()))
            << "frame " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " on " << available.width() << "x"
            << available.height();
}

// A file named on the command line or dropped on the window shows on the page of its kind, not
// on the page stored as the default, as if chosen in that page's open dialog.
TEST_F(WindowTest, AFileNamedAtStartOrDroppedOpensOnItsPage) {
    IrvaneGame game(3);
    const std::string datafile = (game.folder.Path() / "game" / "two.data").string();
    // Two records after the head record. The head gives no line of its own, so the list is
    // expected to hold 2 items.
    testing_support::WriteFile(
        datafile, fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::Record(0x12345678, "One", 0x10, {1, 2}),
                                                                   fixtures::Record(0x12345678, "Two", 0x11, {3})}));
    // A working folder different from the file's folder. The output folder checked below can then
    // come only from the path of the opened file.
    const std::filesystem::path elsewhere = game.folder.Path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    struct Case {
        std::string path;
        bool dropped;
        int page;
        int items;
    };
    const Case cases[] = {{game.archive.path, false, vorlen::kArchives, 3},
                          {datafile, false, vorlen::kDatafiles, 2},
                          {game.archive.path, true, vorlen::kArchives, 3},
                          {datafile, true, vorlen::kDatafiles, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + (c.dropped ? " dropped" : " at start"));
        // Stores Options as the default page. Either file then has to change the page, and the
        // choice stored here must not follow that change.
        WriteIni("DefaultTab=2\n");
        std::filesystem::current_path(elsewhere);
        TestWindow w;
        w.FormCreate();
        ASSERT_EQ(w.ActivePage(), vorlen::kOptions);
        w.show();
        if (c.dropped) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.path))});
            QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &drop);
            // The drop handler may return before the file has been opened, so the test waits for
            // the list to fill. OpenAtStart in the other branch is checked at once.
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.ListCount(c.page) > 0; }));
        } else {
            w.OpenAtStart(c.path);
        }
        EXPECT_EQ(w.ActivePage(), c.page);
        EXPECT_EQ(w.ListCount(c.page), c.items);
        // Its keys work at once, not after a Tab from the page's tab.
        EXPECT_EQ(w.focusWidget(), c.page == vorlen::kArchives ? w.Filelist : w.Binfilelist);
        EXPECT_EQ(std::filesystem::path(w.Vorlen().OutputFolder()), game.folder.Path() / "game");
        EXPECT_EQ(w.DefaultTabChoice(), 2); // the stored default stays as it was
        w.close();
    }
    // Text is no file to open.
    TestWindow w;
    w.FormCreate();
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

namespace {} // namespace

// Extract to writes the ticked items of either list into the folder asked for and nowhere else,
// and leaves the working folder as it was; cancelled, it does nothing.
TEST_F(WindowTest, ExtractToWritesTheTickedItemsIntoTheChosenFolderOnly) {
    IrvaneGame game(3);
    const std::string datafile = (game.folder.Path() / "game" / "two.data").string();
    testing_support::WriteFile(
        datafile, fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::Record(0x12345678, "One", 0x10, {1, 2}),
                                                                   fixtures::Record(0x12345678, "Two", 0x11, {3})}));
    struct Case {
        std::string file;
        int page;
        std::vector<int> ticked;
        std::vector<std::string> written;
    };
    // A record is written as its name with its type in hex as extension, so record "Two" of type
    // 0x12345678 becomes Two.12345678.
    const Case cases[] = {{game.archive.path, vorlen::kArchives, {0, 2}, {"entry0.bin", "entry2.bin"}},
                          {datafile, vorlen::kDatafiles, {1}, {"Two.12345678"}}};
    TestWindow w;
    w.FormCreate();
    w.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        w.OpenAtStart(c.file);
        QApplication::processEvents();
        ASSERT_EQ(w.ActivePage(), c.page);
        const std::filesystem::path working = std::filesystem::current_path();
        // Taken before the target folder is created. It covers the whole game folder, so an output
        // that lands beside the archive or in the working folder shows up in the comparison below.
        const auto before = testing_support::PathsUnder(game.folder.Path());
        for (int i : c.ticked)
            w.SetTicked(c.page, i, true);
        const std::filesystem::path target = game.folder.Path() / ("out" + std::to_string(c.page));
        std::filesystem::create_directory(target);

        // The same command runs twice with the same ticks. The cancelled run comes first, so its
        // checks for no new log line and an empty target cannot be confused by real output.
        w.folderAnswers.push_back(std::nullopt); // cancelled
        const size_t logged = w.LogLines().size();
        w.ExtractTo1->trigger();
        EXPECT_EQ(w.LogLines().size(), logged);
        EXPECT_TRUE(testing_support::PathsUnder(target).empty());

        w.folderAnswers.push_back(target.string());
        w.ExtractTo1->trigger();
        EXPECT_EQ(w.LogLines().back(), std::to_string(c.written.size()) + " files extracted.");
        EXPECT_EQ(testing_support::PathsUnder(target), c.written);
        auto after = testing_support::PathsUnder(game.folder.Path());
        // Drops the target folder's own entries, which start with "out" and the page number. What
        // remains has to equal the state before the command.
        std::erase_if(after, [&](const std::string &f) { return f.rfind(target.filename().string(), 0) == 0; });
        EXPECT_EQ(after, before); // nothing beside the chosen folder
        EXPECT_EQ(std::filesystem::current_path(), working);
        EXPECT_TRUE(w.errors.empty());
    }

    // A file dropped while it runs is refused and moves no folder: the outputs stay together.
    const std::filesystem::path target = game.folder.Path() / "dropped_meanwhile";
    std::filesystem::create_directory(target);
    const std::filesystem::path working = std::filesystem::current_path();
    // Item 1 is still ticked from the last pass of the loop above, so this adds a second one and
    // both are expected in the target.
    w.SetTicked(vorlen::kDatafiles, 0, true);
    // The first call comes while the extraction is under way. Opening the archive then would
    // change the page and the output folder halfway, so it must be refused with the busy line.
    w.onProcessEvents = [&](int call) {
        if (call == 1) w.OpenOnItsPage(game.archive.path);
    };
    w.folderAnswers.push_back(target.string());
    w.ExtractTo1->trigger();
    w.onProcessEvents = nullptr;
    const auto lines = w.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), vorlen::kBusyLine), lines.end());
    EXPECT_EQ(testing_support::PathsUnder(target), (std::vector<std::string>{"One.12345678", "Two.12345678"}));
    EXPECT_EQ(std::filesystem::current_path(), working);
    EXPECT_EQ(w.ActivePage(), vorlen::kDatafiles);
}

// The open dialog offers the folders of the files chosen before, the latest first, also after a
// restart.
TEST_F(WindowTest, TheOpenDialogOffersTheFoldersUsedBefore) {
    IrvaneGame game(2);
    const std::filesystem::path other = game.folder.Path() / "other";
    std::filesystem::create_directory(other);
    std::filesystem::copy_file(game.archive.path, other / "copy.forge");
    auto native = [](const std::filesystem::path &p) {
        return QDir::toNativeSeparators(QString::fromStdString(p.string()));
    };
    {
        TestWindow w;
        w.FormCreate();
        w.show();
        // The game folder is used first and last with the other one between. The list must hold
        // each folder once, so the repeated one moves to the front instead of being added again.
        for (const std::string &file : {game.archive.path, (other / "copy.forge").string(), game.archive.path}) {
            AnswerDialog(w, file);
            w.Button1->click();
            ASSERT_EQ(w.Filelist->count(), 2);
        }
        EXPECT_EQ(w.DialogHistory(), QStringList({native(game.folder.Path() / "game"), native(other)}));
        w.close();
    }
    // A second window with the same settings file, so what its dialog offers can come only from
    // what the first window stored when it closed.
    TestWindow w;
    w.FormCreate();
    w.show();
    QStringList offered;
    WithDialog(w, [&](QFileDialog &d) {
        offered = d.history();
        d.reject();
    });
    w.Button1->click();
    EXPECT_EQ(offered, QStringList({native(game.folder.Path() / "game"), native(other)}));
}

// Tab, Backtab, Escape and Return keep their work on the selector; a typed letter opens its list.
TEST_F(WindowTest, TabOnThePluginSelectorMovesTheFocusOn) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.PageControl1->setCurrentIndex(vorlen::kOptions);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        w.GameName->setFocus();
        ASSERT_TRUE(w.GameName->hasFocus());
        // Backtab is sent with Shift held, as a real Shift+Tab arrives.
        QTest::keyClick(w.GameName, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_FALSE(w.GameName->view()->isVisible()) << key;
        EXPECT_FALSE(w.GameName->hasFocus()) << key;
    }
    w.GameName->setFocus();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        QTest::keyClick(w.GameName, key);
        EXPECT_FALSE(w.GameName->view()->isVisible()) << key;
    }
    QTest::keyClick(w.GameName, Qt::Key_P);
    EXPECT_TRUE(w.GameName->view()->isVisible());
    // The list is closed again so that it does not stay open as a popup when the window goes.
    w.GameName->hidePopup();
}

// A second window started where no plug-in lies stores nothing over the first one's choice.
TEST_F(WindowTest, AWindowWithoutPluginsKeepsTheStoredForcedPlugin) {
    PluginFolder withIrvane;
    withIrvane.Add(IRVANE_PATH, "irvane.so");
    PluginFolder empty;
    {
        // The folder has to be chosen before FormCreate, which fills the selector from it. The two
        // folders are declared outside the blocks because the third window uses the first one
        // again.
        vorlen::ChoosePluginFolder(withIrvane.Plugins());
        TestWindow w;
        w.FormCreate();
        w.ForcePlugin->setChecked(true);
        w.GameName->setCurrentIndex(1);
        w.close();
    }
    {
        vorlen::ChoosePluginFolder(empty.Plugins());
        TestWindow w;
        w.FormCreate();
        // The stored choice cannot be shown, as the selector has no such row, so the box is ticked
        // while nothing is selected. Closing in this state must not store -1 over the plug-in
        // chosen before.
        EXPECT_TRUE(w.ForcePlugin->isChecked());
        EXPECT_EQ(w.GameName->currentIndex(), -1);
        w.close();
    }
    // The line break in front tells the key from ForcePlugin, and the one behind tells 1 from a
    // longer number starting with 1.
    EXPECT_NE(ReadIni().find("\nPlugin=1\n"), std::string::npos) << ReadIni();
    {
        vorlen::ChoosePluginFolder(withIrvane.Plugins());
        TestWindow w;
        w.FormCreate();
        EXPECT_TRUE(w.errors.empty());
        EXPECT_EQ(w.GameName->currentIndex(), 1);
    }
}

// Replace proposes the file that extraction wrote for a string package, NAME.txt: known from
// the expanded line's type, or from the text file in the working folder for a plain line.
// The Replace dialog is titled so and proposes the file extraction wrote: NAME.dds for a texture,
// NAME.txt for a string package; a file that is there can be taken with Return at once.
TEST_F(WindowTest, ReplaceProposesTheFileOfTheItemsKind) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    const std::filesystem::path data = folder.Path() / "game" / "Menu.data";
    std::filesystem::create_directories(data.parent_path());
    testing_support::WriteFile(
        data, fixtures::DatafileBytes(
                  fixtures::HeadRecord(0x1823A912, "Menu"),
                  {fixtures::Record(0x6E3C9C6F, "Menu_Strings", 0x100, fixtures::StringPackagePayload({{1, u"Play"}})),
                   fixtures::Record(0xDA431C16, "Menu_Root", 0x101, fixtures::Bytes(40, 7)),
                   fixtures::TextureRecord("Tex_Menu", 0x102)}));
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    w.PageControl1->setCurrentIndex(vorlen::kDatafiles);
    struct Proposal {
        std::string name, title;
        bool takes = false; // the dialog's button is enabled
    };
    // Opens the Replace dialog for one row, notes what it shows and cancels. Nothing is replaced,
    // so the three rows can be asked one after another on the same list. Replace works on the
    // current row and not on the ticks.
    auto proposed = [&](int row) {
        Proposal seen{"(dialog not seen)", "", false};
        WithDialog(w, [&](QFileDialog &d) {
            seen.name = FileNameText(d).toStdString();
            seen.title = d.windowTitle().toStdString();
            // Qt's dialog enables its Open button for a name that exists. The flag thus tells
            // whether the proposal could be taken with Return as it stands.
            if (auto *buttons = d.findChild<QDialogButtonBox *>("buttonBox"))
                seen.takes = buttons->button(QDialogButtonBox::Open)->isEnabled();
            d.reject();
        });
        w.Binfilelist->setCurrentRow(row);
        w.Replace1->trigger();
        return seen;
    };
    // An expanded line carries the type, so the extension is known without any file. A plain line
    // gives the bare name until the extracted file is there to be found. Menu_Root is proposed
    // without an extension in all three cases.
    struct Case {
        bool expanded, extractedFirst;
        const char *strings, *other, *texture;
    } cases[] = {
        {true, false, "Menu_Strings.txt", "Menu_Root", "Tex_Menu.dds"},
        {false, false, "Menu_Strings", "Menu_Root", "Tex_Menu"}, // a plain line does not tell the type
        {false, true, "Menu_Strings.txt", "Menu_Root", "Tex_Menu.dds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "expanded " << c.expanded << ", extracted " << c.extractedFirst);
        // Removes what an earlier case may have extracted, as such a file would change the
        // proposal for a plain line. Removing a file that is not there is no error.
        for (const char *file : {"Menu_Strings.txt", "Tex_Menu.dds"})
            std::filesystem::remove(data.parent_path() / file);
        // Set before the file is opened, because the lines are made in the form chosen at that
        // time.
        w.ExpandInfo->setChecked(c.expanded);
        w.Vorlen().OpenFile(vorlen::kDatafiles, data.string());
        w.Vorlen().UseFolderOf(data.string());
        ASSERT_EQ(w.Binfilelist->count(), 3);
        if (c.extractedFirst) {
            w.Binfilelist->setTicked(0, true);
            w.Binfilelist->setTicked(2, true);
            w.Extract1->trigger();
            ASSERT_TRUE(std::filesystem::exists(data.parent_path() / "Menu_Strings.txt"));
            ASSERT_TRUE(std::filesystem::exists(data.parent_path() / "Tex_Menu.dds"));
        }
        const Proposal strings = proposed(0), other = proposed(1), texture = proposed(2);
        EXPECT_EQ(strings.name, c.strings);
        EXPECT_EQ(other.name, c.other);
        EXPECT_EQ(texture.name, c.texture);
        EXPECT_EQ(texture.title, "Replace");
        // Without extraction even the right name, such as Tex_Menu.dds, belongs to no file yet, so
        // the button has to be off.
        EXPECT_EQ(texture.takes, c.extractedFirst);
    }
    // The open dialog is "Open" again after it.
    std::string title;
    WithDialog(w, [&](QFileDialog &d) {
        title = d.windowTitle().toStdString();
        d.reject();
    });
    w.Button2->click();
    EXPECT_EQ(title, "Open");
}

// Escape between two items stops the loop as a close does, and the bar offers it meanwhile.
TEST_F(WindowTest, EscapeStopsAnExtractionBetweenItemsAndTheBarSaysSo) {
    IrvaneGame game(4);
    TestWindow w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Vorlen().OpenFile(vorlen::kArchives, game.archive.path);
    w.Vorlen().UseFolderOf(game.archive.path);
    ASSERT_EQ(w.Filelist->count(), 4);
    w.Filelist->setFocus();
    // Pressed while nothing runs, it must not be remembered: a stop request kept from here would
    // end the extraction below before its first item.
    QTest::keyClick(w.Filelist, Qt::Key_Escape); // no extraction: nothing to stop
    w.Selectall1->trigger();
    QString caption;
    bool captionShown = false;
    // Call 3 comes after items 0 and 1, hence 2 files below. The bar's caption is copied here
    // because it is there only while the loop runs.
    w.onProcessEvents = [&](int call) {
        if (call != 3) return;
        captionShown = w.ProgressBar1->isTextVisible();
        caption = w.ProgressBar1->text();
        QTest::keyClick(w.Filelist, Qt::Key_Escape); // between items 1 and 2
    };
    w.Extract1->trigger();
    auto lines = w.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], vorlen::kStoppedLine);
    EXPECT_EQ(lines.back(), "2 files extracted.");
    EXPECT_TRUE(captionShown);
    EXPECT_EQ(caption.toStdString(), "Cancel (Esc)");
    EXPECT_FALSE(w.ProgressBar1->isTextVisible()); // gone with the loop
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(testing_support::FilesIn(game.folder.Path() / "game"),
              (std::vector<std::string>{"entry0.bin", "entry1.bin", "example.forge"}));
    // The next extraction runs to its end, replacing the two files the first one wrote.
    w.onProcessEvents = nullptr;
    ReplaceBoxes asked;
    // One question is enough: entry0 exists and its answer covers entry1, while entry2 and entry3
    // are new. The ticks are not set again, so a stopped extraction has to leave them, and 4 files
    // come out.
    AnswerReplaceBoxes(w, {"Overwrite all"}, asked);
    w.Extract1->trigger();
    EXPECT_EQ(asked.texts.size(), 1u);
    EXPECT_EQ(w.LogLines().back(), "4 files extracted.");
}

// The preview's frame beside the main window's: on the side with room, else on the roomier side
// as wide as it allows, else below the list over the log pane, and only where nothing holds the
// smallest preview over the list. Frames of 1, 1, 20, 1 pixels round the client areas.
TEST(WindowPlacement, ThePreviewGoesWhereTheMainWindowsListStaysInSight) {
    const QSize main(659, 507), wanted(642, 541), least(300, 200);
    struct Case {
        const char *screen;
        QRect available;
        QPoint mainAt;
        QRect placed;
    } cases[] = {
        {"2560x1440: on the right", {0, 0, 2560, 1440}, {623, 346}, {1290, 346, 642, 541}},
        {"1920x1080: the right is roomier", {0, 0, 1920, 1080}, {623, 346}, {1290, 346, 630, 541}},
        {"1600x1000: the left is roomier", {0, 0, 1600, 1000}, {623, 346}, {0, 346, 615, 541}},
        {"1600x1000 right of a first screen", {1920, 0, 1600, 1000}, {2543, 346}, {1920, 346, 615, 541}},
        {"1024x700: left, moved up onto the screen", {0, 0, 1024, 700}, {365, 193}, {0, 159, 357, 541}},
        {"1280x1024, the window at the left", {0, 0, 1280, 1024}, {0, 0}, {667, 0, 613, 541}},
        {"800x600, the window at the top: below the list", {0, 0, 800, 600}, {0, 0}, {0, 372, 642, 228}},
        {"800x600: no room anywhere", {0, 0, 800, 600}, {141, 93}, {141, 400, 300, 200}},
    };
    // A gap of 8 pixels is kept. At 1920 the right side starts at 623 + 659 + 8 = 1290 and has 630
    // pixels, the left 623 - 8 = 615, so the right wins and the width shrinks to 630. At 1600 the
    // right has only 310, so the left is used.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        const QRect frame(c.mainAt, main);
        // The list in screen coordinates: past the left border of 1 and the title bar of 20, then
        // 69 down in the client area. At 800x600 with the window at (0, 0) it ends at 364, so the
        // preview starts at 372 with 228 left, above the least height of 200.
        const QRect list(c.mainAt + QPoint(1, 20 + 69), QSize(649, 275));
        const QRect placed = vorlen::PlaceBeside(frame, list, wanted, least, c.available);
        EXPECT_EQ(placed, c.placed);
        EXPECT_TRUE(c.available.contains(placed));
        // In the excepted case the list ends at 457 and 465 to 600 leaves 135, less than 200,
        // while neither side has 300. The smallest preview then goes to y 600 - 200 = 400 and
        // covers part of the list.
        if (std::string(c.screen) != "800x600: no room anywhere") EXPECT_FALSE(placed.intersects(list));
    }
}

// A folder dropped or named at start opens nothing: the list, the path and the working folder
// stay as they were, and the log says why.
TEST_F(WindowTest, AFolderIsNotOpened) {
    IrvaneGame game(3);
    const std::filesystem::path folder = game.folder.Path() / "game" / "sub";
    std::filesystem::create_directory(folder);
    TestWindow w;
    w.FormCreate();
    w.show();
    w.OpenAtStart(game.archive.path);
    ASSERT_EQ(w.Filelist->count(), 3);
    const std::string path = w.PathText(vorlen::kArchives);
    // Set to a folder other than the one dropped, so that a change of the working folder to "sub"
    // or its parent would be noticed.
    std::filesystem::current_path(game.folder.Path());
    for (bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "at start");
        if (dropped) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
            QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &drop);
            // Runs whatever the drop handler has put off until after the event, so the checks do
            // not look too early.
            QApplication::processEvents();
        } else {
            w.OpenAtStart(folder.string());
        }
        EXPECT_EQ(w.LogLines().back(), "! " + folder.string() + " is a folder; only a file can be opened.");
        EXPECT_EQ(w.Filelist->count(), 3);
        EXPECT_EQ(w.PathText(vorlen::kArchives), path);
        EXPECT_EQ(std::filesystem::current_path(), game.folder.Path());
        EXPECT_EQ(w.ActivePage(), vorlen::kArchives);
    }
}

// "Open" on the page a file does not belong on opens it on its own page, as a drop does, and
// leaves the first page's list alone; a file no plug-in knows stays where it was chosen.
TEST_F(WindowTest, OpenOnTheOtherPagesButtonOpensTheFileOnItsPage) {
    IrvaneGame game(3);
    const std::string datafile = (game.folder.Path() / "game" / "two.data").string();
    const std::string unknown = (game.folder.Path() / "game" / "notes.txt").string();
    testing_support::WriteFile(
        datafile, fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::Record(0x12345678, "One", 0x10, {1, 2}),
                                                                   fixtures::Record(0x12345678, "Two", 0x11, {3})}));
    testing_support::WriteFile(unknown, fixtures::Bytes(64, 'x'));
    TestWindow w;
    w.FormCreate();
    w.show();
    struct Case {
        int button; // the page whose Open is pressed
        std::string file;
        // One window serves all cases, so the counts carry over: the archive gives 3 and 0, the
        // datafile adds 2 on its own page, the archive opened again leaves 3 and 2. The unknown
        // file empties the Archives list to 0 and keeps the 2 datafiles.
        int page, archives, datafiles; // the page it opens on, the lists' counts after
    } cases[] = {
        {vorlen::kArchives, game.archive.path, vorlen::kArchives, 3, 0},
        {vorlen::kArchives, datafile, vorlen::kDatafiles, 3, 2},
        {vorlen::kDatafiles, game.archive.path, vorlen::kArchives, 3, 2},
        {vorlen::kArchives, unknown, vorlen::kArchives, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + " on page " + std::to_string(c.button));
        w.SetActivePage(c.button);
        AnswerDialog(w, c.file);
        (c.button == vorlen::kArchives ? w.Button1 : w.Button2)->click();
        EXPECT_EQ(w.ActivePage(), c.page);
        EXPECT_EQ(w.Filelist->count(), c.archives);
        EXPECT_EQ(w.Binfilelist->count(), c.datafiles);
        // The path is shown on the page the file ended up on, which for the file no plug-in knows
        // is the page whose button was pressed.
        EXPECT_EQ(w.PathText(c.page), c.file);
    }
    EXPECT_EQ(w.LogLines().back(), "Couldn't find any plugins that could handle this filetype.");
}

// F1, on any page, shows the About box: the version, the licence and the plug-ins as the
// selector lists them.
TEST_F(WindowTest, F1ShowsTheVersionTheLicenceAndThePlugins) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, "irvane.so");
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    ASSERT_EQ(w.GameName->count(), 2);
    for (int page : {vorlen::kArchives, vorlen::kOptions}) {
        SCOPED_TRACE(page);
        w.SetActivePage(page);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isActiveWindow(); }));
        // On the Options page the focus goes to the plug-in selector, which opens its list for
        // typed letters. F1 has to get past it to the window's Help action.
        QWidget *focused = page == vorlen::kArchives ? static_cast<QWidget *>(w.Filelist) : w.GameName;
        focused->setFocus();
        QString title, text;
        // Armed before the key, because the About box is modal and the key click returns only
        // after it has closed. The timer's function runs in the box's event loop, copies the texts
        // while the box exists and then accepts it.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }));
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), "AboutBox");
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        QTest::keyClick(focused, Qt::Key_F1);
        EXPECT_EQ(title.toStdString(), "About Vorlen");
        const QStringList lines = text.split('\n');
        EXPECT_EQ(lines.front().toStdString(), "Vorlen 1.2 (v1.2 build 270409-0052)");
        EXPECT_TRUE(lines.contains("Licence: GNU General Public License, version 2.")) << text.toStdString();
        // One plug-in is loaded, so the last line of the text has to be the selector's row 1, the
        // row after "None".
        EXPECT_EQ(lines.back(), w.GameName->itemText(1));
    }
}
