// The commands of vorlen-cli, one object each: its word, its operands, the options it takes and
// what it does. The parser, the usage text and through it the manual page are all made from
// these declarations, so an option is declared once and refused by every command that does not
// take it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

enum class Opt {
    Index,
    Match,
    Expanded,
    Dump,
    Png,
    Gltf,
    Directory,
    Into,
    KeepOld,
    Jobs,
    DryRun,
    SkipUnpackable,
    Force,
    Plugin,
    AlwaysOpen,
    AutoConvert,
    PluginDir,
    Quiet,
    FilesFrom,
    Bytes,
};

struct OptionWord {
    Opt id;
    char shortName; // 0: none
    const char *longName;
    const char *value; // the value's name in the usage text; null for a switch
    const char *help;  // lines after the first are indented under it
};

// Every option of every command, in the order the usage text lists them.
const std::vector<OptionWord> &OptionWords();
const OptionWord &WordOf(Opt id);

struct UsageError {
    std::string message;
};

// What the command line asked for; only options the command takes are set.
struct Request {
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
    bool force = false;
    std::optional<std::string> folder;
    std::optional<std::string> into;
    std::optional<std::string> pluginDir;
    bool quiet = false;
    std::vector<std::string> namesFrom; // the files of -T, in order
    bool bytes = false;

    const std::string &file() const { return operands.at(0); }
};

class CliCommand {
public:
    // `operands` as the usage text shows them after the word; `summary` may be empty.
    CliCommand(const char *word, const char *operands, const char *summary, std::vector<Opt> options)
        : word_(word), operands_(operands), summary_(summary), options_(std::move(options)) {}
    virtual ~CliCommand() = default;
    CliCommand(const CliCommand &) = delete;
    CliCommand &operator=(const CliCommand &) = delete;

    const char *Word() const { return word_; }
    const char *Operands() const { return operands_; }
    const char *Summary() const { return summary_; }
    const std::vector<Opt> &Options() const { return options_; }
    bool Takes(Opt option) const;
    // "WORD OPERANDS [-x VALUE] ...": the operands, then every option the command takes.
    std::string Synopsis() const;
    // The usage error of operands that do not fit: "usage: vorlen-cli SYNOPSIS".
    UsageError Misused() const;

    // Throws UsageError when the operands (or the options that choose items) do not fit.
    virtual void CheckOperands(const Request &rq) const = 0;
    // Runs the command; returns the exit status. Log lines go to `log`, results to `out`.
    virtual int Execute(const Request &rq, std::FILE *out, std::FILE *log) const = 0;

private:
    const char *word_;
    const char *operands_;
    const char *summary_;
    std::vector<Opt> options_;
};

// The commands in the order the usage text lists them, under their headings.
struct CommandGroup {
    const char *heading;
    std::vector<const CliCommand *> commands;
};
const std::vector<CommandGroup> &CommandGroups();
// The usage text, made from the declarations above.
std::string UsageText();
// The command of `word`, or null.
const CliCommand *FindCommand(const std::string &word);

} // namespace vorlen
