#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/path_text.h"
#include "tvorlen.h"

// vorlen [--plugin-dir DIR] [FILE]: the plug-ins are loaded from DIR only, when given; an
// archive or datafile named on the command line is opened at start, as if chosen in the open
// dialog of the page of its kind.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vorlen");
    std::string file;
    std::vector<std::string> arguments;
#ifdef _WIN32
    // Qt's copy comes from the wide command line, less the options Qt took; argv holds only what
    // the ANSI code page can.
    for (const QString &a : QApplication::arguments())
        arguments.push_back(a.toStdString());
#else
    // The bytes as given, after Qt took its options: Qt's copy loses those that are no text.
    arguments.assign(argv, argv + argc);
#endif
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &arg = arguments[i];
        std::error_code ec;
        if (arg == "--plugin-dir" && i + 1 < arguments.size()) {
            const std::filesystem::path given = vorlen::platform::FsPath(arguments[++i]);
            const std::filesystem::path folder = std::filesystem::absolute(given, ec);
            vorlen::ChoosePluginFolder(ec ? given : folder);
        } else if (file.empty()) {
            file = vorlen::platform::Utf8Path(std::filesystem::absolute(vorlen::platform::FsPath(arg), ec));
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
