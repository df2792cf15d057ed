// The real window on Qt's offscreen platform: its controls, settings, debug page and an archive
// opened, ticked and extracted through the real commands and the real plug-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "forge_builder.h"
#include "plugin_folder.h"
#include "tvorlen.h"

using testing_support::PluginFolder;
using testing_support::WorkingFolder;

namespace {

// The window with its message boxes recorded instead of shown.
class TestWindow : public vorlen::TVorlen {
public:
    std::vector<std::string> errors, messages;
    void ShowError(const std::string &m) override { errors.push_back(m); }
    void ShowInformation(const std::string &m) override { messages.push_back(m); }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (const QString &l : InfoBox->toPlainText().split('\n'))
            lines.push_back(l.toStdString());
        return lines;
    }
};

// Settings go to an INI file in a folder of the test's own.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir_.Path().string()));
    }
    std::filesystem::path IniFile() const { return settingsDir_.Path() / "Kestrane" / "Vorlen.ini"; }
    void WriteIni(const std::string &body) {
        std::filesystem::create_directories(IniFile().parent_path());
        std::ofstream(IniFile()) << "[General]\n" << body;
    }
    std::string ReadIni() const {
        std::ifstream in(IniFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    testing_support::TempDir settingsDir_;
};

// Answers the window's next file dialog with `path` as soon as it shows.
void AnswerDialog(vorlen::TVorlen &w, const std::string &path) {
    auto *timer = new QTimer(&w);
    QObject::connect(timer, &QTimer::timeout, [timer, &w, path] {
        if (!w.OpenDialog1 || !w.OpenDialog1->isVisible()) return;
        w.OpenDialog1->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(w.OpenDialog1, "accept");
        timer->deleteLater();
    });
    timer->start(10);
}

template <class T> T *Find(QWidget &w, const char *name) {
    T *child = w.findChild<T *>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

} // namespace

TEST_F(WindowTest, EveryControlHasItsNameCaptionAndPlace) {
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
        if (c.geometry.width() < 0)
            EXPECT_EQ(widget->pos(), c.geometry.topLeft()) << c.name;
        else
            EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        if (!c.caption) continue;
        QString caption;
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
    EXPECT_EQ(w.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(w.GameName->itemText(0), "None");
    EXPECT_FALSE(w.ExpandInfo->isChecked());
    EXPECT_TRUE(w.AutoConvert->isChecked());
    EXPECT_FALSE(w.ForcePlugin->isChecked());
    EXPECT_FALSE(w.DoNotCheck->isChecked());
    EXPECT_FALSE(w.CheckBox1->isChecked());
    EXPECT_EQ(w.BusyWindow(), 0u); // offscreen: no native window to hand over

    const std::tuple<const char *, const char *, const char *> menu[] = {
        {"Information1", "&Information", "Return"},
        {"Extract1", "&Extract", "Ctrl+E"},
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
    };
    auto actions = w.PopupMenu1->actions();
    ASSERT_EQ(actions.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const auto &[name, caption, key] = menu[i];
        EXPECT_EQ(actions[i]->objectName().toStdString(), name);
        EXPECT_EQ(actions[i]->isSeparator(), std::string(caption).empty()) << name;
        if (actions[i]->isSeparator()) continue;
        EXPECT_EQ(actions[i]->text().toStdString(), caption);
        EXPECT_EQ(actions[i]->shortcut().toString().toStdString(), key) << name;
        EXPECT_TRUE(w.Filelist->actions().contains(actions[i]));
        EXPECT_TRUE(w.Binfilelist->actions().contains(actions[i]));
    }
}

TEST_F(WindowTest, ShortcutsWorkWhileAListHasTheFocus) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    TestWindow w;
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const char *line : {"a", "b", "c"})
        w.AddListItem(vorlen::kArchives, line);
    w.Filelist->setFocus();
    QTest::keyClick(w.Filelist, Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.IsTicked(vorlen::kArchives, i));
    QTest::keyClick(w.Filelist, Qt::Key_I, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(w.IsTicked(vorlen::kArchives, i));
}

TEST_F(WindowTest, DebugPageFollowsThePlainMarkerFile) {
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
    EXPECT_EQ(ReadIni().find("\nPlugin="), std::string::npos); // deleted when forcing is off
}

TEST_F(WindowTest, AValueOfTheWrongTypeShowsAnErrorAndTheWindowOpens) {
    PluginFolder folder;
    WorkingFolder cwd(folder.Path());
    WriteIni("DefaultTab=1\nExpandInfo=true\nAutoConvert=0\n");
    TestWindow w;
    w.FormCreate();
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].find("ExpandInfo"), std::string::npos);
    EXPECT_EQ(w.PageControl1->currentIndex(), vorlen::kDatafiles); // read before the failure
    EXPECT_TRUE(w.AutoConvert->isChecked());                       // never read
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
    AnswerDialog(w, archive);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_EQ(w.Filelist->count(), 3);
    EXPECT_EQ(w.Filelist->item(1)->text(), "entry1.bin");
    EXPECT_EQ(w.Edit1->text().toStdString(), archive);
    EXPECT_EQ(std::filesystem::current_path(), folder.Path() / "game"); // the dialog's folder
    EXPECT_FALSE(w.PageControl1->tabIcon(vorlen::kArchives).isNull());

    w.Filelist->item(0)->setCheckState(Qt::Checked);
    w.Filelist->item(2)->setCheckState(Qt::Checked);
    w.Filelist->setFocus();
    w.Extract1->trigger();
    auto lines = w.LogLines();
    EXPECT_EQ(lines.back(), "2 files extracted.");
    EXPECT_EQ(testing_support::ReadFile(folder.Path() / "game" / "entry0.bin"), plan.entries[0].data.content);
    EXPECT_EQ(testing_support::ReadFile(folder.Path() / "game" / "entry2.bin"), plan.entries[2].data.content);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "game" / "entry1.bin"));
    EXPECT_EQ(w.ProgressBar1->maximum(), 2);
    EXPECT_EQ(w.ProgressBar1->value(), 2);
    EXPECT_TRUE(w.errors.empty());
}
