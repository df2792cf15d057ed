/*
 * Declares the commands of vorlen-cli as constant objects and runs them. FindCommand picks one by
 * its word from the groups; its CheckOperands has to pass before Execute, which relies on the
 * operand counts settled there. Commands on one archive or datafile share one class and differ by
 * a verb and a page: they read name lists, load the plug-ins, open the file and only then turn
 * names, indices or wildcards into item indices. A mistake in what was asked for is thrown as
 * UsageError; a failure of the work becomes the exit status.
 */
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
#include "host_files.h"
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
        // The search is for the short option with a space behind it, as it stands in "(ENTRY | -i
        // INDEX)". An option without a short name is not looked for and is listed by its long
        // name.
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

// Makes a path absolute and removes "." and ".." by text alone, without following links on disk:
// with /home/u as the current folder, ../x/./a.forge becomes /home/x/a.forge. A path that is
// absolute already replaces the current folder and is only tidied. The answer depends on the
// current folder at the time of the call.
std::string FromStart(const std::string &path) {
    return platform::Utf8Path((fs::current_path() / platform::FsPath(path)).lexically_normal());
}

// A progress bar's escapes only where a terminal shows them, and never when asked to be quiet.
bool ShowsProgress(const Request &rq, std::FILE *log) { return !rq.quiet && platform::TerminalTakesEscapes(log); }

