// The preview window with the real plug-in: a texture's colours and alpha, the line under it, a
// refusal shown in place of a picture, one window reused, an archive entry's datafile previewed
// from memory; and under X the mesh drawn with OpenGL.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "plugin_folder.h"
#include "preview.h"
#include "test_files.h"
#include "texture_builder.h"
#include "tvorlen.h"

using testing_support::PluginFolder;
using testing_support::WorkingFolder;

namespace {

class QuietWindow : public vorlen::TVorlen {
public:
    std::vector<std::string> errors;
    void ShowError(const std::string &m) override { errors.push_back(m); }
    void ShowInformation(const std::string &) override {}
};

void PutU16(fixtures::Bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A 4 by 8 DXT1 texture of two three-colour blocks: the first stored one red, the other one
// transparent (black under alpha 0, as the PNG files have it); then its mip levels of 2 by 4,
// green, and 1 by 2, blue, a block each.
fixtures::DataRecord RedOverClear(const std::string &name, uint32_t id) {
    fixtures::TextureSpec spec;
    spec.width = 4;
    spec.height = 8;
    spec.formatcode = 1;
    spec.mipcount = 3;
    for (uint32_t indices : {0x55555555u, 0xFFFFFFFFu}) {
        PutU16(spec.pixels, 0x001F); // blue: below red, so the block takes the three-colour rule
        PutU16(spec.pixels, 0xF800); // red
        for (int i = 0; i < 4; ++i)
            spec.pixels.push_back(static_cast<uint8_t>(indices >> (8 * i)));
    }
    for (uint16_t colour : {uint16_t{0x07E0}, uint16_t{0x001F}}) {
        PutU16(spec.pixels, colour); // every index 0: the first colour
        spec.pixels.insert(spec.pixels.end(), 6, 0);
    }
    return fixtures::TextureRecord(name, spec, id);
}

fixtures::Bytes PictureDatafile() {
    return fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {RedOverClear("Tex_Red", 0x700), RedOverClear("Tex_Other", 0x701),
         fixtures::Record(0x6E3C9C6F, "Strings", 0x702, fixtures::StringPackagePayload({{7, u"seven"}}))});
}

// The real plug-in, a datafile of pictures, the crate, and an archive holding both and a file
// that is no datafile, in a folder that is the working one.
struct PreviewGame {
    PluginFolder folder;
    std::string pictures, crate, archive;
    WorkingFolder cwd;
    PreviewGame() : cwd(Prepare(folder, pictures, crate, archive)) {}

private:
    static std::filesystem::path Prepare(PluginFolder &f, std::string &pictures, std::string &crate,
                                         std::string &archive) {
        f.Add(IRVANE_PATH, "irvane.so");
        pictures = f / "pictures.data";
        crate = f / "crate.data";
        archive = f / "game.forge";
        testing_support::WriteFile(pictures, PictureDatafile());
        testing_support::WriteFile(crate, fixtures::CrateDatafile());
        forge_fixture::ArchivePlan plan;
        const std::pair<const char *, fixtures::Bytes> entries[] = {
            {"Pictures.data", PictureDatafile()},
            {"Crate_Mesh.data", fixtures::CrateDatafile()},
            {"notes.bin", forge_fixture::CompressibleBytes(3000, 5)}};
        for (const auto &[name, content] : entries) {
            forge_fixture::EntryPlan e;
            e.name = name;
            e.data.content = content;
            e.data.packing = forge_fixture::Packing::Lzo1x;
            plan.entries.push_back(e);
        }
        testing_support::WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
        return f.Path();
    }
};

// Settings in a folder of the test's own.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir_.Path().string()));
    }
    testing_support::TempDir settingsDir_;
};

int RowOf(vorlen::CheckListView &list, const QString &name) {
    for (int i = 0; i < list.count(); ++i)
        if (list.text(i) == name) return i;
    return -1;
}

// Ctrl+P on the item `name` of the page's list; true once the window has a preview window.
bool PressPreview(vorlen::TVorlen &w, int page, const QString &name) {
    vorlen::CheckListView *list = page == vorlen::kArchives ? w.Filelist : w.Binfilelist;
    w.SetActivePage(page);
    QApplication::processEvents(); // the list's rows reach its view
    // The offscreen platform makes every window it shows the active one.
    w.activateWindow();
    if (!QTest::qWaitFor([&] { return w.isActiveWindow(); })) return false;
    list->setFocus();
    list->setCurrentRow(RowOf(*list, name));
    if (list->currentRow() < 0) return false;
    QTest::keyClick(list, Qt::Key_P, Qt::ControlModifier);
    return w.PreviewWindow1 != nullptr;
}

