#include "cli_main.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli_ui.h"
#include "cli_whole.h"
#include "commands.h"
#include "display_text.h"
#include "platform/path_text.h"
#include "settings.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

const char kUsage[] = "usage: vorlen-cli [OPTIONS] COMMAND [ARGS]\n"
                      "\n"
                      "Plug-ins are loaded from the folder \"plugins\" beside vorlen-cli; when there is none,\n"
                      "from the installation's plug-in folder, " VORLEN_PLUGIN_RELDIR " from the folder of\n"
                      "vorlen-cli; then from the user's own plug-in folder when it exists: vorlen/plugins in\n"
                      "$XDG_DATA_HOME (by default ~/.local/share), Kestrane/Vorlen/plugins in %APPDATA% on\n"
                      "Windows. Never from the working folder. The log names each folder it scanned.\n"
                      "\n"
                      "Archive commands:\n"
                      "  list ARCHIVE                 list the entries, one line each: index, tab, entry text\n"
                      "  info ARCHIVE ENTRY           log the plug-in's information on one entry\n"
                      "  extract ARCHIVE [NAME...]    extract the selected entries, all when none is selected\n"
                      "  replace ARCHIVE ENTRY FILE   write a rebuilt archive with ENTRY replaced by FILE\n"
                      "  remove ARCHIVE ENTRY         write a rebuilt archive without ENTRY\n"
                      "Whole-game commands:\n"
                      "  unpack -C OUT PATH...        extract every archive found in PATH (files or folders) into\n"
                      "                               OUT, mirroring PATH, and convert every datafile among the\n"
                      "                               entries beside it; a rerun finishes an interrupted one\n"
                      "  pack -C NEWGAME OUT          put the outputs of OUT that changed since the unpack back:\n"
                      "                               write each archive they came from, rebuilt, into NEWGAME\n"
                      "Datafile commands, the same for the resources of a datafile:\n"
                      "  data-list DATAFILE\n"
                      "  data-info DATAFILE ENTRY\n"
                      "  data-extract DATAFILE [NAME...]\n"
                      "  data-replace DATAFILE ENTRY FILE\n"
                      "  data-remove DATAFILE ENTRY\n"
                      "Debug tools, on any file, without plug-ins:\n"
                      "  crc FILE                     log the Adler-32 checksum, byte sum and mean byte\n"
                      "  compress FILE                write FILE.lzo: one LZO1X stream per 32 KiB chunk\n"
                      "  uncompress FILE              write FILE.unlzo from one LZO1X stream of at most 32 KiB\n"
                      "Other commands:\n"
                      "  plugins                      list the loaded plug-ins: selector position, tab, selector text\n"
                      "  help                         show this text\n"
                      "\n"
                      "ENTRY is an item's name as listed without -v; give -i INDEX in its place to choose by index.\n"
                      "\n"
                      "Options:\n"
                      "  -i, --index N[,N...]  select items by list index (from 0, as list shows them)\n"
                      "  -m, --match PATTERN   extract: select the items whose text contains PATTERN, letters\n"
                      "                        in any case; \"*\" selects all; no wildcards\n"
                      "                        (-i, -m and NAMEs may be repeated and combined)\n"
                      "  -v, --expanded        ask the plug-in for expanded item lines (sizes, ids, types)\n"
                      "  -d, --dump            dump mode: raw copies instead of conversions\n"
                      "      --png             datafiles, unpack: write every texture also as NAME.png\n"
                      "      --gltf            datafiles, unpack: write every mesh also as NAME.glb (binary glTF)\n"
                      "  -C, --directory DIR   write output files into DIR instead of the working folder\n"
                      "  -k, --keep-old-files  leave every existing file as it is; its item counts as not\n"
                      "                        written (exit status 1); without -k existing files are replaced\n"
                      "  -j, --jobs N          unpack, pack: worker threads (default: all cores)\n"
                      "      --dry-run         pack: only list what would be rebuilt\n"
                      "      --skip-unpackable pack: exit 0 even when changed outputs cannot go back\n"
                      "  -p, --plugin N        force the plug-in at selector position N (0: detect as usual)\n"
                      "  -a, --always-open     datafiles: do not check them, always open them\n"
                      "      --autoconvert     extract a lone item right after opening the file\n"
                      "      --plugin-dir DIR  load the plug-ins from DIR only\n"
                      "      --version         print the version and exit\n"
                      "      --                end of options\n"
                      "\n"
                      "Log lines go to stderr, listings to stdout; a progress bar shows on a terminal.\n"
                      "Relative paths are taken from the folder vorlen-cli was started in, also with -C.\n"
                      "\n"
                      "Exit status:\n"
                      "  0  the command ran and the plug-in reported every selected item done (datafile\n"
                      "     items that give no file by design count as done)\n"
                      "  1  it could not run: no plug-in recognised the file or has the operation, the\n"
                      "     plug-in could not load the file, or an unexpected failure (a file that\n"
                      "     cannot be opened or created); or an item failed: the plug-in's result for a\n"
                      "     selected item of extract, replace or remove (or a data- version) was false\n"
                      "  2  usage error: bad option or arguments, unknown entry name, index outside the list\n";