// Folds only a to z, to upper case. Other bytes, UTF-8 sequences among them, pass unchanged and so
// compare exactly, whatever the locale.
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A backslash alone does not make a name a pattern, though it quotes within one.
bool HasWildcards(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

// The end (one past its "]") of the bracket expression that opens at `at`, or npos when the
// "[" opens none and stands for itself.
size_t BracketEnd(std::string_view p, size_t at) {
    size_t i = at + 1;
    if (i < p.size() && (p[i] == '!' || p[i] == '^')) ++i;
    // A "]" in first place, after a negation too, is a member and does not close: "[]a]" ends
    // after its second "]", at 4.
    if (i < p.size() && p[i] == ']') ++i;
    for (; i < p.size(); ++i) {
        if (p[i] == '\\' && i + 1 < p.size())
            ++i;
        else if (p[i] == ']')
            return i + 1;
    }
    return std::string_view::npos;
}

// Whether `c` is in the bracket expression p[at, end), letters a-z in any case.
bool InBracket(std::string_view p, size_t at, size_t end, char c) {
    // The end must come from BracketEnd, so p[end - 1] is the closing "]" and at least one member
    // stands before it.
    size_t i = at + 1;
    const bool negated = p[i] == '!' || p[i] == '^';
    if (negated) ++i;
    const char folded = FoldCase(c);
    // Both cases of a letter are tried against the range, so [a-f] takes "C" and [A-F] takes "c";
    // a negated set refuses both cases alike.
    const char lower = folded >= 'A' && folded <= 'Z' ? static_cast<char>(folded - 'A' + 'a') : folded;
    bool found = false;
    for (bool first = true; i < end - 1; first = false) {
        if (p[i] == ']' && !first) break;
        if (p[i] == '\\' && i + 1 < end - 1) ++i;
        const char low = p[i++];
        char high = low;
        // A "-" makes a range only with a member after it. In "[a-c]" low is a and high is c; in
        // "[a-]" the closing bracket follows, so "-" is read as a member of its own on the next
        // pass.
        if (i + 1 < end - 1 && p[i] == '-' && p[i + 1] != ']') {
            i += 1;
            if (p[i] == '\\' && i + 1 < end - 1) ++i;
            high = p[i++];
        }
        // Compared as unsigned bytes, so those above 0x7F order after ASCII whatever the sign of
        // char. A range written backwards, such as [z-a], holds nothing.
        for (char x : {c, folded, lower})
            if (static_cast<unsigned char>(x) >= static_cast<unsigned char>(low) &&
                static_cast<unsigned char>(x) <= static_cast<unsigned char>(high))
                found = true;
    }
    return found != negated;
}

// The shell's wildcards over a whole name, as tar matches member names: "*" any run of
// characters ("/" too), "?" one character, "[...]" one of a set, "\\" quotes the next character.
// The game's platform ignores the case of names, so letters a-z match in either case.
bool MatchesWildcards(std::string_view p, std::string_view t) {
    // Needs no recursion, as it goes back only to the latest "*": whatever an earlier one could
    // take, the latest can take too. "*.data" on "a.b.data" first tries ".data" at "a", then at
    // ".b", then at "b", and succeeds when "*" has taken "a.b".
    size_t pi = 0, ti = 0;
    size_t starP = std::string_view::npos, starT = 0;
    auto charEnd = [&](size_t at) {
        // One character of UTF-8 text: its continuation bytes go with it.
        size_t end = at + 1;
        while (end < t.size() && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80)
            ++end;
        return end;
    };
    while (ti < t.size()) {
        if (pi < p.size()) {
            if (p[pi] == '*') {
                // The "*" takes nothing at first; starP and starT note where to resume if that
                // fails.
                starP = ++pi;
                starT = ti;
                continue;
            }
            if (p[pi] == '?') {
                ++pi;
                ti = charEnd(ti);
                continue;
            }
            const size_t bracket = p[pi] == '[' ? BracketEnd(p, pi) : std::string_view::npos;
            if (bracket != std::string_view::npos) {
                if (InBracket(p, pi, bracket, t[ti])) {
                    pi = bracket;
                    ti = charEnd(ti);
                    continue;
                }
            } else {
                // A backslash at the very end has nothing to quote and stands for itself.
                const size_t at = p[pi] == '\\' && pi + 1 < p.size() ? pi + 1 : pi;
                if (FoldCase(p[at]) == FoldCase(t[ti])) {
                    pi = at + 1;
                    ++ti;
                    continue;
                }
            }
        }
        // Reached on a mismatch, or with the pattern used up and text left. Without a "*" before
        // it the match has failed; otherwise the latest "*" takes one more character and the rest
        // is tried again. starT moves on at each step back, which bounds the loop.
        if (starP == std::string_view::npos) return false;
        pi = starP;
        ti = charEnd(starT);
        starT = ti;
    }
    // The text is used up, so only "*" may be left in the pattern, each taking nothing.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

// The names of -T's files, one a line (LF or CRLF; empty lines skipped), read before any
// plug-in is loaded; a file that cannot be read is a usage error, as tar has it.
std::vector<std::string> NamesFromFiles(const Request &rq) {
    // More than this is no list of names; it bounds what the command holds in memory.
    constexpr uint64_t kLimit = 16u << 20;
    std::vector<std::string> names;
    for (const std::string &given : rq.namesFrom) {
        std::string text;
        auto fail = [&](const std::string &why) { return UsageError{given + ": " + why}; };
        if (given == "-") {
            char chunk[65536];
            size_t got = 0;
            while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
                text.append(chunk, got);
                // Tested after each chunk, so a stream of unknown length can exceed the limit by
                // at most one chunk before it is refused. The limit is for each source, not for
                // the sum of them.
                if (text.size() > kLimit) throw fail("more than 16 MiB of names.");
            }
            if (std::ferror(stdin)) throw fail("Cannot read standard input.");
        } else {
            try {
                PlainInput in(FromStart(given));
                if (in.Size() > kLimit) throw fail("more than 16 MiB of names.");
                text.resize(static_cast<size_t>(in.Size()));
                // Cuts the text to what was really read, should the file have become shorter since
                // its size was taken.
                text.resize(in.Read(text.data(), text.size()));
            } catch (const HostFailure &e) {
                throw fail(e.what());
            }
        }
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a line feed still counts. One carriage return is dropped before
            // the test for an empty line, so a blank CRLF line is skipped too.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) names.push_back(std::move(line));
            start = end + 1;
        }
    }
    return names;
}

