// The real window on Qt's offscreen platform with the real plug-in: opening archives up to the
// painted list beside a plain list view over a plain model filled by the same plug-in load; the
// selection commands beside ticking all rows of that plain model; an extraction with one item
// ticked among 400,000; opening datafiles whose head record has a very long name, beside
// vorlen-cli listing the same file; the preview of a 4096 by 4096 DXT1 texture from the key press
// to its picture painted, beside the plug-in's decoding of it alone. Operation and baseline run
// in turn in each repetition.
#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "datafile_builder.h"
#include "forge_builder.h"
#include "plugin_datafile.h"
#include "plugin_log.h"
#include "preview.h"
#include "test_files.h"
#include "texture_builder.h"
#include "tvorlen.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 5;

// An archive of `count` entries that holds only its index, which is all that loading reads.
std::string WriteIndexOnly(const std::string &name, uint32_t count) {
    testing_support::WriteFile(
        name, forge_fixture::IndexOnlyArchive(count, [](uint32_t i) { return "Entry_" + std::to_string(i) + ".data"; }));
    return (std::filesystem::current_path() / name).string();
}

// The window with its prompt answered and its message box left out.
class BenchWindow : public vorlen::TVorlen {
public:
    std::string answer = "*";
    std::optional<std::string> Prompt(const std::string &, const std::string &, const std::string &) override {
        return answer;
    }
    void ShowInformation(const std::string &) override {}
};

// Everything the event loop has to do, then a paint of the whole window.
void Settle(QWidget &w) {
    QCoreApplication::processEvents();
    w.repaint();
}

// A plain check list model: the lines as strings converted once, a tick each.
class PlainModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines.size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (role == Qt::DisplayRole) return lines[static_cast<size_t>(index.row())];
        if (role == Qt::CheckStateRole) return ticks[static_cast<size_t>(index.row())] ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &) const override {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }
    void Fill(const std::vector<std::string> &from) {
        beginResetModel();
        lines.clear();
        lines.reserve(static_cast<qsizetype>(from.size()));
        for (const std::string &line : from)
            lines.push_back(QString::fromStdString(line));
        ticks.assign(from.size(), 0);
        endResetModel();
    }
    void TickAll() {
        ticks.assign(ticks.size(), 1);
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    }
    QList<QString> lines;
    std::vector<uint8_t> ticks;
};

