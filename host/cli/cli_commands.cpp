#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli_command.h"
#include "cli_main.h"
#include "cli_ui.h"
#include "cli_whole.h"
#include "commands.h"
#include "debug_tools.h"
#include "display_text.h"
#include "work_pool.h"

#include "platform/process.h"

namespace vorlen {

bool CliCommand::Takes(Opt option) const {
    for (Opt o : options_)
        if (o == option) return true;
    return false;
}

std::string CliCommand::Synopsis() const {
    std::string text = std::string(word_) + (*operands_ ? " " : "") + operands_;
    for (Opt o : options_) {
        const OptionWord &w = WordOf(o);
        // An option the operands show already (-C OUT, -i INDEX) is not repeated.
        if (w.shortName &&
            std::string_view(operands_).find(std::string("-") + w.shortName + " ") != std::string_view::npos)
            continue;
        text += " [";
        text += w.shortName ? std::string("-") + w.shortName : std::string("--") + w.longName;
        if (w.value) text += std::string(" ") + w.value;
        text += "]";
    }
    return text;
}

UsageError CliCommand::Misused() const { return UsageError{"usage: vorlen-cli " + Synopsis()}; }

namespace {

namespace fs = std::filesystem;

std::string FromStart(const std::string &path) { return (fs::current_path() / path).lexically_normal().string(); }

bool LogIsTerminal(std::FILE *log) { return isatty(fileno(log)) != 0; }

// The command-line names of a page's items, each to the indices of the items it names, in list
// order; built once per command. An item's names are its text and the name the host reads out
// of an expanded line, as the plug-in's bytes, as displayed and as written to the terminal.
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

void ScanPlugins(Commands &commands, const Request &rq) {
    if (rq.pluginDir)
        commands.ScanPlugins(FromStart(*rq.pluginDir));
    else
        commands.ScanPlugins();
}

class PluginsCommand : public CliCommand {
public:
    PluginsCommand()
        : CliCommand("plugins", "", "list the loaded plug-ins: selector position, tab, selector text",
                     {Opt::PluginDir}) {}

    void CheckOperands(const Request &rq) const override {
        if (!rq.operands.empty()) throw Misused();
    }
    int Execute(const Request &rq, std::FILE *out, std::FILE *log) const override {
        CliUi ui(log);
        Commands commands(ui);
        ScanPlugins(commands, rq);
        const auto &items = ui.SelectorItems();
        for (size_t i = 1; i < items.size(); ++i)
            std::fprintf(out, "%zu\t%s\n", i, TerminalText(items[i]).c_str());
        return ui.Failed() ? kExitFailure : kExitOk;
    }
};

enum class Verb { List, Info, Extract, Replace, Remove };

// The commands on one archive or datafile: they open it as the window's page does and act on
// its items.
class FileCommand : public CliCommand {
public:
    FileCommand(const char *word, const char *operands, const char *summary, std::vector<Opt> options, Verb verb,
                int page)
        : CliCommand(word, operands, summary, std::move(options)), verb_(verb), page_(page) {}

    void CheckOperands(const Request &rq) const override {
        const bool selects = !rq.indices.empty() || !rq.patterns.empty();
        const size_t n = rq.operands.size();
        switch (verb_) {
        case Verb::List:
            if (n != 1) throw Misused();
            break;
        case Verb::Extract:
            if (n < 1) throw Misused();
            break;
        case Verb::Info:
        case Verb::Remove:
        case Verb::Replace: {
            const size_t own = verb_ == Verb::Replace ? 1 : 0;
            if (selects && rq.indices.size() != 1) throw Misused();
            if (n != 1 + (rq.indices.empty() ? 1 : 0) + own) throw Misused();
            break;
        }
        }
    }