// The command-line names of the opened file's items, each to the indices of the items it
// names, in list order; built once per command. An item's names are its text and the name the
// plug-in gives it (its handle's field), as the plug-in's bytes, as displayed and as written to the
// terminal.
class ItemNames {
public:
    // An item the plug-in gives no name of its own, because the list of names is shorter or the
    // name equals the text, is entered under its text alone; an empty plug-in name adds nothing.
    // Text and name both lead to the same index.
    ItemNames(CommandSession &session) {
        const LineList &items = session.Items();
        const std::vector<std::string> names = session.ItemNames();
        for (size_t i = 0; i < items.Size(); ++i) {
            const int index = static_cast<int>(i);
            const std::string text(items.Text(i));
            AddWithDisplayForm(text, index);
            const std::string &name = i < names.size() ? names[i] : text;
            if (!name.empty() && name != text) AddWithDisplayForm(name, index);
        }
    }

    // The items named `name`, none when no item has that name.
    std::vector<int> Named(const std::string &name) const {
        auto it = indices_.find(name);
        return it == indices_.end() ? std::vector<int>() : it->second;
    }
    // The items one of whose names `pattern` matches as shell wildcards, in no order.
    std::vector<int> Matching(const std::string &pattern) const {
        // An item turns up more than once when several of its names match, so callers have to cope
        // with repeated indices; Selection marks them in a table of flags.
        std::vector<int> found;
        for (const auto &[name, list] : indices_)
            if (MatchesWildcards(pattern, name)) found.insert(found.end(), list.begin(), list.end());
        return found;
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
        // An item's names are added one after another, so a repeated index can only be the last in
        // its list. The test keeps each list ascending and free of duplicates, and FocusedIndex
        // relies on that to tell one item with two equal forms from two items with one name.
        std::vector<int> &list = indices_[std::move(name)];
        if (list.empty() || list.back() != index) list.push_back(index);
    }

    std::unordered_map<std::string, std::vector<int>> indices_;
};

const char *ItemWord(int page) { return page == kArchives ? "entry" : "resource"; }

void CheckIndex(const CommandSession &session, int index) {
    const int count = static_cast<int>(session.Items().Size());
    if (index < count) return;
    // For three items and index 3 the message reads: index 3 is outside the list (valid: 0 to 2).
    // An empty list has no valid range to name and says so.
    std::string range = count == 0 ? "the list is empty" : "valid: 0 to " + std::to_string(count - 1);
    throw UsageError{"index " + std::to_string(index) + " is outside the list (" + range + ")"};
}

