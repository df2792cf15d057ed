#include <QApplication>
#include <filesystem>
#include <string>

#include "commands.h"
#include "tvorlen.h"

// vorlen [--plugin-dir DIR] [FILE]: the plug-ins are loaded from DIR only, when given; an
// archive or datafile named on the command line is opened at start, as if chosen in the open
// dialog of the page of its kind.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vorlen");
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::error_code ec;
        if (arg == "--plugin-dir" && i + 1 < argc) {
            const std::filesystem::path folder = std::filesystem::absolute(argv[++i], ec);
            vorlen::ChoosePluginFolder(ec ? std::filesystem::path(argv[i]) : folder);
        } else if (file.empty()) {
            file = std::filesystem::absolute(arg, ec).string();
        }
    }
    vorlen::TVorlen window;
    window.FormCreate();
    window.show();
    if (!file.empty()) {
        window.OpenAtStart(file);
    }
    return app.exec();
}
