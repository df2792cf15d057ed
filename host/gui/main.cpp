#include <QApplication>

#include "tvorlen.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vorlen");
    app.setApplicationDisplayName("Vorlen");
    vorlen::TVorlen window;
    window.FormCreate();
    window.show();
    return app.exec();
}