// The same, true once the preview shows its outcome.
bool PreviewByKey(vorlen::TVorlen &w, int page, const QString &name) {
    if (!PressPreview(w, page, name)) return false;
    QSignalSpy shown(w.PreviewWindow1, &vorlen::PreviewWindow::Presented);
    if (w.PreviewWindow1->Busy() && !shown.wait(10000)) return false;
    // Whatever the platform does on showing the window is done before the next key.
    if (!QTest::qWaitForWindowExposed(w.PreviewWindow1)) return false;
    QApplication::processEvents();
    return true;
}

// The texture view as drawn, at the middle of its top and bottom halves.
std::pair<QColor, QColor> TopAndBottom(vorlen::PreviewWindow &p) {
    const QImage shot = p.Texture->grab().toImage();
    const QPoint centre = p.Texture->rect().center();
    const int quarter = p.Texture->height() / 4;
    return {shot.pixelColor(centre.x(), centre.y() - quarter), shot.pixelColor(centre.x(), centre.y() + quarter)};
}

} // namespace

TEST_F(PreviewTest, ATextureShowsItsColoursItsAlphaAndItsLine) {
    PreviewGame game;
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(game.pictures);
    ASSERT_EQ(w.ActivePage(), vorlen::kDatafiles);
    ASSERT_TRUE(PreviewByKey(w, vorlen::kDatafiles, "Tex_Red"));
    vorlen::PreviewWindow &p = *w.PreviewWindow1;
    EXPECT_TRUE(p.isVisible());
    EXPECT_FALSE(p.isModal());
    EXPECT_EQ(p.windowTitle().toStdString(), "Preview - Tex_Red");
    EXPECT_EQ(p.Info->text().toStdString(), "4 x 8, mip level 0 of 3, DXT1");
    EXPECT_EQ(p.Pages->currentWidget(), p.TextureArea->parentWidget());
    EXPECT_EQ(p.Texture->ImageSize(), QSize(4, 8));
    EXPECT_EQ(w.size(), QSize(657, 486)); // the main form as it was
    EXPECT_EQ(p.MipLevel->count(), 3);

    p.resize(400, 500);
    QApplication::processEvents();
    auto [top, bottom] = TopAndBottom(p);
    EXPECT_EQ(top, QColor(255, 0, 0)); // 5:6:5 red widened as the PNG files have it, the first block on top
    EXPECT_EQ(bottom.red(), bottom.green()) << "the checkerboard shows through alpha 0";
    EXPECT_EQ(bottom.green(), bottom.blue());
    p.Alpha->setChecked(false);
    std::tie(top, bottom) = TopAndBottom(p);
    EXPECT_EQ(top, QColor(255, 0, 0));
    EXPECT_EQ(bottom, QColor(0, 0, 0)) << "the transparent block's colour, black";

    // Zoomed at its size times 8, the picture is larger than the view and scrolls.
    p.Fit->setChecked(false);
    p.Zoom->setCurrentIndex(p.Zoom->findText("800 %"));
    QApplication::processEvents();
    EXPECT_EQ(p.Texture->size(), QSize(32, 64));
    p.Zoom->setCurrentIndex(p.Zoom->findText("100 %"));
    EXPECT_EQ(p.Texture->size(), QSize(4, 8));
    p.Fit->setChecked(true);

    // Each level chosen is decoded and shown at its size, the bar staying; then the top again.
    struct Level {
        int level;
        QSize size;
        QColor colour;
        const char *line;
    };
    const Level levels[] = {{1, {2, 4}, QColor(0, 255, 0), "2 x 4, mip level 1 of 3, DXT1"},
                            {2, {1, 2}, QColor(0, 0, 255), "1 x 2, mip level 2 of 3, DXT1"},
                            {0, {4, 8}, QColor(255, 0, 0), "4 x 8, mip level 0 of 3, DXT1"}};
    for (const Level &l : levels) {
        SCOPED_TRACE(l.level);
        QSignalSpy shown(&p, &vorlen::PreviewWindow::Presented);
        p.MipLevel->setCurrentIndex(l.level);
        EXPECT_EQ(p.Pages->currentWidget(), p.TextureArea->parentWidget());
        ASSERT_TRUE(!p.Busy() || shown.wait(10000));
        EXPECT_EQ(p.Texture->ImageSize(), l.size);
        EXPECT_EQ(p.Info->text().toStdString(), l.line);
        EXPECT_EQ(p.MipLevel->count(), 3);
        EXPECT_EQ(p.MipLevel->currentIndex(), l.level);
        QApplication::processEvents();
        EXPECT_EQ(TopAndBottom(p).first, l.colour);
    }
}

