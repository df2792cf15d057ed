#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "commands.h"
#include "platform/path_text.h"
#include "tvorlen.h"

namespace {

// What the command line asks of the window.
struct StartArguments {
    std::optional<std::string> pluginDir;
    std::string file;
};

// Qt's own options of a window program, which QApplication takes out of the arguments when it
// starts: declared so that the first reading, before there is a window, knows them.
const char *const kQtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "title",         "name",    "qmljsdebugger"};
const char *const kQtSwitches[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

void Declare(QCommandLineParser &parser, bool withQtOptions) {
    parser.setApplicationDescription("Opens, extracts and rebuilds game data archives in a window.");
    // Qt's options are single words after one dash (-platform offscreen), so every option is.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"plugin-dir", "Load the plug-ins from <dir> only.", "dir"});
    parser.addPositionalArgument("file", "An archive or a datafile to open at start.", "[file]");
    if (!withQtOptions) return;
    for (const char *name : kQtOptionsWithValue) {
        QCommandLineOption option(name, QString(), "value");
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtSwitches) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Reads the command line before the window's application exists, so that --help, --version and
// a usage error print and end the program without a display. Returns the exit status when the
// program is to end.
std::optional<int> ReadCommandLine(int argc, char **argv) {
    QCoreApplication reader(argc, argv);
    QCoreApplication::setApplicationName("vorlen");
    QCoreApplication::setApplicationVersion(VORLEN_VERSION);
    QCommandLineParser parser;
    Declare(parser, true);
    if (!parser.parse(QCoreApplication::arguments())) {
        const QString usage = parser.helpText().section('\n', 0, 0);
        std::fprintf(stderr, "vorlen: %s\n%s\nTry 'vorlen --help' for more.\n", qPrintable(parser.errorText()),
                     qPrintable(usage));
        return 2;
    }
    if (parser.isSet("help")) parser.showHelp(0);
    if (parser.isSet("version")) parser.showVersion();
    return std::nullopt;
}

// A path from Qt as the program holds paths: the file name's own bytes on POSIX, UTF-8 on
// Windows (where Qt's 8-bit form of a file name is the ANSI code page's).
std::string PathText(const QString &path) {
#ifdef _WIN32
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// The same command line once QApplication has taken its own options out.
StartArguments StartArgumentsOf(const QStringList &arguments) {
    QCommandLineParser parser;
    Declare(parser, false);
    parser.parse(arguments);
    StartArguments start;
    if (parser.isSet("plugin-dir")) start.pluginDir = PathText(parser.value("plugin-dir"));
    // Of several files, as of several dropped on the window, the first.
    if (!parser.positionalArguments().isEmpty()) start.file = PathText(parser.positionalArguments().first());
    return start;
}

} // namespace

// vorlen [--plugin-dir DIR] [FILE]: the plug-ins are loaded from DIR only, when given; an
// archive or datafile named on the command line is opened at start, as if chosen in the open
// dialog of the page of its kind.
int main(int argc, char **argv) {
    if (std::optional<int> status = ReadCommandLine(argc, argv)) return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vorlen");
    const StartArguments start = StartArgumentsOf(QApplication::arguments());
    std::error_code ec;
    if (start.pluginDir) {
        const std::filesystem::path given = vorlen::platform::FsPath(*start.pluginDir);
        const std::filesystem::path folder = std::filesystem::absolute(given, ec);
        vorlen::ChoosePluginFolder(ec ? given : folder);
    }
    std::string file;
    if (!start.file.empty())
        file = vorlen::platform::Utf8Path(std::filesystem::absolute(vorlen::platform::FsPath(start.file), ec));
    vorlen::TVorlen window;
    window.FormCreate();
    window.show();
    if (!file.empty()) {
        window.OpenAtStart(file);
    }
    return app.exec();
}