enum class Verb { Plugins, List, Info, Extract, Replace, Remove, Debug, Unpack, Pack };

struct CommandWord {
    const char *word;
    Verb verb;
    int page;
    const char *synopsis;
    void (Commands::*tool)() = nullptr; // the debug tools
};

const CommandWord kCommandWords[] = {
    {"plugins", Verb::Plugins, kArchives, "plugins"},
    {"list", Verb::List, kArchives, "list ARCHIVE"},
    {"info", Verb::Info, kArchives, "info ARCHIVE (ENTRY | -i INDEX)"},
    {"extract", Verb::Extract, kArchives, "extract ARCHIVE [NAME...] [-i N,...] [-m PATTERN]"},
    {"replace", Verb::Replace, kArchives, "replace ARCHIVE (ENTRY | -i INDEX) FILE"},
    {"remove", Verb::Remove, kArchives, "remove ARCHIVE (ENTRY | -i INDEX)"},
    {"data-list", Verb::List, kDatafiles, "data-list DATAFILE"},
    {"data-info", Verb::Info, kDatafiles, "data-info DATAFILE (ENTRY | -i INDEX)"},
    {"data-extract", Verb::Extract, kDatafiles, "data-extract DATAFILE [NAME...] [-i N,...] [-m PATTERN]"},
    {"data-replace", Verb::Replace, kDatafiles, "data-replace DATAFILE (ENTRY | -i INDEX) FILE"},
    {"data-remove", Verb::Remove, kDatafiles, "data-remove DATAFILE (ENTRY | -i INDEX)"},
    {"unpack", Verb::Unpack, kArchives, "unpack [-j N] [--png] [--gltf] -C OUT PATH..."},
    {"pack", Verb::Pack, kArchives, "pack [-j N] [--dry-run] [--skip-unpackable] -C NEWGAME OUT"},
    {"crc", Verb::Debug, kDebug, "crc FILE", &Commands::Crc},
    {"compress", Verb::Debug, kDebug, "compress FILE", &Commands::Compress},
    {"uncompress", Verb::Debug, kDebug, "uncompress FILE", &Commands::Uncompress},
};

struct UsageError {
    std::string message;
};

struct Request {
    bool help = false;
    bool version = false;
    const CommandWord *command = nullptr;
    std::vector<std::string> operands; // the arguments after the command word
    std::vector<int> indices;
    std::vector<std::string> patterns;
    bool expanded = false;
    bool dump = false;
    bool png = false;
    bool gltf = false;
    bool alwaysOpen = false;
    bool autoConvert = false;
    bool keepOld = false;
    std::optional<int> plugin;
    int jobs = 0;
    bool dryRun = false;
    bool skipUnpackable = false;
    std::optional<std::string> folder;
    std::optional<std::string> pluginDir;