TEST_F(PreviewTest, OneWindowShowsEachPreviewOrWhyThereIsNone) {
    PreviewGame game;
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(game.pictures);
    struct Case {
        const char *item;
        bool picture;
        const char *shown; // the line under a picture, or the message in its place
    };
    const Case cases[] = {
        {"Tex_Red", true, "4 x 8, mip level 0 of 3, DXT1"},
        {"Strings", false, "- Strings is String package, which has no preview."},
        {"Tex_Other", true, "4 x 8, mip level 0 of 3, DXT1"},
    };
    vorlen::PreviewWindow *first = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(PreviewByKey(w, vorlen::kDatafiles, c.item));
        if (!first) first = w.PreviewWindow1;
        EXPECT_EQ(w.PreviewWindow1, first);
        EXPECT_EQ(w.findChildren<vorlen::PreviewWindow *>().size(), 1);
        EXPECT_EQ(first->windowTitle().toStdString(), std::string("Preview - ") + c.item);
        if (c.picture) {
            EXPECT_EQ(first->Info->text().toStdString(), c.shown);
        } else {
            EXPECT_EQ(first->Pages->currentWidget(), first->Message);
            EXPECT_EQ(first->Message->text().toStdString(), c.shown);
        }
    }
    // A double-click previews as well.
    const int row = RowOf(*w.Binfilelist, "Tex_Red");
    const QRect cell = w.Binfilelist->visualRect(w.Binfilelist->model()->index(row, 0));
    QTest::mousePress(w.Binfilelist->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w.Binfilelist->viewport(), Qt::LeftButton, {}, cell.center());
    QSignalSpy shown(first, &vorlen::PreviewWindow::Presented);
    ASSERT_TRUE(!first->Busy() || shown.wait(10000));
    EXPECT_EQ(first->windowTitle().toStdString(), "Preview - Tex_Red");
    EXPECT_TRUE(w.errors.empty());
}

TEST_F(PreviewTest, AnArchiveEntryListsItsDatafileAndPreviewsFromMemory) {
    PreviewGame game;
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(game.archive);
    ASSERT_EQ(w.ActivePage(), vorlen::kArchives);
    const auto before = testing_support::PathsUnder(game.folder.Path());

    ASSERT_TRUE(PreviewByKey(w, vorlen::kArchives, "Pictures.data"));
    vorlen::PreviewWindow &p = *w.PreviewWindow1;
    EXPECT_EQ(p.windowTitle().toStdString(), "Preview - Pictures.data");
    ASSERT_TRUE(p.Items->isVisibleTo(&p));
    ASSERT_EQ(p.Items->count(), 3);
    EXPECT_EQ(p.Items->item(0)->text().toStdString(), "Tex_Red");
    QSignalSpy shown(&p, &vorlen::PreviewWindow::Presented);
    p.Items->setCurrentRow(0);
    ASSERT_TRUE(!p.Busy() || shown.wait(10000));
    EXPECT_EQ(p.Info->text().toStdString(), "4 x 8, mip level 0 of 3, DXT1");
    p.resize(400, 500);
    QApplication::processEvents();
    EXPECT_EQ(TopAndBottom(p).first, QColor(255, 0, 0));
    // A level of the entry's texture, from the same memory.
    p.MipLevel->setCurrentIndex(2);
    ASSERT_TRUE(!p.Busy() || shown.wait(10000));
    EXPECT_EQ(p.Texture->ImageSize(), QSize(1, 2));
    EXPECT_EQ(p.Info->text().toStdString(), "1 x 2, mip level 2 of 3, DXT1");

    ASSERT_TRUE(PreviewByKey(w, vorlen::kArchives, "notes.bin"));
    EXPECT_EQ(p.Pages->currentWidget(), p.Message);
    EXPECT_EQ(p.Items->count(), 0);
    EXPECT_FALSE(p.Message->text().isEmpty());
    EXPECT_EQ(testing_support::PathsUnder(game.folder.Path()), before); // nothing extracted to disk
}

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// The memory figures hold for the plain allocator; a sanitizer's keeps freed blocks a while.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 where there is none.
int64_t ProcessMemory(const char *field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}

