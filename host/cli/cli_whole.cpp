/*
 * Turns a filled WholeRequest into an options struct for the core, makes one core call and prints
 * the summary that comes back. Results go to out, while errors and single failures go to log, so
 * the two can be redirected apart. The value returned is the exit status, worked out from the
 * summary only after its lines are printed. A HostFailure thrown by the core ends a command with
 * one error line and kExitFailure. RunPackCommand hands over to RunPackIntoCommand when a game
 * folder to install into is given; unpacking also feeds a progress bar from the core's callback.
 */
#include "cli_whole.h"

#include <chrono>
#include <cinttypes>
#include <map>

#include "cli_main.h"
#include "display_text.h"
#include "game_install.h"
#include "pack.h"
#include "unpack.h"

namespace vorlen {
namespace {

// "1.5 GB", "300 MB", "12 kB", "7 B": decimal units, one decimal below 10, never the locale's.
std::string Bytes(double n) {
    // The loop below stops at u = 4, the last index here, so larger values stay in TB. 1536000000
    // is divided three times to 1.536 and gives "1.5 GB"; 12345678 becomes 12.3 and gives "12 MB".
    const char *units[] = {"B", "kB", "MB", "GB", "TB"};
    int u = 0;
    while (n >= 1000 && u < 4) {
        n /= 1000;
        ++u;
    }
    char text[32];
    // The single decimal is cut off, not rounded, and is built from two integers because %f would
    // take the decimal sign from the locale. Plain bytes skip this branch, so 7 gives "7 B".
    if (u > 0 && n < 10)
        std::snprintf(text, sizeof text, "%d.%d %s", static_cast<int>(n), static_cast<int>(n * 10) % 10, units[u]);
    else
        std::snprintf(text, sizeof text, "%d %s", static_cast<int>(n + 0.5), units[u]);
    return text;
}

// Minutes and seconds, with hours in front only from one hour on: 59.6 rounds to 60 and gives
// "1:00", 3725 gives "1:02:05".
std::string Clock(double seconds) {
    // Rounding comes before the split into fields, so a field can't show 60.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// One line redrawn in place: bytes done of bytes to do, rate, time left.
class ProgressBar {
public:
    // The clock starts with the object, so it has to be made just before the work it times.
    ProgressBar(std::FILE *log, bool shown) : log_(log), shown_(shown), start_(std::chrono::steady_clock::now()) {}
    // done must not exceed total: the remainder is unsigned, and the blank part of the bar is a
    // string length taken from kWidth - filled.
    void Draw(uint64_t done, uint64_t total) {
        // A total of 0 would divide by zero below.
        if (!shown_ || total == 0) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // The rate is the average since the start, and the time left assumes that it holds. While
        // nothing is done yet the rate is 0 and the time left stays blank.
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        constexpr int kWidth = 30;
        // Integer division rounds down, so 2 of 8 GB fills 60 / 8 = 7 of the 30 places and the bar
        // is full only when done equals total.
        const int filled = static_cast<int>(done * kWidth / total);
        const std::string left = rate > 0 ? Clock(static_cast<double>(total - done) / rate) + " left" : "";
        // The return to column 0 overwrites the previous bar, and the closing escape erases what a
        // longer one left to the right.
        std::fprintf(log_, "\r[%s%s] %s of %s, %s/s, %s\033[K", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(),
                     Bytes(static_cast<double>(done)).c_str(), Bytes(static_cast<double>(total)).c_str(),
                     Bytes(rate).c_str(), left.c_str());
        std::fflush(log_);
        drawn_ = true;
    }
    // Wipes the bar so that the next message starts on an empty line. Without a drawn bar it
    // writes nothing, which keeps escape codes out of the log when progress is off.
    void End() {
        if (drawn_) std::fprintf(log_, "\r\033[K");
        drawn_ = false;
    }
    // Counts on after End, so the summary can still ask for the elapsed time.
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::FILE *log_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

// The summary is judged in order: clashing archives, then refused output formats, each of which
// ends the command early, and only then the normal report. Files kept or replaced because they
// were edited are reported but don't change the exit status; entries in failures do.
int RunUnpackCommand(const std::vector<DLL_record> &plugins, const WholeRequest &rq, std::FILE *out, std::FILE *log) {
    UnpackOptions options;
    options.paths = rq.operands;
    options.out = rq.folder;
    options.threads = rq.jobs;
    options.datafileFlags = (rq.png ? uint32_t(VorlenWritePng) : 0u) | (rq.gltf ? uint32_t(VorlenWriteGltf) : 0u);
    options.replaceEdited = rq.replaceEdited;
    ProgressBar bar(log, rq.showProgress);
    // The callback holds a reference to bar, which therefore has to outlive the Unpack call.
    options.progress = [&bar](uint64_t done, uint64_t total) { bar.Draw(done, total); };
    UnpackSummary s;
    try {
        s = Unpack(plugins, options);
    } catch (const HostFailure &e) {
        // The bar goes first on this path too, or the error would be printed into its line.
        bar.End();
        std::fprintf(log, "vorlen-cli: error: %s\n", e.what());
        return kExitFailure;
    }
    bar.End();
    // A clash counts as a usage error, since the user resolves it by choosing other folders.
    if (!s.clashes.empty()) {
        for (const UnpackClash &c : s.clashes)
            std::fprintf(log, "vorlen-cli: two archives would be unpacked into one place, %s: %s and %s\n",
                         TerminalText(c.rel).c_str(), TerminalText(c.first).c_str(), TerminalText(c.second).c_str());
        std::fprintf(log, "vorlen-cli: nothing was written; unpack such PATHs into different OUT folders\n");
        return kExitUsage;
    }
    if (s.flagsRefused) {
        std::fprintf(log, "vorlen-cli: error: the plug-in does not write %s\n",
                     rq.png && rq.gltf ? "PNG or glTF"
                     : rq.png          ? "PNG"
                                       : "glTF");
        return kExitFailure;
    }
    std::fprintf(out, "Archives: %d (other files skipped: %zu)\n", s.archives, s.skipped.size());
    if (rq.verbose)
        for (const UnpackSkipped &f : s.skipped)
            std::fprintf(out, "Skipped, %s: %s\n", TerminalText(f.reason).c_str(), TerminalText(f.path).c_str());
    std::fprintf(out, "Entries: %d (whole from an earlier run: %d), datafiles converted: %d\n", s.entries,
                 s.keptEntries, s.datafiles);
    std::string kinds;
    // Joins the counts with commas: 2 files of the empty kind followed by 5 of kind png read "2
    // without extension, 5 png".
    for (const auto &[kind, count] : s.filesByKind)
        kinds +=
            (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + (kind.empty() ? "without extension" : kind);
    std::fprintf(out, "Resource files: %s\n", kinds.empty() ? "none" : kinds.c_str());
    std::fprintf(out, "Bytes written: %s in %s\n", Bytes(static_cast<double>(s.bytes)).c_str(),
                 Clock(bar.Seconds()).c_str());
    if (s.leftoversRemoved) std::fprintf(out, "Leftover temporary files removed: %d\n", s.leftoversRemoved);
    for (const std::string &r : s.renamed)
        std::fprintf(out, "Placed apart, its name being taken: %s\n", TerminalText(r).c_str());
    for (const std::string &k : s.keptEdited)
        std::fprintf(out, "Kept, edited since unpacked: %s\n", TerminalText(k).c_str());
    for (const std::string &r : s.replacedEdited)
        std::fprintf(out, "Replaced, edited since unpacked: %s\n", TerminalText(r).c_str());
    if (s.failures.empty()) return kExitOk;
    // Many files can fail for one reason, so out gets a count for each reason, in the map's
    // alphabetical order, and log gets the single items.
    std::map<std::string, int> reasons;
    for (const UnpackFailure &f : s.failures)
        ++reasons[f.reason];
    std::fprintf(out, "Failures: %zu\n", s.failures.size());
    for (const auto &[reason, count] : reasons)
        std::fprintf(out, "  %d: %s\n", count, TerminalText(reason).c_str());
    for (const UnpackFailure &f : s.failures)
        std::fprintf(log, "! %s: %s\n", TerminalText(f.item).c_str(), TerminalText(f.reason).c_str());
    return kExitFailure;
}

namespace {

// The lines of what pack found that both forms print; false when a rebuild failed.
bool PrintPackFindings(const PackSummary &s, std::FILE *out, std::FILE *log) {
    // Changes that could not be packed don't affect the return value; the caller weighs them
    // against skipUnpackable.
    for (const PackedChange &c : s.notPacked)
        std::fprintf(out, "Not packed: %s: %s\n", TerminalText(c.path).c_str(), TerminalText(c.reason).c_str());
    for (const std::string &f : s.failures)
        std::fprintf(log, "! %s\n", TerminalText(f).c_str());
    return s.failures.empty();
}

// An empty job means that no earlier run had to be completed, and prints nothing.
void PrintFinished(const std::string &job, std::FILE *out) {
    if (!job.empty()) std::fprintf(out, "Finished first: the %s that an earlier run left unfinished\n", job.c_str());
}

// Packs and installs into the game folder in one core call. It needs one operand, as at(0) throws
// outside the try block, and it doesn't use rq.folder.
int RunPackIntoCommand(const std::vector<DLL_record> &plugins, const WholeRequest &rq, std::FILE *out, std::FILE *log) {
    InstallOptions options;
    options.game = rq.into;
    options.out = rq.operands.at(0);
    options.threads = rq.jobs;
    options.dryRun = rq.dryRun;
    options.force = rq.replaceEdited;
    options.skipUnpackable = rq.skipUnpackable;
    InstallSummary s;
    try {
        s = PackIntoGame(plugins, options);
    } catch (const HostFailure &e) {
        std::fprintf(log, "vorlen-cli: error: %s\n", e.what());
        return kExitFailure;
    }
    PrintFinished(s.finished, out);
    std::fprintf(out, "Changed outputs: %d\n", s.pack.changed);
    const std::string game = rq.into + "/";
    // A dry run takes its lines from the rebuild plan; a real run reports from s.installed below,
    // which names what was put in place.
    if (rq.dryRun)
        for (const PackedArchive &a : s.pack.archives) {
            std::fprintf(out, "Would install %s:\n", TerminalText(game + a.archiveRel).c_str());
            for (const std::string &e : a.entries)
                std::fprintf(out, "  %s\n", TerminalText(e).c_str());
        }
    for (const InstalledArchive &a : s.installed) {
        // The kept flag separates an original backed up by this run from one that an earlier run
        // had already put aside. The temporary string behind c_str() lives until the fprintf call
        // is over.
        std::fprintf(out, "Installed %s (%s):\n", TerminalText(game + a.rel).c_str(),
                     a.kept ? ("its original kept in " + TerminalText(game + kBackupFolderName + "/" + a.rel)).c_str()
                            : "its original kept by an earlier pack --into");
        for (const std::string &e : a.entries)
            std::fprintf(out, "  %s\n", TerminalText(e).c_str());
    }
    if (s.pack.archives.empty()) std::fprintf(out, "No archive to rebuild.\n");
    for (const std::string &r : s.refused)
        std::fprintf(out, "Refused: %s\n", TerminalText(r).c_str());
    // Called on its own line, not inside the return expression, where short-circuiting could skip
    // its output.
    const bool rebuilt = PrintPackFindings(s.pack, out, log);
    const bool packed = s.pack.notPacked.empty() || rq.skipUnpackable;
    if (!rq.dryRun && !s.pack.archives.empty() && s.installed.empty()) std::fprintf(out, "Nothing was installed.\n");
    // Success needs no failed rebuild, no refusal, and no unpacked change unless skipUnpackable
    // accepts those.
    return rebuilt && packed && s.refused.empty() ? kExitOk : kExitFailure;
}

} // namespace

int RunRestoreCommand(const std::string &game, std::FILE *out, std::FILE *log) {
    RestoreSummary s;
    try {
        s = RestoreGame(game);
    } catch (const HostFailure &e) {
        std::fprintf(log, "vorlen-cli: error: %s\n", e.what());
        return kExitFailure;
    }
    // Having no backup is a success, so restoring a second time does no harm to a script.
    if (!s.hadBackup) {
        std::fprintf(out, "Nothing to restore: %s has no %s.\n", TerminalText(game).c_str(), kBackupFolderName);
        return kExitOk;
    }
    PrintFinished(s.finished, out);
    for (const std::string &r : s.restored)
        std::fprintf(out, "Restored %s\n", TerminalText(game + "/" + r).c_str());
    for (const std::string &p : s.problems)
        std::fprintf(log, "! %s\n", TerminalText(p).c_str());
    // Archives restored before or after a problem are still listed above; a single problem is
    // enough for a failure status.
    return s.problems.empty() ? kExitOk : kExitFailure;
}

// The form without into writes its archives to rq.folder. Here skipUnpackable affects only the
// exit status, while the installing form also passes it to the core.
int RunPackCommand(const std::vector<DLL_record> &plugins, const WholeRequest &rq, std::FILE *out, std::FILE *log) {
    if (!rq.into.empty()) return RunPackIntoCommand(plugins, rq, out, log);
    PackOptions options;
    options.out = rq.operands.at(0);
    options.newGame = rq.folder;
    options.threads = rq.jobs;
    options.dryRun = rq.dryRun;
    PackSummary s;
    try {
        s = Pack(plugins, options);
    } catch (const HostFailure &e) {
        std::fprintf(log, "vorlen-cli: error: %s\n", e.what());
        return kExitFailure;
    }
    std::fprintf(out, "Changed outputs: %d\n", s.changed);
    for (const PackedArchive &a : s.archives) {
        // A real run must not claim an archive that was not written; a dry run writes none and
        // lists them all as planned.
        if (!a.written && !rq.dryRun) continue;
        std::fprintf(out, "%s %s:\n", rq.dryRun ? "Would rebuild" : "Rebuilt", TerminalText(a.output).c_str());
        for (const std::string &e : a.entries)
            std::fprintf(out, "  %s\n", TerminalText(e).c_str());
    }
    if (s.archives.empty()) std::fprintf(out, "No archive to rebuild.\n");
    for (const std::string &r : s.removed)
        std::fprintf(out, "%s, no edit going into it now: %s\n", rq.dryRun ? "Would remove" : "Removed",
                     TerminalText(r).c_str());
    // Stale outputs are only reported, and neither they nor the removed ones influence the exit
    // status.
    for (const std::string &r : s.stale)
        std::fprintf(out, "Left as it is, no edit going into it now and not as an earlier pack wrote it: %s\n",
                     TerminalText(r).c_str());
    if (s.leftoversRemoved) std::fprintf(out, "Leftover temporary files removed: %d\n", s.leftoversRemoved);
    for (const PackedChange &c : s.notPacked)
        std::fprintf(out, "Not packed: %s: %s\n", TerminalText(c.path).c_str(), TerminalText(c.reason).c_str());
    for (const std::string &f : s.failures)
        std::fprintf(log, "! %s\n", TerminalText(f).c_str());
    // Failures come first because skipUnpackable excuses only changes that could not be packed.
    if (!s.failures.empty()) return kExitFailure;
    return s.notPacked.empty() || rq.skipUnpackable ? kExitOk : kExitFailure;
}

} // namespace vorlen