    const std::string &file() const { return operands.at(0); }
};

int ParseNumber(const std::string &what, const std::string &text) {
    int32_t value = 0;
    if (!ParseInt32(text, value) || value < 0) throw UsageError{"invalid " + what + " '" + text + "'"};
    return value;
}

struct OptionWord {
    char shortName;
    const char *longName;
    bool takesValue;
};

const OptionWord kOptions[] = {
    {'i', "index", true},     {'m', "match", true},  {'v', "expanded", false},    {'d', "dump", false},
    {'C', "directory", true}, {'p', "plugin", true}, {'a', "always-open", false}, {0, "autoconvert", false},
    {0, "plugin-dir", true},  {'h', "help", false},  {0, "version", false},       {'k', "keep-old-files", false},
    {0, "png", false},        {0, "gltf", false},    {'j', "jobs", true},         {0, "dry-run", false},
    {0, "skip-unpackable", false},
};

void ApplyOption(Request &rq, const OptionWord &option, const std::string &value) {
    std::string_view name = option.longName;
    if (name == "index") {
        size_t start = 0;
        while (true) {
            size_t comma = value.find(',', start);
            rq.indices.push_back(ParseNumber("index", value.substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else if (name == "match") {
        rq.patterns.push_back(value);
    } else if (name == "expanded") {
        rq.expanded = true;
    } else if (name == "dump") {
        rq.dump = true;
    } else if (name == "png") {
        rq.png = true;
    } else if (name == "gltf") {
        rq.gltf = true;
    } else if (name == "directory") {
        if (value.empty()) throw UsageError{"empty folder for -C"};
        rq.folder = value;
    } else if (name == "plugin") {
        rq.plugin = ParseNumber("plug-in position", value);
    } else if (name == "always-open") {
        rq.alwaysOpen = true;
    } else if (name == "autoconvert") {
        rq.autoConvert = true;
    } else if (name == "keep-old-files") {
        rq.keepOld = true;
    } else if (name == "plugin-dir") {
        if (value.empty()) throw UsageError{"empty folder for --plugin-dir"};
        rq.pluginDir = value;
    } else if (name == "jobs") {
        rq.jobs = ParseNumber("number of jobs", value);
        if (rq.jobs < 1) throw UsageError{"invalid number of jobs '" + value + "'"};
    } else if (name == "dry-run") {
        rq.dryRun = true;
    } else if (name == "skip-unpackable") {
        rq.skipUnpackable = true;
    } else if (name == "help") {
        rq.help = true;
    } else if (name == "version") {
        rq.version = true;
    }
}

Request Parse(const std::vector<std::string> &args) {
    Request rq;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        auto takeValue = [&](const std::string &shown) -> std::string {
            if (i + 1 >= args.size()) throw UsageError{"option " + shown + " needs a value"};
            return args[++i];
        };
        if (arg[1] == '-') {
            size_t eq = arg.find('=');
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionWord *option = nullptr;
            for (const OptionWord &o : kOptions)
                if (name == o.longName) option = &o;
            if (!option) throw UsageError{"unknown option '--" + name + "'"};
            std::string value;
            if (option->takesValue)
                value = eq != std::string::npos ? arg.substr(eq + 1) : takeValue("--" + name);
            else if (eq != std::string::npos)
                throw UsageError{"option --" + name + " takes no value"};
            ApplyOption(rq, *option, value);
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of the word or the next one.
        for (size_t k = 1; k < arg.size(); ++k) {
            const OptionWord *option = nullptr;
            for (const OptionWord &o : kOptions)
                if (o.shortName && o.shortName == arg[k]) option = &o;
            if (!option) throw UsageError{std::string("unknown option '-") + arg[k] + "'"};
            if (!option->takesValue) {
                ApplyOption(rq, *option, "");
                continue;
            }
            std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : takeValue(std::string("-") + arg[k]);
            ApplyOption(rq, *option, value);
            break;
        }
    }
    if (rq.help || rq.version) return rq;
    if (positional.empty()) throw UsageError{"no command given"};
    if (positional[0] == "help") {
        rq.help = true;
        return rq;
    }
    for (const CommandWord &c : kCommandWords)
        if (positional[0] == c.word) rq.command = &c;
    if (!rq.command) throw UsageError{"unknown command '" + positional[0] + "'"};
    rq.operands.assign(positional.begin() + 1, positional.end());

    const CommandWord &c = *rq.command;
    auto wrong = [&] { return UsageError{"usage: vorlen-cli " + std::string(c.synopsis)}; };
    bool selects = !rq.indices.empty() || !rq.patterns.empty();
    size_t n = rq.operands.size();
    switch (c.verb) {
    case Verb::Plugins:
        if (n != 0 || selects) throw wrong();
        break;
    case Verb::List:
    case Verb::Debug:
        if (n != 1 || selects) throw wrong();
        break;
    case Verb::Extract:
        if (n < 1) throw wrong();
        break;
    case Verb::Unpack:
        if (n < 1 || selects || !rq.folder) throw wrong();
        break;
    case Verb::Pack:
        if (n != 1 || selects || !rq.folder) throw wrong();
        break;
    case Verb::Info:
    case Verb::Remove:
    case Verb::Replace: {
        size_t own = c.verb == Verb::Replace ? 1 : 0;
        if (!rq.patterns.empty() || rq.indices.size() > 1) throw wrong();
        if (n != 1 + (rq.indices.empty() ? 1 : 0) + own) throw wrong();
        break;
    }
    }
    return rq;
}

// The command-line names of a page's items, each to the indices of the items it names, in list
// order; built once per command. An item's names are its text and the name the host reads out
// of an expanded line, as the plug-in's bytes, as displayed and as
// written to the terminal.
class ItemNames {
public:
    ItemNames(const CliUi &ui, int page) {
        const LineList &items = ui.Items(page);
        for (size_t i = 0; i < items.Size(); ++i) {
            const int index = static_cast<int>(i);
            const std::string text(items.Text(i));
            AddWithDisplayForm(text, index);
            std::string suggestion = ReplaceSuggestion(page, text);
            if (!suggestion.empty() && suggestion != text) AddWithDisplayForm(suggestion, index);
        }
    }

    // The items named `name`, none when no item has that name.
    std::vector<int> Named(const std::string &name) const {
        auto it = indices_.find(name);
        return it == indices_.end() ? std::vector<int>() : it->second;
    }

private:
    void AddWithDisplayForm(const std::string &name, int index) {
        Add(name, index);
        std::string shown = DisplayText(name);
        if (shown != name) Add(std::move(shown), index);
        std::string written = TerminalText(name);
        if (written != name) Add(std::move(written), index);
    }
    void Add(std::string name, int index) {
        std::vector<int> &list = indices_[std::move(name)];
        if (list.empty() || list.back() != index) list.push_back(index);
    }

    std::unordered_map<std::string, std::vector<int>> indices_;
};

const char *ItemWord(int page) { return page == kArchives ? "entry" : "resource"; }

void CheckIndex(const CliUi &ui, int page, int index) {
    int count = ui.ListCount(page);
    if (index < count) return;
    std::string range = count == 0 ? "the list is empty" : "valid: 0 to " + std::to_string(count - 1);
    throw UsageError{"index " + std::to_string(index) + " is outside the list (" + range + ")"};
}

// The one item that info, replace and remove act on.
int FocusedIndex(const CliUi &ui, const Request &rq, int page) {
    if (!rq.indices.empty()) {
        CheckIndex(ui, page, rq.indices[0]);
        return rq.indices[0];
    }
    const std::string &name = rq.operands.at(1);
    std::vector<int> found = ItemNames(ui, page).Named(name);
    if (found.empty()) throw UsageError{std::string("no ") + ItemWord(page) + " named '" + name + "'"};
    if (found.size() > 1) {
        std::string list;
        for (int i : found)
            list += (list.empty() ? "" : ", ") + std::to_string(i);
        throw UsageError{std::string("more than one ") + ItemWord(page) + " is named '" + name + "' (indices " + list +
                         "); choose one with -i"};
    }
    return found[0];
}

void TickSelection(CliUi &ui, Commands &commands, const Request &rq, int page) {
    std::vector<std::string> names(rq.operands.begin() + 1, rq.operands.end());
    if (names.empty() && rq.indices.empty() && rq.patterns.empty()) {
        commands.SelectAll();
        return;
    }
    for (int index : rq.indices) {
        CheckIndex(ui, page, index);
        ui.SetTicked(page, index, true);
    }
    std::optional<ItemNames> itemNames;
    if (!names.empty()) itemNames.emplace(ui, page);
    for (const std::string &name : names) {
        std::vector<int> found = itemNames->Named(name);
        if (found.empty()) throw UsageError{std::string("no ") + ItemWord(page) + " named '" + name + "'"};
        for (int i : found)
            ui.SetTicked(page, i, true);
    }
    for (const std::string &pattern : rq.patterns)
        commands.TickMatching(page, pattern);
}

bool HasOperation(const DLL_record &r, Verb verb, int page) {
    bool archive = page == kArchives;
    switch (verb) {
    case Verb::Info: return archive ? r.opFileInfo : r.opDataFileInfo;
    case Verb::Extract: return archive ? r.opExtract : r.opDataExtract;
    case Verb::Replace: return archive ? r.opReplace : r.opDataReplace;
    case Verb::Remove: return archive ? r.opRemove : r.opDataRemove;
    default: return true;
    }
}

// Every item the command was asked for must come back true: the plug-in returns true for the
// datafile items that write nothing by design, and false whenever a selected item gave nothing.
bool ItemsFailed(const CommandOutcome &outcome, Verb verb) {
    if (verb == Verb::Extract || verb == Verb::Replace || verb == Verb::Remove) return outcome.written < outcome.calls;
    return false;
}

int Run(const Request &rq, std::FILE *out, std::FILE *log) {
    const CommandWord &c = *rq.command;
    fs::path start = fs::current_path();
    auto fromStart = [&](const std::string &p) {
        return platform::Utf8Path((start / platform::FsPath(p)).lexically_normal());
    };

    CliUi ui(log);
    ui.SetShowProgress(isatty(fileno(log)) != 0);
    ui.SetOption(Box::ExpandInfo, rq.expanded);
    ui.SetOption(Box::DumpMode, rq.dump);
    ui.SetOption(Box::WritePng, rq.png);
    ui.SetOption(Box::WriteGltf, rq.gltf);
    ui.SetOption(Box::DoNotCheck, rq.alwaysOpen);
    ui.SetOption(Box::AutoConvert, rq.autoConvert);
    ui.SetOption(Box::ForcePlugin, rq.plugin.has_value());
    ui.SetSelectorChoice(rq.plugin.value_or(0));
    ui.SetKeepOldFiles(rq.keepOld);
    Commands commands(ui);

    if (c.verb == Verb::Debug) {
        // The same command as the debug page's button, with the file as the dialog's answer.
        ui.AnswerDialog(fromStart(rq.file()));
        (commands.*c.tool)();
        return ui.Failed() || commands.ToolFailed() ? kExitFailure : kExitOk;
    }
    if (rq.pluginDir)
        commands.ScanPlugins(fromStart(*rq.pluginDir));
    else
        commands.ScanPlugins();
    if (c.verb == Verb::Unpack || c.verb == Verb::Pack) {
        std::vector<DLL_record> plugins;
        TDLLhandler &registry = commands.Registry();
        if (registry.FirstPlugin()) do {
                DLL_record record;
                registry.CurrentPlugin(record);
                plugins.push_back(record);
            } while (registry.NextPlugin());
        if (plugins.empty()) {
            ui.Log("No plugins loaded!");
            return kExitFailure;
        }
        WholeRequest whole;
        whole.folder = fromStart(*rq.folder);
        for (const std::string &p : rq.operands)
            whole.operands.push_back(fromStart(p));
        whole.jobs = rq.jobs;
        whole.png = rq.png;
        whole.gltf = rq.gltf;
        whole.showProgress = isatty(fileno(log)) != 0;
        whole.dryRun = rq.dryRun;
        whole.skipUnpackable = rq.skipUnpackable;
        return c.verb == Verb::Pack ? RunPackCommand(plugins, whole, out, log) : RunUnpackCommand(plugins, whole, out, log);
    }
    if (c.verb == Verb::Plugins) {
        const auto &items = ui.SelectorItems();
        for (size_t i = 1; i < items.size(); ++i)
            std::fprintf(out, "%zu\t%s\n", i, TerminalText(items[i]).c_str());
        return ui.Failed() ? kExitFailure : kExitOk;
    }

    int page = c.page;
    std::string file = fromStart(rq.file());
    std::string replacement;
    if (c.verb == Verb::Replace) {
        replacement = fromStart(rq.operands.back());
        try {
            CheckPlainFile(replacement);
        } catch (const HostFailure &e) {
            ui.ShowError(e.what());
            return kExitFailure;
        }
    }
    if (rq.folder) {
        std::error_code ec;
        fs::current_path(platform::FsPath(fromStart(*rq.folder)), ec);
        if (ec) {
            ui.ShowError("Cannot enter folder \"" + fromStart(*rq.folder) + "\". " + ec.message());
            return kExitFailure;
        }
    }
    // The window's open button refuses to run without plug-ins; OpenFile leaves that check to it.
    if (commands.Registry().count < 1) {
        ui.Log("No plugins loaded!");
        return kExitFailure;
    }

    ui.SetActivePage(page);
    // A listing goes out while the plug-in reports it; nothing later reads the lines.
    if (c.verb == Verb::List) ui.StreamList(page, out);
    commands.OpenFile(page, file);
    if (c.verb == Verb::List && !ui.EndStream()) ui.ShowError("The listing could not be written to stdout.");
    if (ui.Failed() || ui.TabImage(page) < 0 || commands.LoadFailed()) return kExitFailure;
    DLL_record record;
    commands.Registry().CurrentPlugin(record);
    if (!(page == kArchives ? record.opLoad : record.opDataLoad)) return kExitFailure;

    switch (c.verb) {
    case Verb::List: break;
    case Verb::Info:
        ui.SetFocusedItem(FocusedIndex(ui, rq, page));
        commands.Information();
        break;
    case Verb::Extract:
        TickSelection(ui, commands, rq, page);
        commands.Extract();
        break;
    case Verb::Replace:
        ui.SetFocusedItem(FocusedIndex(ui, rq, page));
        ui.AnswerDialog(replacement);
        commands.Replace();
        break;
    case Verb::Remove:
        ui.SetFocusedItem(FocusedIndex(ui, rq, page));
        commands.Remove();
        break;
    case Verb::Plugins:
    case Verb::Debug:
    case Verb::Unpack:
    case Verb::Pack: break;
    }
    if (ui.Failed() || !HasOperation(record, c.verb, page)) return kExitFailure;
    return ItemsFailed(commands.LastOutcome(), c.verb) ? kExitFailure : kExitOk;
}

} // namespace

int RunCli(int argc, char **argv, std::FILE *out, std::FILE *log) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        Request rq = Parse(args);
        if (rq.help) {
            std::fputs(kUsage, out);
            return kExitOk;
        }
        if (rq.version) {
            std::fputs("vorlen-cli " VORLEN_VERSION "\n", out);
            return kExitOk;
        }
        return Run(rq, out, log);
    } catch (const UsageError &e) {
        std::fprintf(log, "vorlen-cli: %s\nTry 'vorlen-cli help' for more.\n", e.message.c_str());
        return kExitUsage;
    } catch (const std::exception &e) {
        std::fprintf(log, "vorlen-cli: error: %s\n", e.what());
        return kExitFailure;
    }
}

} // namespace vorlen