// VmHWM starts again from VmRSS, so that it gives the peak from here on.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// An entry of the pictures' first texture and a record of `zeroBlocks` times 32 KiB of zero bytes
// after it, compressed block by block: a small archive that decodes to a large datafile.
forge_fixture::EntryPlan LargeEntry(const std::string &name, uint32_t zeroBlocks) {
    fixtures::DataRecord padding = fixtures::Record(0x1F5D0A42, "Padding", 0x703, {});
    padding.sizeOverride = static_cast<uint32_t>(8 + uint64_t{zeroBlocks} * 32768);
    forge_fixture::EntryPlan e;
    e.name = name;
    e.data.content = fixtures::DatafileBytes(fixtures::HeadRecord(), {RedOverClear("Tex_Red", 0x700), padding});
    e.data.packing = forge_fixture::Packing::Lzo1x;
    e.data.zeroBlocks = zeroBlocks;
    return e;
}

// Waits until the preview window shows the outcome of its latest request.
bool Settled(vorlen::PreviewWindow &p) {
    return QTest::qWaitFor([&] { return !p.Busy(); }, 60000);
}

} // namespace

// An entry that decodes to 160 MiB (below the 256 MiB a preview holds) asked for three times
// 50 ms apart: the window holds it decoded once, whatever the requests overtaken, and lets go of
// it when the preview closes; an entry that decodes to 1 GiB is refused before it is decoded.
TEST_F(PreviewTest, AnEntryIsHeldDecodedOnceWithinItsBudgetAndLetGoOnClose) {
    ASSERT_TRUE(ProcessMemory("VmRSS") >= 0 && ResetPeak()) << "needs /proc/self/status and clear_refs";
    PreviewGame game;
    const std::string archive = game.folder / "large.forge";
    constexpr uint32_t kLargeBlocks = 5120; // 160 MiB
    {
        forge_fixture::ArchivePlan plan;
        plan.entries = {LargeEntry("Large.data", kLargeBlocks), LargeEntry("Huge.data", 32768)}; // and 1 GiB
        testing_support::WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
    }
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(archive);
    const int64_t start = ProcessMemory("VmRSS");
    ASSERT_TRUE(PreviewByKey(w, vorlen::kArchives, "Large.data"));
    vorlen::PreviewWindow &p = *w.PreviewWindow1;
    ASSERT_EQ(p.Items->count(), 2);
    p.close();
    // A decoding thread still ending may hold the first entry a moment after the close.
    ASSERT_TRUE(Settled(p));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !kPlainAllocator || ProcessMemory("VmRSS") - start < 32 * kMiB; }, 10000));

    const int64_t before = ProcessMemory("VmRSS");
    ASSERT_TRUE(ResetPeak());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PressPreview(w, vorlen::kArchives, "Large.data"));
        QTest::qWait(50);
    }
    ASSERT_TRUE(Settled(p));
    ASSERT_EQ(p.Items->count(), 2) << p.Message->text().toStdString();
    const int64_t entry = int64_t{kLargeBlocks} * 32768;
    const int64_t peak = ProcessMemory("VmHWM") - before, held = ProcessMemory("VmRSS") - before;
    if (kPlainAllocator) {
        // Other memory of the process may be let go meanwhile: three quarters tell a held entry.
        EXPECT_GT(held, entry * 3 / 4) << "the entry shown is held decoded";
        EXPECT_LT(peak, entry * 3 / 2) << "one decoded entry at a time: peak " << peak / kMiB << " MiB";
    }

    // Its texture is previewed from that memory; closing lets go of both.
    QSignalSpy shown(&p, &vorlen::PreviewWindow::Presented);
    p.Items->setCurrentRow(0);
    ASSERT_TRUE(!p.Busy() || shown.wait(10000));
    EXPECT_EQ(p.Info->text().toStdString(), "4 x 8, mip level 0 of 3, DXT1");
    p.close();
    QApplication::processEvents();
    // What a decoding thread still ending holds goes with it, a moment after the close.
    ASSERT_TRUE(Settled(p));
    if (kPlainAllocator)
        EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessMemory("VmRSS") - before < 32 * kMiB; }, 10000))
            << "closed, the preview holds nothing: " << (ProcessMemory("VmRSS") - before) / kMiB << " MiB";
    EXPECT_EQ(p.Items->count(), 0);

    ASSERT_TRUE(ResetPeak());
    ASSERT_TRUE(PreviewByKey(w, vorlen::kArchives, "Huge.data"));
    ASSERT_TRUE(Settled(p));
    EXPECT_EQ(p.Pages->currentWidget(), p.Message);
    EXPECT_EQ(p.Message->text().toStdString(),
              "! Huge.data decodes to 1024 MiB, more than the 256 MiB a preview holds in memory. Extract it and "
              "open the datafile to preview its items.");
    if (kPlainAllocator) EXPECT_LT(ProcessMemory("VmHWM") - before, 32 * kMiB) << "refused before it was decoded";
    EXPECT_TRUE(w.errors.empty());
}