// The floor of an open: the plug-in's load into a plain vector, a plain model over it in a
// list view of the window's size, painted.
struct PlainList {
    PlainList() {
        view.setModel(&model);
        view.setUniformItemSizes(true);
        view.resize(649, 275);
        view.show();
    }
    void Open(const std::string &path) {
        ItemCallback callback = &bench::KeepLine;
        bench::HostList().clear();
        VorlenLoad(path.c_str(), &callback, 0);
        model.Fill(bench::HostList());
        Settle(view);
    }
    QListView view;
    PlainModel model;
};

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::PinToOneCore();
    QApplication app(argc, argv);
    testing_support::TempDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir / "settings"));
    vorlen::ChoosePluginFolder(std::filesystem::path(VORLEN_PLUGIN_DIR));
    testing_support::WorkingFolder folder(dir.Path());
    testing_support::StartPlugin(&testing_support::IgnoreLine);

    const std::string k10 = WriteIndexOnly("k10.forge", 10000);
    const std::string k100 = WriteIndexOnly("k100.forge", 100000);
    const std::string k400 = WriteIndexOnly("k400.forge", 400000);

    BenchWindow w;
    w.FormCreate();
    w.AutoConvert->setChecked(false);
    w.show();
    PlainList plain;

    std::printf("%d repetitions each, median; operation and baseline in turn\n", kRepetitions);
    bench::Header();
    for (const auto &[what, path] :
         {std::pair{"window: open 10,000 entries", k10}, std::pair{"window: open 100,000 entries", k100},
          std::pair{"window: open 400,000 entries", k400}}) {
        auto ms = bench::Interleaved(kRepetitions, {[&, p = path] {
                                                        w.Vorlen().OpenFile(vorlen::kArchives, p);
                                                        Settle(w);
                                                    },
                                                    [&, p = path] { plain.Open(p); }});
        bench::Row(what, ms[0], "plain list view, same load", ms[1], std::filesystem::file_size(path));
    }

    // The selection commands on 400,000 entries, each up to the repainted list.
    w.Vorlen().OpenFile(vorlen::kArchives, k400);
    plain.Open(k400);
    auto command = [&](void (vorlen::TVorlen::*handler)(), const char *answer) {
        return [&w, handler, answer] {
            w.answer = answer;
            (w.*handler)();
            Settle(w);
        };
    };
    auto ms = bench::Interleaved(kRepetitions, {command(&vorlen::TVorlen::Selectall1Click, ""),
                                                command(&vorlen::TVorlen::Invertselection1Click, ""),
                                                command(&vorlen::TVorlen::Find1Click, "entry_3"),
                                                command(&vorlen::TVorlen::Find2Click, "Entry_399999.data"),
                                                [&] {
                                                    w.SetTopItem(vorlen::kArchives, 0);
                                                    Settle(w);
                                                },
                                                [&] {
                                                    plain.model.TickAll();
                                                    Settle(plain.view);
                                                }});
    const auto size400 = std::filesystem::file_size(k400);
    bench::Row("window: select all, 400,000", ms[0], "tick all of a plain model", ms[5], size400);
    bench::Row("window: invert, 400,000", ms[1], "tick all of a plain model", ms[5], size400);
    bench::Row("window: Select... 111,111 of 400,000", ms[2], "tick all of a plain model", ms[5], size400);
    bench::Row("window: Find the last of 400,000", ms[3], "tick all of a plain model", ms[5], size400);

    // One entry ticked among 400,000: the loop around one plug-in call.
    w.Selectnone1Click();
    w.SetTicked(vorlen::kArchives, 200000, true);
    auto extract = bench::Interleaved(kRepetitions, {[&] {
                                                         w.Extract1Click();
                                                         Settle(w);
                                                     },
                                                     [&] { bench::Command([&] { VorlenExtract(200000, 0); }); }});
    bench::Row("window: extract 1 ticked of 400,000", extract[0], "that one extraction alone", extract[1], size400);

    // A datafile whose head record's name is very long: its "Found data file: " line.
    for (size_t kib : {256, 1024}) {
        std::vector<fixtures::DataRecord> items(1);
        items[0].typeId = 0x971A842E;
        items[0].name = "Item";
        items[0].payload = fixtures::Bytes(4, 1);
        const std::string path = dir / ("long" + std::to_string(kib) + ".data");
        testing_support::WriteFile(
            path, fixtures::DatafileBytes(fixtures::HeadRecord(0x2CD00478, std::string(kib << 10, 'h')), items));
        auto open = bench::Interleaved(
            3, {[&] {
                    w.Vorlen().OpenFile(vorlen::kDatafiles, path);
                    Settle(w);
                },
                [&] {
                    bench::RunQuiet({VORLEN_CLI_PATH, "--plugin-dir", VORLEN_PLUGIN_DIR, "data-list", path});
                }});
        std::string what = "window: head name of " + std::to_string(kib) + " KiB";
        bench::Row(what.c_str(), open[0], "vorlen-cli data-list", open[1], std::filesystem::file_size(path));
    }

    // Ctrl+P on a 4096 by 4096 DXT1 texture, up to the preview window painted with its picture.
    {
        fixtures::TextureSpec spec;
        spec.width = spec.height = 4096;
        spec.formatcode = 1;
        spec.pixels.resize(size_t{4096} * 4096 / 2);
        for (size_t i = 0; i < spec.pixels.size(); ++i)
            spec.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        const std::string path = dir / "big_texture.data";
        testing_support::WriteFile(path, fixtures::DatafileBytes(fixtures::HeadRecord(),
                                                                 {fixtures::TextureRecord("Tex_Big", spec, 0x900)}));
        w.Vorlen().OpenFile(vorlen::kDatafiles, path);
        w.SetActivePage(vorlen::kDatafiles);
        Settle(w);
        auto activate = [&w] {
            // Qt's offscreen platform makes each window it shows the active one.
            w.activateWindow();
            if (!QTest::qWaitFor([&w] { return w.isActiveWindow(); })) std::fprintf(stderr, "no active window\n");
        };
        activate();
        w.Binfilelist->setFocus();
        w.Binfilelist->setCurrentRow(0);
        vorlen::DLL_record plugin;
        w.Vorlen().Registry().CurrentPlugin(plugin);
        auto preview = bench::Interleaved(
            kRepetitions, {[&] {
                               QTest::keyClick(w.Binfilelist, Qt::Key_P, Qt::ControlModifier);
                               vorlen::PreviewWindow &p = *w.PreviewWindow1;
                               QSignalSpy shown(&p, &vorlen::PreviewWindow::Presented);
                               if (p.Busy() && !shown.wait(10000)) std::fprintf(stderr, "no preview\n");
                               p.repaint();
                               activate(); // for the next key
                           },
                           [&] {
                               vorlen::PluginDatafile datafile(plugin, path);
                               bench::g_sink = bench::g_sink + (datafile.PreviewOf(0) ? 1u : 0u);
                           }});
        bench::Row("window: preview 4096x4096 DXT1", preview[0], "open and decode alone", preview[1],
                   std::filesystem::file_size(path));
    }
    return 0;
}
