#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli_command.h"
#include "cli_main.h"
#include "cli_whole.h"
#include "command_session.h"
#include "commands.h"
#include "debug_tools.h"
#include "display_text.h"
#include "work_pool.h"

#include "platform/path_text.h"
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

std::string FromStart(const std::string &path) {
    return platform::Utf8Path((fs::current_path() / platform::FsPath(path)).lexically_normal());
}

bool LogIsTerminal(std::FILE *log) { return platform::IsTerminal(log); }

// The command-line names of the opened file's items, each to the indices of the items it
// names, in list order; built once per command. An item's names are its text and the name the
// host reads out of an expanded line, as the plug-in's bytes, as displayed and as written to the
// terminal.
class ItemNames {
public:
    ItemNames(const CommandSession &session) {
        const LineList &items = session.Items();
        for (size_t i = 0; i < items.Size(); ++i) {
            const int index = static_cast<int>(i);
            const std::string text(items.Text(i));
            AddWithDisplayForm(text, index);
            std::string suggestion = ReplaceSuggestion(session.Page(), text);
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

void CheckIndex(const CommandSession &session, int index) {
    const int count = static_cast<int>(session.Items().Size());
    if (index < count) return;
    std::string range = count == 0 ? "the list is empty" : "valid: 0 to " + std::to_string(count - 1);
    throw UsageError{"index " + std::to_string(index) + " is outside the list (" + range + ")"};
}

// The one item that info, replace and remove act on.
int FocusedIndex(const CommandSession &session, const Request &rq) {
    if (!rq.indices.empty()) {
        CheckIndex(session, rq.indices[0]);
        return rq.indices[0];
    }
    const std::string &name = rq.operands.at(1);
    std::vector<int> found = ItemNames(session).Named(name);
    const char *word = ItemWord(session.Page());
    if (found.empty()) throw UsageError{std::string("no ") + word + " named '" + name + "'"};
    if (found.size() > 1) {
        std::string list;
        for (int i : found)
            list += (list.empty() ? "" : ", ") + std::to_string(i);
        throw UsageError{std::string("more than one ") + word + " is named '" + name + "' (indices " + list +
                         "); choose one with -i"};
    }
    return found[0];
}

// The items extract acts on, in ascending order: those chosen by index, name or pattern, or all.
std::vector<int> Selection(const CommandSession &session, const Request &rq) {
    const std::vector<std::string> names(rq.operands.begin() + 1, rq.operands.end());
    const size_t count = session.Items().Size();
    std::vector<bool> chosen(count, names.empty() && rq.indices.empty() && rq.patterns.empty());
    for (int index : rq.indices) {
        CheckIndex(session, index);
        chosen[static_cast<size_t>(index)] = true;
    }
    std::optional<ItemNames> itemNames;
    if (!names.empty()) itemNames.emplace(session);
    for (const std::string &name : names) {
        std::vector<int> found = itemNames->Named(name);
        if (found.empty()) throw UsageError{std::string("no ") + ItemWord(session.Page()) + " named '" + name + "'"};
        for (int i : found)
            chosen[static_cast<size_t>(i)] = true;
    }
    for (const std::string &pattern : rq.patterns)
        for (int i : session.Matching(pattern))
            chosen[static_cast<size_t>(i)] = true;
    std::vector<int> selection;
    for (size_t i = 0; i < count; ++i)
        if (chosen[i]) selection.push_back(static_cast<int>(i));
    return selection;
}

std::optional<std::string> PluginFolder(const Request &rq) {
    if (!rq.pluginDir) return std::nullopt;
    return FromStart(*rq.pluginDir);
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
        CommandSession session("vorlen-cli", log, {});
        session.ScanPlugins(PluginFolder(rq));
        const std::vector<std::string> lines = session.PluginLines();
        for (size_t i = 0; i < lines.size(); ++i)
            std::fprintf(out, "%zu\t%s\n", i + 1, TerminalText(lines[i]).c_str());
        return session.Failed() ? kExitFailure : kExitOk;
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
        SessionOptions options;
        options.expanded = rq.expanded;
        options.dump = rq.dump;
        options.png = rq.png;
        options.gltf = rq.gltf;
        options.alwaysOpen = rq.alwaysOpen;
        options.autoConvert = rq.autoConvert;
        options.keepOld = rq.keepOld;
        options.plugin = rq.plugin;
        if (rq.folder) options.outputFolder = FromStart(*rq.folder);
        options.showProgress = LogIsTerminal(log);
        CommandSession session("vorlen-cli", log, options);
        session.ScanPlugins(PluginFolder(rq));

        const std::string file = FromStart(rq.file());
        std::string replacement;
        if (verb_ == Verb::Replace) {
            replacement = FromStart(rq.operands.back());
            try {
                CheckPlainFile(replacement);
            } catch (const HostFailure &e) {
                session.ShowError(e.what());
                return kExitFailure;
            }
        }
        if (!session.CheckOutputFolder()) return kExitFailure;
        // The window's open button refuses to run without plug-ins; opening leaves that check to it.
        if (session.PluginCount() < 1) {
            session.Log("No plugins loaded!");
            return kExitFailure;
        }

        // A listing goes out while the plug-in reports it; nothing later reads the lines.
        const bool opened = session.Open(page_, file, verb_ == Verb::List ? out : nullptr);
        if (!session.ListingWritten()) session.ShowError("The listing could not be written to stdout.");
        if (!opened || session.Failed()) return kExitFailure;

        using Operation = CommandSession::Operation;
        Operation operation = Operation::Information;
        switch (verb_) {
        case Verb::List: return kExitOk;
        case Verb::Info: session.Information(FocusedIndex(session, rq)); break;
        case Verb::Extract:
            operation = Operation::Extract;
            session.Extract(Selection(session, rq));
            break;
        case Verb::Replace:
            operation = Operation::Replace;
            session.Replace(FocusedIndex(session, rq), replacement);
            break;
        case Verb::Remove:
            operation = Operation::Remove;
            session.Remove(FocusedIndex(session, rq));
            break;
        }
        if (session.Failed() || !session.Offers(operation)) return kExitFailure;
        // Every item the command was asked for must come back true: the plug-in returns true for
        // the datafile items that write nothing by design, and false whenever one gave nothing.
        const CommandOutcome &outcome = session.Outcome();
        return verb_ != Verb::Info && outcome.written < outcome.calls ? kExitFailure : kExitOk;
    }

private:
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
        CommandSession session("vorlen-cli", log, {});
        session.ScanPlugins(PluginFolder(rq));
        const std::vector<DLL_record> plugins = session.Plugins();
        if (plugins.empty()) {
            session.Log("No plugins loaded!");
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
        whole.replaceEdited = rq.force;
        whole.verbose = rq.expanded;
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
                           {Directory, Jobs, Png, Gltf, Force, Expanded, PluginDir}, false);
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
