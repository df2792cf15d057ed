#include <QApplication>
#include <filesystem>

#include "tvorlen.h"

// vorlen [ARCHIVE]: an archive named on the command line is opened at start, as if chosen in the
// open dialog, on the "Archives" page.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vorlen");
    vorlen::TVorlen window;
    window.FormCreate();
    window.show();
    if (argc > 1) {
        std::error_code ec;
        window.OpenAtStart(std::filesystem::absolute(argv[1], ec).string());
    }
    return app.exec();
}