    int Execute(const Request &rq, std::FILE *out, std::FILE *log) const override {
        fs::path start = fs::current_path();
        CliUi ui(log);
        ui.SetShowProgress(LogIsTerminal(log));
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
        ScanPlugins(commands, rq);

        const int page = page_;
        std::string file = FromStart(rq.file());
        std::string replacement;
        if (verb_ == Verb::Replace) {
            replacement = FromStart(rq.operands.back());
            try {
                CheckPlainFile(replacement);
            } catch (const HostFailure &e) {
                ui.ShowError(e.what());
                return kExitFailure;
            }
        }
        if (rq.folder) {
            std::error_code ec;
            fs::current_path(FromStart(*rq.folder), ec);
            if (ec) {
                ui.ShowError("Cannot enter folder \"" + (start / *rq.folder).lexically_normal().string() + "\". " +
                             ec.message());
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
        if (verb_ == Verb::List) ui.StreamList(page, out);
        commands.OpenFile(page, file);
        if (verb_ == Verb::List && !ui.EndStream()) ui.ShowError("The listing could not be written to stdout.");
        if (ui.Failed() || ui.TabImage(page) < 0 || commands.LoadFailed()) return kExitFailure;
        DLL_record record;
        commands.Registry().CurrentPlugin(record);
        if (!(page == kArchives ? record.opLoad : record.opDataLoad)) return kExitFailure;

        switch (verb_) {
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
        }
        if (ui.Failed() || !HasOperation(record)) return kExitFailure;
        // Every item the command was asked for must come back true: the plug-in returns true for
        // the datafile items that write nothing by design, and false whenever one gave nothing.
        const CommandOutcome &outcome = commands.LastOutcome();
        const bool counted = verb_ == Verb::Extract || verb_ == Verb::Replace || verb_ == Verb::Remove;
        return counted && outcome.written < outcome.calls ? kExitFailure : kExitOk;
    }

private:
    bool HasOperation(const DLL_record &r) const {
        const bool archive = page_ == kArchives;
        switch (verb_) {
        case Verb::Info: return archive ? r.opFileInfo : r.opDataFileInfo;
        case Verb::Extract: return archive ? r.opExtract : r.opDataExtract;
        case Verb::Replace: return archive ? r.opReplace : r.opDataReplace;
        case Verb::Remove: return archive ? r.opRemove : r.opDataRemove;
        case Verb::List: return true;
        }
        return true;
    }

    Verb verb_;
    int page_;
};

// The debug tools, on any file, without plug-ins.
class DebugCommand : public CliCommand {
public:
    enum Tool { Crc, Compress, Uncompress };
    DebugCommand(const char *word, const char *summary, Tool tool)
        : CliCommand(word, "FILE", summary, {}), tool_(tool) {}

    void CheckOperands(const Request &rq) const override {
        if (rq.operands.size() != 1) throw Misused();
    }
    int Execute(const Request &rq, std::FILE *, std::FILE *log) const override {
        const std::string path = FromStart(rq.file());
        const LogLine lines = [log](const std::string &line) {
            std::fprintf(log, "%s\n", TerminalText(line).c_str());
            std::fflush(log);
        };
        // The file size signal must fail a write, not end the program, as in the window.
        platform::IgnoreFileSizeSignal();
        try {
            switch (tool_) {
            case Crc: CrcFile(path, lines); break;
            case Compress: CompressFile(path, lines); break;
            case Uncompress:
                if (!UncompressFile(path, lines)) return kExitFailure;
                break;
            }
        } catch (const std::exception &e) {
            lines(std::string("vorlen-cli: error: ") + e.what());
            return kExitFailure;
        }
        return kExitOk;
    }

private:
    Tool tool_;
};

// unpack and pack: the whole-game commands, on every archive below their paths.
class WholeCommand : public CliCommand {
public:
    WholeCommand(const char *word, const char *operands, const char *summary, std::vector<Opt> options, bool pack)
        : CliCommand(word, operands, summary, std::move(options)), pack_(pack) {}

    void CheckOperands(const Request &rq) const override {
        const size_t n = rq.operands.size();
        if (!rq.folder || n < 1 || (pack_ && n != 1)) throw Misused();
    }
    int Execute(const Request &rq, std::FILE *out, std::FILE *log) const override {
        CliUi ui(log);
        Commands commands(ui);
        ScanPlugins(commands, rq);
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
        whole.folder = FromStart(*rq.folder);
        for (const std::string &p : rq.operands)
            whole.operands.push_back(FromStart(p));
        // More workers than cores only take memory and time to start.
        whole.jobs = rq.jobs > 0 ? std::min(rq.jobs, AllCores()) : 0;
        whole.png = rq.png;
        whole.gltf = rq.gltf;
        whole.showProgress = LogIsTerminal(log);
        whole.dryRun = rq.dryRun;
        whole.skipUnpackable = rq.skipUnpackable;
        return pack_ ? RunPackCommand(plugins, whole, out, log) : RunUnpackCommand(plugins, whole, out, log);
    }

private:
    bool pack_;
};

using enum Opt;

const PluginsCommand kPlugins;
const FileCommand kList("list", "ARCHIVE", "list the entries, one line each: index, tab, entry text",
                        {Expanded, AutoConvert, Dump, Directory, KeepOld, Plugin, PluginDir}, Verb::List, kArchives);
const FileCommand kInfo("info", "ARCHIVE (ENTRY | -i INDEX)", "log the plug-in's information on one entry",
                        {Index, Expanded, Plugin, PluginDir}, Verb::Info, kArchives);
const FileCommand kExtract("extract", "ARCHIVE [NAME...]", "extract the selected entries, all when none is selected",
                           {Index, Match, Expanded, Dump, Directory, KeepOld, Plugin, PluginDir}, Verb::Extract,
                           kArchives);
const FileCommand kReplace("replace", "ARCHIVE (ENTRY | -i INDEX) FILE",
                           "write a rebuilt archive with ENTRY replaced by FILE",
                           {Index, Expanded, KeepOld, Plugin, PluginDir}, Verb::Replace, kArchives);
const FileCommand kRemove("remove", "ARCHIVE (ENTRY | -i INDEX)", "write a rebuilt archive without ENTRY",
                          {Index, Expanded, KeepOld, Plugin, PluginDir}, Verb::Remove, kArchives);
const WholeCommand kUnpack("unpack", "-C OUT PATH...",
                           "extract every archive found in PATH (files or folders) into\n"
                           "OUT, mirroring PATH, and convert every datafile among the\n"
                           "entries beside it; a rerun finishes an interrupted one",
                           {Directory, Jobs, Png, Gltf, PluginDir}, false);
const WholeCommand kPack("pack", "-C NEWGAME OUT",
                         "put the outputs of OUT that changed since the unpack back:\n"
                         "write each archive they came from, rebuilt, into NEWGAME",
                         {Directory, Jobs, DryRun, SkipUnpackable, PluginDir}, true);
const FileCommand kDataList("data-list", "DATAFILE", "",
                            {Expanded, AutoConvert, Dump, Png, Gltf, Directory, KeepOld, Plugin, AlwaysOpen, PluginDir},
                            Verb::List, kDatafiles);
const FileCommand kDataInfo("data-info", "DATAFILE (ENTRY | -i INDEX)", "",
                            {Index, Expanded, Plugin, AlwaysOpen, PluginDir}, Verb::Info, kDatafiles);
const FileCommand kDataExtract("data-extract", "DATAFILE [NAME...]", "",
                               {Index, Match, Expanded, Dump, Png, Gltf, Directory, KeepOld, Plugin, AlwaysOpen,
                                PluginDir},
                               Verb::Extract, kDatafiles);
const FileCommand kDataReplace("data-replace", "DATAFILE (ENTRY | -i INDEX) FILE", "",
                               {Index, Expanded, KeepOld, Plugin, AlwaysOpen, PluginDir}, Verb::Replace, kDatafiles);
const FileCommand kDataRemove("data-remove", "DATAFILE (ENTRY | -i INDEX)", "",
                              {Index, Expanded, KeepOld, Plugin, AlwaysOpen, PluginDir}, Verb::Remove, kDatafiles);
const DebugCommand kCrc("crc", "log the Adler-32 checksum, byte sum and mean byte", DebugCommand::Crc);
const DebugCommand kCompress("compress", "write FILE.lzo: one LZO1X stream per 32 KiB chunk", DebugCommand::Compress);
const DebugCommand kUncompress("uncompress", "write FILE.unlzo from one LZO1X stream of at most 32 KiB",
                               DebugCommand::Uncompress);

class HelpCommand : public CliCommand {
public:
    HelpCommand() : CliCommand("help", "", "show this text", {}) {}
    void CheckOperands(const Request &) const override {}
    int Execute(const Request &, std::FILE *out, std::FILE *) const override {
        return std::fputs(UsageText().c_str(), out) < 0 ? kExitFailure : kExitOk;
    }
};
const HelpCommand kHelp;

} // namespace

const std::vector<CommandGroup> &CommandGroups() {
    static const std::vector<CommandGroup> groups = {
        {"Archive commands", {&kList, &kInfo, &kExtract, &kReplace, &kRemove}},
        {"Whole-game commands", {&kUnpack, &kPack}},
        {"Datafile commands, the same for the resources of a datafile",
         {&kDataList, &kDataInfo, &kDataExtract, &kDataReplace, &kDataRemove}},
        {"Debug tools, on any file, without plug-ins", {&kCrc, &kCompress, &kUncompress}},
        {"Other commands", {&kPlugins, &kHelp}},
    };
    return groups;
}

const CliCommand *FindCommand(const std::string &word) {
    for (const CommandGroup &group : CommandGroups())
        for (const CliCommand *command : group.commands)
            if (word == command->Word()) return command;
    return nullptr;
}

} // namespace vorlen