// A texture whose head states 0xFFFFFFFF mip levels: the list offers at most the levels a 4 by 8
// picture has, 4 (or the plug-in refuses it).
TEST_F(PreviewTest, TheMipListHoldsNoMoreLevelsThanTheTextureCanHave) {
    PreviewGame game;
    const std::string path = game.folder / "endless.data";
    {
        fixtures::TextureSpec spec;
        spec.width = 4;
        spec.height = 8;
        spec.formatcode = 1;
        spec.mipcount = 0xFFFFFFFF;
        spec.pixels.assign(16 + 8 + 8, 0);
        testing_support::WriteFile(
            path,
            fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::TextureRecord("Tex_Endless", spec, 0x700)}));
    }
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(path);
    ASSERT_TRUE(PreviewByKey(w, vorlen::kDatafiles, "Tex_Endless"));
    vorlen::PreviewWindow &p = *w.PreviewWindow1;
    if (p.Pages->currentWidget() == p.Message) {
        EXPECT_FALSE(p.Message->text().isEmpty());
    } else {
        EXPECT_EQ(p.MipLevel->count(), 4);
        EXPECT_EQ(p.Info->text().toStdString(), "4 x 8, mip level 0 of 4, DXT1");
    }
}

// A file changed since it was listed: the row may name another item there, so the preview is
// refused with a line, on either page.
TEST_F(PreviewTest, APreviewRefusesAFileChangedSinceItWasListed) {
    PreviewGame game;
    struct Case {
        int page;
        std::string path;
        const char *item;
        const char *refusal;
    };
    const Case cases[] = {
        {vorlen::kArchives, game.archive, "Pictures.data",
         "! The archive has changed since it was listed; open it again to preview its entries."},
        {vorlen::kDatafiles, game.pictures, "Tex_Red",
         "! The datafile has changed since it was listed; open it again to preview its items."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        QuietWindow w;
        w.FormCreate();
        w.show();
        w.OpenOnItsPage(c.path);
        ASSERT_TRUE(PreviewByKey(w, c.page, c.item));
        EXPECT_NE(w.PreviewWindow1->Message->text().left(2).toStdString(), "! ");
        // Another file of another size under the same name.
        testing_support::WriteFile(c.path + ".new", fixtures::CrateDatafile());
        std::filesystem::rename(c.path + ".new", c.path);
        ASSERT_TRUE(PreviewByKey(w, c.page, c.item));
        vorlen::PreviewWindow &p = *w.PreviewWindow1;
        EXPECT_EQ(p.Pages->currentWidget(), p.Message);
        EXPECT_EQ(p.Message->text().toStdString(), c.refusal);
        EXPECT_EQ(p.Items->count(), 0);
    }
}

TEST(WindowXcb, AMeshPreviewIsDrawnWithItsTexturesAndAsWireframe) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "runs on an X server: ctest's window_xcb";
    testing_support::TempDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings.Path().string()));
    PreviewGame game;
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(game.crate);
    ASSERT_TRUE(PreviewByKey(w, vorlen::kDatafiles, "Crate_Mesh"));
    vorlen::PreviewWindow &p = *w.PreviewWindow1;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    EXPECT_EQ(p.windowTitle().toStdString(), "Preview - Crate_Mesh");
    EXPECT_EQ(p.Info->text().toStdString(), "24 vertices, 12 triangles, 2 materials");
    ASSERT_EQ(p.Pages->currentWidget(), p.MeshPage);
    ASSERT_NE(p.Mesh, nullptr) << "no OpenGL under X";
    auto drawn = [&] {
        const QImage frame = p.Mesh->grabFramebuffer();
        int count = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if ((frame.pixel(x, y) & 0xFFFFFF) != (vorlen::MeshView::kBackground & 0xFFFFFF)) ++count;
        return std::pair{count, frame.width() * frame.height()};
    };
    const auto [solid, area] = drawn();
    // The crate's wood is brown: drawn untextured, it would be grey.
    const QImage frame = p.Mesh->grabFramebuffer();
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_GT(middle.red(), middle.blue() + 40) << middle.name().toStdString();
    EXPECT_GT(solid, area / 20) << "the crate covers part of the view";
    // Seen from above, the lid's brace (blocks where column and row of blocks are equal) runs from
    // u = v = 0 at the lower left to the upper right: v = 0 is on the first stored row, as the OBJ's
    // and glTF's texture coordinates have it. Rows uploaded upside down would turn it round.
    p.Mesh->Turn(-30, 69); // straight down onto the lid
    const QImage above = p.Mesh->grabFramebuffer();
    QRect lid; // from above, the lid hides the rest of the crate
    for (int y = 0; y < above.height(); ++y)
        for (int x = 0; x < above.width(); ++x)
            if ((above.pixel(x, y) & 0xFFFFFF) != (vorlen::MeshView::kBackground & 0xFFFFFF)) lid |= QRect(x, y, 1, 1);
    ASSERT_GT(lid.width(), 64);
    auto red = [&](double u, double v) {
        const int x = lid.left() + static_cast<int>(u * lid.width());
        const int y = lid.bottom() - static_cast<int>(v * lid.height());
        return above.pixelColor(x, y).red();
    };
    for (int block = 1; block < 7; ++block) {
        const double at = (block + 0.5) / 8; // the middle of a block of the 8 by 8
        EXPECT_LT(red(at, at), 100) << "the dark brace at block " << block;
        EXPECT_GT(red(1 - at, at), 150) << "a light plank at block " << block;
    }
    p.Mesh->Turn(30, -69);
    p.Wireframe->setChecked(true);
    const auto [edges, unused] = drawn();
    EXPECT_GT(edges, 0);
    EXPECT_LT(edges, solid) << "edges alone cover less than the faces";
    p.Mesh->Turn(90, 0);
    p.Mesh->ZoomBy(0.5f);
    EXPECT_LT(drawn().first, edges) << "zoomed out, the crate is smaller";
}

