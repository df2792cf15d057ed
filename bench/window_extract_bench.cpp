// Extraction in the window, after the archive was opened through the real open dialog, beside the
// command line's extraction of the same archive in the same run: stored entries, LZO1X entries
// and many small entries. Both run the host core's extraction loop on the real plug-in; the
// window's lets Qt handle its pending events between items. Arguments: runs per
// figure (5), and optionally the one case to run (from 0).
#include <QApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "command_session.h"
#include "commands.h"
#include "forge_builder.h"
#include "tvorlen.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char *what;
    int entries;
    size_t entryBytes;
    forge_fixture::Packing packing;
};

void WriteArchive(const Case &c, const fs::path &path) {
    forge_fixture::ArchivePlan plan;
    for (int i = 0; i < c.entries; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "entry" + std::to_string(i) + ".data";
        e.data.content = c.packing == forge_fixture::Packing::Stored
                             ? forge_fixture::NoiseBytes(c.entryBytes, static_cast<uint32_t>(i))
                             : forge_fixture::CompressibleBytes(c.entryBytes, static_cast<uint32_t>(i));
        e.data.packing = c.packing;
        plan.entries.push_back(std::move(e));
    }
    forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(forge.bytes.data(), 1, forge.bytes.size(), f) != forge.bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Removes what an extraction wrote beside the archive.
void RemoveOutputs(const fs::path &folder, const fs::path &archive) {
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path() != archive) fs::remove(e.path());
}

// One extraction of every entry in a window that opened the archive through its dialog.
double WindowExtractOnce(const fs::path &archive) {
    vorlen::TVorlen w;
    w.FormCreate();
    w.show();
    // Opened as a user opens it: the real dialog, answered as soon as it shows.
    auto *timer = new QTimer(&w);
    QObject::connect(timer, &QTimer::timeout, [&w, timer, archive] {
        if (!w.OpenDialog1 || !w.OpenDialog1->isVisible()) return;
        w.OpenDialog1->selectFile(QString::fromStdString(archive.string()));
        QMetaObject::invokeMethod(w.OpenDialog1, "accept");
        timer->deleteLater();
    });
    timer->start(10);
    w.Button1Click();
    w.Selectall1Click();
    w.Filelist->setFocus();
    RemoveOutputs(archive.parent_path(), archive);
    double ms = bench::MedianMs(1, [&] { w.Extract1Click(); });
    if (!w.InfoBox->toPlainText().endsWith(" files extracted.")) std::fprintf(stderr, "window: no count line\n");
    w.FormClose();
    return ms;
}

// The same with the command line's front end: vorlen-cli's extract command, in-process.
double CliExtractOnce(const fs::path &archive) {
    std::FILE *log = std::fopen("/dev/null", "w");
    double ms = 0;
    {
        vorlen::SessionOptions options;
        options.outputFolder = archive.parent_path().string();
        vorlen::CommandSession session("vorlen-cli", log, options);
        session.ScanPlugins();
        session.Open(vorlen::kArchives, archive.string());
        std::vector<int> all(session.Items().Size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<int>(i);
        RemoveOutputs(archive.parent_path(), archive);
        ms = bench::MedianMs(1, [&] { session.Extract(all); });
    }
    std::fclose(log);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path root =
        fs::temp_directory_path() / ("vorlen-window-bench-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(root / "plugins");
    fs::copy_file(IRVANE_PATH, root / "plugins" / "irvane.so");
    vorlen::ChoosePluginFolder(root / "plugins"); // both the window and vorlen-cli's commands scan it
    const Case cases[] = {
        {"300 entries of 1 MiB, stored", 300, 1u << 20, forge_fixture::Packing::Stored},
        {"300 entries of 4 MiB, LZO1X", 300, 4u << 20, forge_fixture::Packing::Lzo1x},
        {"5000 entries of 2 KiB, LZO1X", 5000, 2048, forge_fixture::Packing::Lzo1x},
    };
    std::printf("Extracting every entry; the window opened the archive through its open dialog.\n");
    bench::Header();
    int only = argc > 2 ? std::atoi(argv[2]) : -1; // a second argument picks one case, from 0
    for (const Case &c : cases) {
        if (only >= 0 && &c != &cases[only]) continue;
        fs::path folder = root / "game";
        fs::create_directories(folder);
        fs::path archive = folder / "bench.forge";
        WriteArchive(c, archive);
        fs::current_path(root);
        // Turn about, so that the system's writing back of earlier output weighs on both alike.
        std::vector<double> cliMs, windowMs;
        for (int r = 0; r < repetitions; ++r) {
            fs::current_path(root);
            cliMs.push_back(CliExtractOnce(archive));
            fs::current_path(root);
            windowMs.push_back(WindowExtractOnce(archive));
        }
        double cli = Median(cliMs), window = Median(windowMs);
        std::string what = std::string("window: ") + c.what;
        bench::Row(what.c_str(), window, "vorlen-cli, same archive", cli, fs::file_size(archive));
        fs::current_path(root);
        fs::remove_all(folder);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
