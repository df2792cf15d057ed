#include <QApplication>
#include <filesystem>

#include "commands.h"
#include "tvorlen.h"

// vorlen [ARCHIVE]: an archive named on the command line is opened at start, as if chosen in the
// open dialog.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vorlen");
    vorlen::TVorlen window;
    window.FormCreate();
    window.show();
    if (argc > 1) {
        std::error_code ec;
        std::string path = std::filesystem::absolute(argv[1], ec).string();
        vorlen::EnterFolderOf(path);
        window.Vorlen().OpenFile(vorlen::kArchives, path);
    }
    return app.exec();
}