namespace {

// The crate with its lid texture's id changed, so that the lid's material leads to no texture.
fixtures::Bytes CrateWithoutLid() {
    fixtures::Bytes crate = fixtures::CrateDatafile();
    const std::string name = "Tex_Crate_Lid";
    auto at = std::search(crate.begin(), crate.end(), name.begin(), name.end());
    EXPECT_NE(at, crate.end());
    // After the name: the marker byte, then the record's id.
    *(at + static_cast<ptrdiff_t>(name.size()) + 1) = 0x43;
    return crate;
}

} // namespace

// What a picture lacks is said beside it: a texture whose pixel data runs short (the plug-in's
// line), a mesh whose lid has no texture (drawn grey); a whole picture has no note.
TEST_F(PreviewTest, WhatAPreviewLacksIsSaidBesideThePicture) {
    PreviewGame game;
    fixtures::TextureSpec shortSpec;
    shortSpec.width = 64;
    shortSpec.height = 64;
    shortSpec.pixels.assign(688, 0x55); // of 2048 bytes: the top third
    const std::string shortTexture = game.folder / "short.data", lidless = game.folder / "lidless.data";
    testing_support::WriteFile(
        shortTexture,
        fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::TextureRecord("Tex_Short", shortSpec, 0x700)}));
    testing_support::WriteFile(lidless, CrateWithoutLid());
    struct Case {
        std::string path;
        const char *item, *info, *notes;
    } cases[] = {
        {shortTexture, "Tex_Short", "64 x 64, mip level 0 of 1, DXT1",
         "- The pixel data of Tex_Short holds 688 of the 2048 bytes of mip level 0; the rest is shown blank."},
        {lidless, "Crate_Mesh", "24 vertices, 12 triangles, 2 materials",
         "- No texture for the material Mat_Crate_Lid in the datafile: drawn grey."},
        {game.crate, "Crate_Mesh", "24 vertices, 12 triangles, 2 materials", ""},
        {game.pictures, "Tex_Red", "4 x 8, mip level 0 of 3, DXT1", ""},
    };
    QuietWindow w;
    w.FormCreate();
    w.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        w.OpenOnItsPage(c.path);
        ASSERT_TRUE(PreviewByKey(w, vorlen::kDatafiles, c.item));
        vorlen::PreviewWindow &p = *w.PreviewWindow1;
        EXPECT_NE(p.Pages->currentWidget(), p.Message) << p.Message->text().toStdString();
        EXPECT_EQ(p.Info->text().toStdString(), c.info);
        EXPECT_EQ(p.Notes->text().toStdString(), c.notes);
        EXPECT_EQ(p.Notes->isVisibleTo(&p), *c.notes != 0);
    }
}