// The one item that info, replace and remove act on.
int FocusedIndex(CommandSession &session, const Request &rq) {
    // An index given with -i wins and the table of names is not built. Otherwise CheckOperands has
    // made sure of a second operand, the entry's name; the first is the file.
    if (!rq.indices.empty()) {
        CheckIndex(session, rq.indices[0]);
        return rq.indices[0];
    }
    const std::string &name = rq.operands.at(1);
    std::vector<int> found = ItemNames(session).Named(name);
    const char *word = ItemWord(session.Page());
    if (found.empty()) throw UsageError{std::string("no ") + word + " named '" + name + "'"};
    // Items may share a name, so the choice is handed back with the indices rather than made here:
    // acting on the first could replace or remove the wrong one.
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
// A name that is no item's own but holds wildcards selects every item it matches.
std::vector<int> Selection(CommandSession &session, const Request &rq, const std::vector<std::string> &listed) {
    std::vector<std::string> names(rq.operands.begin() + 1, rq.operands.end());
    names.insert(names.end(), listed.begin(), listed.end());
    const size_t count = session.Items().Size();
    // Names from a file select only what they name, even none.
    std::vector<bool> chosen(count, names.empty() && rq.indices.empty() && rq.patterns.empty() && rq.namesFrom.empty());
    for (int index : rq.indices) {
        CheckIndex(session, index);
        chosen[static_cast<size_t>(index)] = true;
    }
    std::optional<ItemNames> itemNames;
    if (!names.empty()) itemNames.emplace(session);
    // The exact name comes first, so an item called "a[1].data" can be chosen by its own name.
    // Only without such an item is the text tried as a pattern, and a name that selects nothing
    // ends the command instead of being passed over.
    for (const std::string &name : names) {
        std::vector<int> found = itemNames->Named(name);
        if (found.empty() && HasWildcards(name)) {
            found = itemNames->Matching(name);
            if (found.empty())
                throw UsageError{std::string("no ") + ItemWord(session.Page()) + " matches '" + name + "'"};
        }
        if (found.empty()) throw UsageError{std::string("no ") + ItemWord(session.Page()) + " named '" + name + "'"};
        for (int i : found)
            chosen[static_cast<size_t>(i)] = true;
    }
    // Patterns that match nothing are no error here, unlike names.
    for (const std::string &pattern : rq.patterns)
        for (int i : session.Matching(pattern))
            chosen[static_cast<size_t>(i)] = true;
    // Going through the flags gives ascending order and takes an item once, however many names,
    // indices and patterns chose it.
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
                     {Opt::PluginDir, Opt::Quiet}) {}

    void CheckOperands(const Request &rq) const override {
        if (!rq.operands.empty()) throw Misused();
    }
    int Execute(const Request &rq, std::FILE *out, std::FILE *log) const override {
        SessionOptions options;
        options.quiet = rq.quiet;
        CommandSession session("vorlen-cli", log, options);
        session.ScanPlugins(PluginFolder(rq));
        const std::vector<std::string> lines = session.PluginLines();
        // Positions count from 1, unlike the item indices, which count from 0.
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
            // These verbs act on a single item, given by one -i or by an entry name, not by both.
            // The operand count follows from that: replace needs ARCHIVE ENTRY FILE, 1 + 1 + 1 =
            // 3, or with -i 1 + 0 + 1 = 2; info and remove need 2 or 1.
            if (selects && rq.indices.size() != 1) throw Misused();
            if (n != 1 + (rq.indices.empty() ? 1 : 0) + own) throw Misused();
            break;
        }
        }
    }

    int Execute(const Request &rq, std::FILE *out, std::FILE *log) const override {
        const std::vector<std::string> listed = NamesFromFiles(rq);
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
        options.showProgress = ShowsProgress(rq, log);
        options.quiet = rq.quiet;
        options.exactSizes = rq.bytes;
        CommandSession session("vorlen-cli", log, options);
        session.ScanPlugins(PluginFolder(rq));

        const std::string file = FromStart(rq.file());
        std::string replacement;
        if (verb_ == Verb::Replace) {
            // The replacement is the last operand with or without an entry name. It is checked
            // before the archive is opened, so a bad file is reported before that work.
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
            session.LogError("No plugins loaded!");
            return kExitFailure;
        }

        // A listing goes out while the plug-in reports it; nothing later reads the lines.
        const bool opened = session.Open(page_, file, verb_ == Verb::List ? out : nullptr, rq.file());
        if (!session.ListingWritten()) session.ShowError("The listing could not be written to stdout.");
        if (!opened || session.Failed()) return kExitFailure;

        using Operation = CommandSession::Operation;
        Operation operation = Operation::Information;
        switch (verb_) {
        case Verb::List: return kExitOk;
        case Verb::Info: session.Information(FocusedIndex(session, rq)); break;
        case Verb::Extract:
            operation = Operation::Extract;
            session.Extract(Selection(session, rq, listed));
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
        // Info is not judged by the items written. For the other verbs 3 written of 5 calls is a
        // failure, and under -q the message says: 2 of 5 items failed.
        const bool itemFailed = verb_ != Verb::Info && outcome.written < outcome.calls;
        // Quiet, the count line is not shown; a failure must still say so.
        if (itemFailed && rq.quiet)
            session.LogError("vorlen-cli: " + std::to_string(outcome.calls - outcome.written) + " of " +
                             std::to_string(outcome.calls) + (outcome.calls == 1 ? " item" : " items") + " failed.");
        return itemFailed ? kExitFailure : kExitOk;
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
        : CliCommand(word, "FILE", summary, {Opt::Quiet}), tool_(tool) {}

    void CheckOperands(const Request &rq) const override {
        if (rq.operands.size() != 1) throw Misused();
    }
    int Execute(const Request &rq, std::FILE *, std::FILE *log) const override {
        const std::string path = FromStart(rq.file());
        std::string dropped; // the latest line kept back by -q: the reason of a failure
        // Under -q only lines that start with "! " or "vorlen-cli: " get through, which is why the
        // messages made here carry that prefix. The lambda holds a reference to dropped, so it
        // must not be kept beyond this call.
        const LogLine lines = [log, quiet = rq.quiet, &dropped](const std::string &line) {
            if (quiet && !line.starts_with("! ") && !line.starts_with("vorlen-cli: ")) {
                dropped = line;
                return;
            }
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
                if (UncompressFile(path, lines)) break;
                // Uncompressing can fail without an exception, and then the last line logged gives
                // the reason. Unless quiet, that line is on the log already. Under -q it was held
                // back and is printed here without its "- " mark: "- bad data" for a.bin gives
                // "vorlen-cli: a.bin: bad data".
                if (rq.quiet)
                    lines("vorlen-cli: " + rq.file() + ": " +
                          (dropped.starts_with("- ") ? dropped.substr(2) : dropped));
                return kExitFailure;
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
        // unpack needs -C and one or more paths; pack needs exactly one path and exactly one of -C
        // and --into. Comparing the two has_value results for equality catches both given and
        // neither given.
        const size_t n = rq.operands.size();
        // pack writes into NEWGAME or into the game, one of them.
        if (pack_ ? rq.folder.has_value() == rq.into.has_value() : !rq.folder) throw Misused();
        if (n < 1 || (pack_ && n != 1)) throw Misused();
        if (pack_ && rq.force && !rq.into) throw UsageError{"--force goes with --into for pack"};
    }
    int Execute(const Request &rq, std::FILE *out, std::FILE *log) const override {
        SessionOptions options;
        options.quiet = rq.quiet;
        CommandSession session("vorlen-cli", log, options);
        session.ScanPlugins(PluginFolder(rq));
        const std::vector<DLL_record> plugins = session.Plugins();
        if (plugins.empty()) {
            session.LogError("No plugins loaded!");
            return kExitFailure;
        }
        // Paths are made absolute before they are handed on. jobs is 0 when no positive number was
        // given, and --force and the expanded switch go on under other names, as replaceEdited and
        // verbose.
        WholeRequest whole;
        if (rq.folder) whole.folder = FromStart(*rq.folder);
        if (rq.into) whole.into = FromStart(*rq.into);
        for (const std::string &p : rq.operands)
            whole.operands.push_back(FromStart(p));
        // More workers than cores only take memory and time to start.
        whole.jobs = rq.jobs > 0 ? std::min(rq.jobs, AllCores()) : 0;
        whole.png = rq.png;
        whole.gltf = rq.gltf;
        whole.showProgress = ShowsProgress(rq, log);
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

// The objects live for the whole run, and CommandGroups holds their addresses. A new command needs
// an object here and a place in a group; without the place FindCommand does not know its word.
const PluginsCommand kPlugins;
// Options stand in the order Synopsis prints them. The last argument picks the page, here the
// archives', and with it the word used in messages, entry or resource.
const FileCommand kList("list", "ARCHIVE", "list the entries, one line each: index, tab, entry text",
                        {Expanded, Bytes, AutoConvert, Dump, Directory, KeepOld, Plugin, PluginDir, Quiet}, Verb::List,
                        kArchives);
const FileCommand kInfo("info", "ARCHIVE (ENTRY | -i INDEX)", "log the plug-in's information on one entry",
                        {Index, Expanded, Plugin, PluginDir, Quiet}, Verb::Info, kArchives);
const FileCommand kExtract("extract", "ARCHIVE [NAME...]", "extract the selected entries, all when none is selected",
                           {Index, Match, FilesFrom, Expanded, Dump, Directory, KeepOld, Plugin, PluginDir, Quiet},
                           Verb::Extract, kArchives);
const FileCommand kReplace("replace", "ARCHIVE (ENTRY | -i INDEX) FILE",
                           "write a rebuilt archive with ENTRY replaced by FILE",
                           {Index, Expanded, KeepOld, Plugin, PluginDir, Quiet}, Verb::Replace, kArchives);
const FileCommand kRemove("remove", "ARCHIVE (ENTRY | -i INDEX)", "write a rebuilt archive without ENTRY",
                          {Index, Expanded, KeepOld, Plugin, PluginDir, Quiet}, Verb::Remove, kArchives);
const WholeCommand kUnpack("unpack", "-C OUT PATH...",
                           "extract every archive found in PATH (files or folders) into\n"
                           "OUT, mirroring PATH, and convert every datafile among the\n"
                           "entries beside it; a rerun finishes an interrupted one",
                           {Directory, Jobs, Png, Gltf, Force, Expanded, PluginDir, Quiet}, false);
const WholeCommand kPack("pack", "(-C NEWGAME | --into GAME) OUT",
                         "put the outputs of OUT that changed since the unpack back:\n"
                         "write each archive they came from, rebuilt, into NEWGAME,\n"
                         "or in place of the game's own, which are kept aside",
                         {Directory, Into, Jobs, DryRun, SkipUnpackable, Force, PluginDir, Quiet}, true);

// restore: the originals that pack --into kept aside put back.
class RestoreCommand : public CliCommand {
public:
    RestoreCommand()
        : CliCommand("restore", "GAME", "put back the game's archives that pack --into replaced", {Opt::Quiet}) {}
    void CheckOperands(const Request &rq) const override {
        if (rq.operands.size() != 1) throw Misused();
    }
    // Needs no plug-ins and so no session: only the game folder and the two streams are handed on.
    int Execute(const Request &rq, std::FILE *out, std::FILE *log) const override {
        return RunRestoreCommand(FromStart(rq.file()), out, log);
    }
};
const RestoreCommand kRestore;
// The datafile commands use the same verbs on the other page. They take AlwaysOpen as well, and
// listing and extracting also take Png and Gltf. Their summaries are empty; the group's heading
// refers back to the archive commands.
const FileCommand kDataList("data-list", "DATAFILE", "",
                            {Expanded, Bytes, AutoConvert, Dump, Png, Gltf, Directory, KeepOld, Plugin, AlwaysOpen,
                             PluginDir, Quiet},
                            Verb::List, kDatafiles);
const FileCommand kDataInfo("data-info", "DATAFILE (ENTRY | -i INDEX)", "",
                            {Index, Expanded, Plugin, AlwaysOpen, PluginDir, Quiet}, Verb::Info, kDatafiles);
const FileCommand kDataExtract("data-extract", "DATAFILE [NAME...]", "",
                               {Index, Match, FilesFrom, Expanded, Dump, Png, Gltf, Directory, KeepOld, Plugin,
                                AlwaysOpen, PluginDir, Quiet},
                               Verb::Extract, kDatafiles);
const FileCommand kDataReplace("data-replace", "DATAFILE (ENTRY | -i INDEX) FILE", "",
                               {Index, Expanded, KeepOld, Plugin, AlwaysOpen, PluginDir, Quiet}, Verb::Replace,
                               kDatafiles);
const FileCommand kDataRemove("data-remove", "DATAFILE (ENTRY | -i INDEX)", "",
                              {Index, Expanded, KeepOld, Plugin, AlwaysOpen, PluginDir, Quiet}, Verb::Remove,
                              kDatafiles);
const DebugCommand kCrc("crc", "log the Adler-32 checksum, byte sum and mean byte", DebugCommand::Crc);
const DebugCommand kCompress("compress", "write FILE.lzo: one LZO1X stream per 32 KiB chunk", DebugCommand::Compress);
const DebugCommand kUncompress("uncompress", "write FILE.unlzo from one LZO1X stream of at most 32 KiB",
                               DebugCommand::Uncompress);

class HelpCommand : public CliCommand {
public:
    HelpCommand() : CliCommand("help", "", "show this text", {}) {}
    // Operands are accepted and ignored, so help with further words still prints the whole text.
    void CheckOperands(const Request &) const override {}
    int Execute(const Request &, std::FILE *out, std::FILE *) const override {
        return std::fputs(UsageText().c_str(), out) < 0 ? kExitFailure : kExitOk;
    }
};
const HelpCommand kHelp;

} // namespace

// Built on the first call and then kept, so the reference stays valid for the rest of the run.
const std::vector<CommandGroup> &CommandGroups() {
    static const std::vector<CommandGroup> groups = {
        {"Archive commands", {&kList, &kInfo, &kExtract, &kReplace, &kRemove}},
        {"Whole-game commands", {&kUnpack, &kPack, &kRestore}},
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
