#include "cli_main.h"

#include <string>
#include <vector>

#include "cli_ui.h"
#include "commands.h"

namespace vorlen {
namespace {

const char kUsage[] =
    "usage: vorlen-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  plugins                 scan the plugins folder and list the loaded plug-ins\n"
    "  help                    show this text\n";

int Plugins(CliUi &ui, Commands &commands, std::FILE *out) {
    (void)commands;
    const auto &items = ui.SelectorItems();
    for (size_t i = 1; i < items.size(); ++i) std::fprintf(out, "%zu\t%s\n", i, items[i].c_str());
    return kExitOk;
}

} // namespace

int RunCli(int argc, char **argv, std::FILE *out, std::FILE *log) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, log);
        return kExitUsage;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, out);
        return kExitOk;
    }
    CliUi ui(log, out);
    Commands commands(ui);
    if (args[0] == "plugins") {
        commands.ScanPlugins();
        int status = Plugins(ui, commands, out);
        return ui.Failed() ? kExitFailure : status;
    }
    std::fprintf(log, "vorlen-cli: unknown command '%s'\n%s", args[0].c_str(), kUsage);
    return kExitUsage;
}

} // namespace vorlen