// Escape and Ctrl+W close the preview, which lets go of what it shows.
TEST_F(PreviewTest, EscapeAndCtrlWCloseThePreview) {
    PreviewGame game;
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(game.pictures);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+W")}) {
        SCOPED_TRACE(key.toString().toStdString());
        ASSERT_TRUE(PreviewByKey(w, vorlen::kDatafiles, "Tex_Red"));
        vorlen::PreviewWindow &p = *w.PreviewWindow1;
        p.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.isActiveWindow(); }));
        QTest::keySequence(p.Texture, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !p.isVisible(); }));
        EXPECT_TRUE(p.Texture->ImageSize().isEmpty());
        EXPECT_TRUE(w.isVisible());
    }
}

// An entry whose datafile holds one item shows that item at once, without a choice to make.
TEST_F(PreviewTest, AOneItemEntryShowsItsItemAtOnce) {
    PreviewGame game;
    const std::string archive = game.folder / "one.forge";
    {
        forge_fixture::ArchivePlan plan;
        forge_fixture::EntryPlan e;
        e.name = "Lone.data";
        e.data.content = fixtures::DatafileBytes(fixtures::HeadRecord(), {RedOverClear("Tex_Lone", 0x700)});
        e.data.packing = forge_fixture::Packing::Lzo1x;
        plan.entries = {e, e};
        plan.entries[1].name = "Lone2.data";
        testing_support::WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
    }
    QuietWindow w;
    w.FormCreate();
    w.show();
    w.OpenOnItsPage(archive);
    ASSERT_TRUE(PreviewByKey(w, vorlen::kArchives, "Lone.data"));
    vorlen::PreviewWindow &p = *w.PreviewWindow1;
    ASSERT_TRUE(Settled(p));
    ASSERT_EQ(p.Items->count(), 1);
    EXPECT_EQ(p.Items->currentRow(), 0);
    EXPECT_EQ(p.Pages->currentWidget(), p.TextureArea->parentWidget()) << p.Message->text().toStdString();
    EXPECT_EQ(p.Info->text().toStdString(), "4 x 8, mip level 0 of 3, DXT1");
}

// The preview opens where the main window's list, ticks included, stays in sight: with the main
// window at the middle of the top of Qt's offscreen screen, where neither side has room, below
// the list, over the log pane.
TEST_F(PreviewTest, ThePreviewOpensWhereTheListStaysInSight) {
    PreviewGame game;
    QuietWindow w;
    w.FormCreate();
    w.show();
    const QRect available = w.screen()->availableGeometry();
    w.move(available.left() + (available.width() - w.frameGeometry().width()) / 2, available.top());
    w.OpenOnItsPage(game.pictures);
    ASSERT_TRUE(PreviewByKey(w, vorlen::kDatafiles, "Tex_Red"));
    const QRect frame = w.PreviewWindow1->frameGeometry();
    const QRect list(w.Binfilelist->mapToGlobal(QPoint(0, 0)), w.Binfilelist->size());
    EXPECT_GT(frame.top(), list.bottom());
    EXPECT_TRUE(available.contains(frame));
    const QRect log(w.InfoBox->mapToGlobal(QPoint(0, 0)), w.InfoBox->size());
    EXPECT_TRUE(frame.intersects(log));
}
