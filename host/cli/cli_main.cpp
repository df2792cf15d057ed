/*
 * Turns an argument list into one run of a command and an exit status. Scan splits the words into
 * options and positionals, the first positional picks the command, and ApplyOption copies the
 * options that command takes into a Request, which is checked and then executed. The option table
 * drives both the parsing and the help text, so a new row reaches the two together, though it
 * still needs a case in ApplyOption. Wrong usage is thrown as UsageError from whatever depth finds
 * it and becomes a message and a status in RunCli.
 */
#include "cli_main.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli_command.h"
#include "settings.h"

namespace vorlen {

// Built on the first call and kept until the program ends, so Scan can hand out pointers to its
// rows. A null value name marks a flag, a 0 short name means there is only the long form, and a
// newline in the help text starts a new indented line in the listing.
const std::vector<OptionWord> &OptionWords() {
    static const std::vector<OptionWord> words = {
        {Opt::Index, 'i', "index", "N[,N...]", "select items by list index (from 0, as list shows them)"},
        {Opt::Match, 'm', "match", "PATTERN",
         "select the items whose text contains PATTERN, letters\n"
         "in any case; \"*\" selects all; no wildcards\n"
         "(-i, -m, -T and NAMEs may be repeated and combined)"},
        {Opt::FilesFrom, 'T', "files-from", "FILE",
         "select the items named in FILE, one NAME or pattern a line\n"
         "(\"-\": standard input)"},
        {Opt::Expanded, 'v', "expanded", nullptr,
         "ask the plug-in for expanded item lines (sizes, ids, types);\n"
         "unpack: name each file skipped"},
        {Opt::Bytes, 0, "bytes", nullptr, "expanded lines with exact sizes in bytes (implies -v)"},
        {Opt::Dump, 'd', "dump", nullptr, "dump mode: raw copies instead of conversions"},
        {Opt::Png, 0, "png", nullptr, "write every texture also as NAME.png"},
        {Opt::Gltf, 0, "gltf", nullptr, "write every mesh also as NAME.glb (binary glTF)"},
        {Opt::Directory, 'C', "directory", "DIR", "write output files into DIR instead of the working folder"},
        {Opt::Into, 0, "into", "GAME",
         "pack: install the rebuilt archives into GAME itself, its\n"
         "originals kept in GAME/.vorlen-backup for restore"},
        {Opt::KeepOld, 'k', "keep-old-files", nullptr,
         "leave every existing file as it is; its item counts as not\n"
         "written (exit status 1); without -k existing files are replaced"},
        {Opt::Jobs, 'j', "jobs", "N", "worker threads (default: all cores; more count as all cores)"},
        {Opt::DryRun, 0, "dry-run", nullptr, "only list what would be rebuilt"},
        {Opt::SkipUnpackable, 0, "skip-unpackable", nullptr, "exit 0 even when changed outputs cannot go back"},
        {Opt::Force, 0, "force", nullptr,
         "unpack: make again the outputs edited since an earlier run;\n"
         "pack --into: install also over archives changed since the unpack"},
        {Opt::Plugin, 'p', "plugin", "N", "force the plug-in at selector position N (0: detect as usual)"},
        {Opt::AlwaysOpen, 'a', "always-open", nullptr, "do not check datafiles, always open them"},
        {Opt::AutoConvert, 0, "autoconvert", nullptr, "extract a lone item right after opening the file"},
        {Opt::PluginDir, 0, "plugin-dir", "DIR", "load the plug-ins from DIR only"},
        {Opt::Quiet, 'q', "quiet", nullptr, "log nothing but errors (\"! \" lines and vorlen-cli's own)"},
    };
    return words;
}

// A linear search by id. An id without a row yields the first entry, so the returned reference is
// valid in either case.
const OptionWord &WordOf(Opt id) {
    for (const OptionWord &w : OptionWords())
        if (w.id == id) return w;
    return OptionWords().front();
}

namespace {

// VORLEN_PLUGIN_RELDIR is joined to its neighbours at compile time, so it has to be a string
// literal.
const char kIntro[] = "usage: vorlen-cli [OPTIONS] COMMAND [ARGS]\n"
                      "\n"
                      "Plug-ins are loaded from the folder \"plugins\" beside vorlen-cli; when there is none,\n"
                      "from the installation's plug-in folder, " VORLEN_PLUGIN_RELDIR " from the folder of\n"
                      "vorlen-cli; then from the user's own plug-in folder when it exists: vorlen/plugins in\n"
                      "$XDG_DATA_HOME (by default ~/.local/share), Kestrane/Vorlen/plugins in %APPDATA% on\n"
                      "Windows. Never from the working folder. The log names each folder it scanned.\n"
                      "\n";

const char kAfterCommands[] =
    "\n"
    "ENTRY is an item's name as listed without -v; give -i INDEX in its place to choose by index.\n"
    "A NAME that is no item's name but holds *, ? or [...] selects every item it matches as a\n"
    "shell pattern (letters a-z in any case; a backslash quotes the next character).\n"
    "Options go before or after the command word; each command takes those listed under it.\n"
    "\n"
    "Options:\n";

// Help, version and "--" have no row in OptionWords because Scan handles them itself. Their lines
// are therefore written by hand, padded to the same column 24 that UsageText uses for the table.
const char kEnd[] = "  -h, --help            show this text\n"
                    "      --version         print the version and exit\n"
                    "      --                end of options\n"
                    "\n"
                    "Log lines go to stderr, listings to stdout; a progress bar shows on a terminal\n"
                    "(not with TERM=dumb or -q).\n"
                    "Relative paths are taken from the folder vorlen-cli was started in, also with -C.\n"
                    "\n"
                    "Exit status:\n"
                    "  0  the command ran and the plug-in reported every selected item done (datafile\n"
                    "     items that give no file by design count as done)\n"
                    "  1  it could not run: no plug-in recognised the file or has the operation, the\n"
                    "     plug-in could not load the file, or an unexpected failure (a file that\n"
                    "     cannot be opened or created); or an item failed: the plug-in's result for a\n"
                    "     selected item of extract, replace or remove (or a data- version) was false\n"
                    "  2  usage error: bad option or arguments, an option the command does not take,\n"
                    "     a name or pattern that matches no entry, index outside the list, a -T FILE\n"
                    "     that cannot be read\n";

// `text`'s lines, the first after `head` padded to `column`, the others indented to it.
void AppendColumns(std::string &out, const std::string &head, size_t column, std::string_view text) {
    out += head;
    // The strict comparison leaves at least one space between head and text: "  -T, --files-from
    // FILE" is 23 characters, so at column 24 it gets one. A head of 24 or more stays alone on its
    // line and the text begins on the next.
    if (head.size() < column)
        out.append(column - head.size(), ' ');
    else
        out.append("\n").append(column, ' ');
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        // The last piece has no newline of its own, so one is added after each piece and the
        // output ends with a complete line.
        out += text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out += '\n';
        if (end == std::string_view::npos) break;
        out.append(column, ' ');
        start = end + 1;
    }
}

// Prefers the short form, so the lists under the commands read like "-i -m --png".
std::string ShownName(const OptionWord &w) {
    return w.shortName ? std::string("-") + w.shortName : std::string("--") + w.longName;
}

// Both unreadable text and a negative number end as a UsageError, with `what` naming the value in
// the message. Callers can rely on a result of 0 or more.
int ParseNumber(const std::string &what, const std::string &text) {
    int32_t value = 0;
    if (!ParseInt32(text, value) || value < 0) throw UsageError{"invalid " + what + " '" + text + "'"};
    return value;
}

// Called once for each option in the order given. Indices, patterns and name files pile up over
// repeats, while for single values the last one wins: "-j 2 -j 4" leaves 4.
void ApplyOption(Request &rq, Opt id, const std::string &value) {
    switch (id) {
    case Opt::Index: {
        size_t start = 0;
        while (true) {
            const size_t comma = value.find(',', start);
            // For "2,5" the first comma is at 1, giving "2", and the search goes on from 2. With
            // no further comma the count is huge and substr cuts it at the end, giving "5". After
            // a trailing comma start equals the size, which substr still accepts, so ParseNumber
            // gets an empty piece.
            rq.indices.push_back(ParseNumber("index", value.substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        break;
    }
    case Opt::Match: rq.patterns.push_back(value); break;
    case Opt::Expanded: rq.expanded = true; break;
    case Opt::Dump: rq.dump = true; break;
    case Opt::Png: rq.png = true; break;
    case Opt::Gltf: rq.gltf = true; break;
    case Opt::Directory:
        if (value.empty()) throw UsageError{"empty folder for -C"};
        rq.folder = value;
        break;
    case Opt::Into:
        if (value.empty()) throw UsageError{"empty folder for --into"};
        rq.into = value;
        break;
    case Opt::KeepOld: rq.keepOld = true; break;
    case Opt::Jobs:
        rq.jobs = ParseNumber("number of jobs", value);
        // ParseNumber lets 0 through, which is fine for an index or a plug-in position but not for
        // a number of threads.
        if (rq.jobs < 1) throw UsageError{"invalid number of jobs '" + value + "'"};
        break;
    case Opt::DryRun: rq.dryRun = true; break;
    case Opt::SkipUnpackable: rq.skipUnpackable = true; break;
    case Opt::Force: rq.force = true; break;
    case Opt::Plugin: rq.plugin = ParseNumber("plug-in position", value); break;
    case Opt::AlwaysOpen: rq.alwaysOpen = true; break;
    case Opt::AutoConvert: rq.autoConvert = true; break;
    case Opt::PluginDir:
        if (value.empty()) throw UsageError{"empty folder for --plugin-dir"};
        rq.pluginDir = value;
        break;
    case Opt::Quiet: rq.quiet = true; break;
    case Opt::FilesFrom:
        if (value.empty()) throw UsageError{"empty file name for -T"};
        rq.namesFrom.push_back(value);
        break;
    case Opt::Bytes:
        rq.bytes = true;
        // Exact sizes are a form of the expanded lines, so this sets both. No case clears a flag,
        // hence the order of -v and --bytes does not matter.
        rq.expanded = true;
        break;
    }
}

// One option as given: which, its value, and how the user wrote it (for messages).
struct GivenOption {
    // Points into the static table and is never null, since Scan throws on an unknown option
    // before it stores anything.
    const OptionWord *word;
    std::string value;
    std::string shown;
};

struct CommandLine {
    // Help and version stay out of the options list, so they are not tested against what a command
    // takes and work without a command.
    bool help = false;
    bool version = false;
    std::vector<GivenOption> options;
    std::vector<std::string> positional;
};

// Splits the arguments into options and the rest; options may stand anywhere before "--".
CommandLine Scan(const std::vector<std::string> &args) {
    // Checks only that options exist and have or lack a value as the table says. Whether the value
    // makes sense, and whether the command takes the option, is settled later in RunCli.
    CommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" and an empty argument are too short to be options and count as positionals.
        // After "--" everything does, even a second "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Moves the outer loop's index on, so the argument used as a value is not scanned again.
        // It is taken as it stands, even with a leading dash: "-C -v" names a folder "-v".
        auto takeValue = [&](const std::string &shown) -> std::string {
            if (i + 1 >= args.size()) throw UsageError{"option " + shown + " needs a value"};
            return args[++i];
        };
        if (arg[1] == '-') {
            const size_t eq = arg.find('=');
            // For "--jobs=4" the '=' is at 6, so the name is the 4 characters from 2 and the value
            // starts at 7. "--jobs=" gives an empty value and does not reach for the next
            // argument.
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (name == "help" || name == "version") {
                if (eq != std::string::npos) throw UsageError{"option --" + name + " takes no value"};
                (name == "help" ? line.help : line.version) = true;
                // Scanning goes on after help or version, so an unknown option later in the line
                // is still a usage error.
                continue;
            }
            const OptionWord *word = nullptr;
            // Long names must match in full; abbreviations are not accepted.
            for (const OptionWord &w : OptionWords())
                if (name == w.longName) word = &w;
            if (!word) throw UsageError{"unknown option '--" + name + "'"};
            std::string value;
            if (word->value)
                value = eq != std::string::npos ? arg.substr(eq + 1) : takeValue("--" + name);
            else if (eq != std::string::npos)
                throw UsageError{"option --" + name + " takes no value"};
            line.options.push_back({word, value, "--" + name});
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of the word or the next one.
        for (size_t k = 1; k < arg.size(); ++k) {
            // Has no row in the table, so it is caught before the lookup; the rest of the cluster
            // is still read.
            if (arg[k] == 'h') {
                line.help = true;
                continue;
            }
            const OptionWord *word = nullptr;
            for (const OptionWord &w : OptionWords())
                if (w.shortName && w.shortName == arg[k]) word = &w;
            const std::string shown = std::string("-") + arg[k];
            if (!word) throw UsageError{"unknown option '" + shown + "'"};
            if (!word->value) {
                line.options.push_back({word, "", shown});
                continue;
            }
            // In "-vj4" the v is stored as a flag, then j takes the "4" behind it. In "-vj 4"
            // nothing is left in the word, so the next argument is used.
            std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : takeValue(shown);
            line.options.push_back({word, value, shown});
            // The rest of the word was the value, so its letters must not be read as options.
            break;
        }
    }
    return line;
}

} // namespace

// Puts the fixed texts around two generated lists, the commands by group and then the options.
std::string UsageText() {
    std::string text = kIntro;
    for (const CommandGroup &group : CommandGroups()) {
        text += std::string(group.heading) + ":\n";
        for (const CliCommand *c : group.commands) {
            // Operands is dereferenced here, so a command without any must return an empty string,
            // not null.
            std::string head = std::string("  ") + c->Word() + (*c->Operands() ? " " : "") + c->Operands();
            std::string options;
            for (Opt o : c->Options())
                options += (options.empty() ? "options: " : " ") + ShownName(WordOf(o));
            std::string about = c->Summary();
            if (!options.empty()) about += (about.empty() ? "" : "\n") + options;
            // With nothing to say about a command, AppendColumns would only add trailing blanks
            // after the head.
            if (about.empty())
                text += head + "\n";
            else
                AppendColumns(text, head, 31, about);
        }
    }
    text += kAfterCommands;
    for (const OptionWord &w : OptionWords()) {
        // Four blanks stand in for "-x, " where there is no short name, which keeps the long names
        // in one column.
        std::string head = std::string("  ") + (w.shortName ? std::string("-") + w.shortName + ", " : "    ") + "--" +
                           w.longName + (w.value ? std::string(" ") + w.value : "");
        AppendColumns(text, head, 24, w.help);
    }
    return text + kEnd;
}

int RunCli(int argc, char **argv, std::FILE *out, std::FILE *log) {
    // Skips the program name; argc must be at least 1 for the range to be valid.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        CommandLine line = Scan(args);
        // Tested before the command is looked up, so help is shown even beside an unknown command,
        // and it wins over version.
        if (line.help) {
            std::fputs(UsageText().c_str(), out);
            return kExitOk;
        }
        if (line.version) {
            std::fputs("vorlen-cli " VORLEN_VERSION "\n", out);
            return kExitOk;
        }
        if (line.positional.empty()) throw UsageError{"no command given"};
        const CliCommand *command = FindCommand(line.positional[0]);
        if (!command) throw UsageError{"unknown command '" + line.positional[0] + "'"};
        Request rq;
        for (const GivenOption &given : line.options) {
            // Asked before the value is parsed, so an option the command does not take is reported
            // as such even when its value is bad too.
            if (!command->Takes(given.word->id)) {
                UsageError misused = command->Misused();
                // The handler below puts the program's name before the first line only, so the
                // second line of this message carries its own.
                throw UsageError{"the command '" + std::string(command->Word()) + "' does not take the option '" +
                                 given.shown + "'\nvorlen-cli: " + misused.message};
            }
            ApplyOption(rq, given.word->id, given.value);
        }
        // The command word is dropped. Options and operands are both in the request before
        // CheckOperands sees it, and its return value is not used, so it can stop the run only by
        // throwing.
        rq.operands.assign(line.positional.begin() + 1, line.positional.end());
        command->CheckOperands(rq);
        return command->Execute(rq, out, log);
    } catch (const UsageError &e) {
        // Also catches a UsageError thrown while the command executes, so wrong usage found that
        // late gets the same hint and status.
        std::fprintf(log, "vorlen-cli: %s\nTry 'vorlen-cli help' for more.\n", e.message.c_str());
        return kExitUsage;
    } catch (const std::exception &e) {
        std::fprintf(log, "vorlen-cli: error: %s\n", e.what());
        return kExitFailure;
    }
}

} // namespace vorlen
