/*
 * Puts rebuilt archives into a game folder, keeps the originals aside in a backup folder inside
 * it, and puts them back on request. Install has Pack build into a staging folder, compares
 * checksums, writes a journal and then moves each archive by rename; RestoreGame journals and
 * renames the other way. Until the journal is written no game file has been touched; once it is
 * there, the next install that is no dry run, or the next restore, finishes the job first. The
 * rolls tell from the files present which steps are done, so they can be repeated. Writing to the
 * game requires the lock that GameFiles takes.
 */
#include "game_install.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "commands.h"
#include "manifest.h"
#include "platform/file.h"
#include "platform/process.h"
#include "temp_names.h"
#include "xxh64.h"

namespace vorlen {
namespace {

// Below the backup folder, beside the originals; an archive of the game by one of these names
// at its top is refused.
constexpr const char *kRecordName = "vorlen-backup.tsv";
// Present only while a job is under way: it is written before the first archive moves and removed
// after the last step that needs it.
constexpr const char *kJournalName = "vorlen-journal.tsv";
// Holds the number of the process at work, so that Lock can tell a running owner from a dead one.
constexpr const char *kLockName = "vorlen-lock";
constexpr const char *kStageName = ".vorlen-stage";

// The first line of each file must match its head exactly, or ReadRows refuses the file as
// damaged.
constexpr const char *kRecordHead = "# vorlen-backup 1";
constexpr const char *kJournalHead = "# vorlen-journal 1";
constexpr const char *kColumns = "archive\tsize\txxh64\tinstalled_size\tinstalled_xxh64";

// Size and hash are compared together by the defaulted operator, also against a std::optional,
// where a missing file is unequal to every sum.
struct Sum {
    uint64_t size = 0;
    uint64_t xxh64 = 0;
    bool operator==(const Sum &) const = default;
};

// One archive of the game: its original as kept aside, and what the install put in its place.
struct BackupRow {
    // The path below the game folder, with "/" between folders; the original is kept under the
    // same path below the backup folder.
    std::string rel;
    Sum original, installed;
};

// A test stops the process after its Nth step (VORLEN_TEST_STOP_AFTER=N) to see that a rerun
// finishes the job from there.
void StepDone() {
    // Counted over the whole process, not per job. Without the variable stopAfter is 0, which done
    // never equals since it is raised before the comparison.
    static int done = 0;
    static const int stopAfter = [] {
        const char *value = std::getenv("VORLEN_TEST_STOP_AFTER");
        return value ? std::atoi(value) : 0;
    }();
    // _Exit runs no destructors, so the lock file stays behind as it does after a kill.
    if (++done == stopAfter) std::_Exit(99);
}

// Both results are still relative to the game folder and need Abs before a file is opened by them.
// Staged("data/a.pak") is the backup folder's name followed by "/.vorlen-stage/data/a.pak".
std::string Below(const std::string &rel) { return std::string(kBackupFolderName) + "/" + rel; }
std::string Staged(const std::string &rel) { return Below(std::string(kStageName) + "/" + rel); }
// "data/a.pak" gives "data"; a name without a slash lies at the top and gives an empty text.
std::string FolderOf(const std::string &rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters pass
// through unchanged.
std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The end test refuses trailing text such as "12x". The sign test is needed because strtoull takes
// "-1" and wraps it to the largest value. Twenty decimal or sixteen hexadecimal digits are the
// most a 64-bit value can have.
bool ParseNumber(const std::string &text, uint64_t &value, int base) {
    if (text.empty() || text.size() > (base == 16 ? 16u : 20u)) return false;
    char *end = nullptr;
    value = std::strtoull(text.c_str(), &end, base);
    return end == text.c_str() + text.size() && text[0] != '-' && text[0] != '+';
}

// The writing side of ReadRows: the two must change together. The head may itself hold two lines,
// as it does for the journal, whose second line is the job.
std::string RowsText(const std::string &head, const std::vector<BackupRow> &rows) {
    std::string text = head + "\n" + kColumns + "\n";
    for (const BackupRow &r : rows)
        text += EscapeField(r.rel) + '\t' + std::to_string(r.original.size) + '\t' + Hex16(r.original.xxh64) + '\t' +
                std::to_string(r.installed.size) + '\t' + Hex16(r.installed.xxh64) + '\n';
    return text;
}

// Works on one game folder through paths relative to it. The methods that write expect Lock to
// have succeeded before; the destructor gives the lock back when an exception ends the run.
class GameFiles {
public:
    explicit GameFiles(std::string game) : game_(std::move(game)) {}
    ~GameFiles() { Unlock(); }
    GameFiles(const GameFiles &) = delete;
    GameFiles &operator=(const GameFiles &) = delete;

    const std::string &Game() const { return game_; }
    std::string Abs(const std::string &rel) const { return game_ + "/" + rel; }
    bool HasBackupFolder() const;
    // Makes the backup folder and takes it for this process; throws when another one holds it.
    void Lock();
    void Unlock();

    // The file at rel when it is a plain file reached through no link; nothing when it is gone.
    // Throws when a link or something other than a plain file stands on the way.
    std::optional<Sum> SumOf(const std::string &rel) const;
    // True for a link or a folder at rel as well, since only the folders on the way are tested for
    // their kind.
    bool Exists(const std::string &rel) const;

    std::vector<BackupRow> Record() const;
    void WriteRecord(const std::vector<BackupRow> &rows) const;
    // The job of an interrupted run, "install" or "restore", with its rows; "" when none.
    std::string Journal(std::vector<BackupRow> &rows) const;
    void WriteJournal(const std::string &job, const std::vector<BackupRow> &rows) const;
    void RemoveJournal() const;
    void RemoveStage() const;

    // Finishes what an interrupted run left; returns its job, or "".
    std::string FinishJournal(RestoreSummary *restore);
    // Each staged archive into its place, its original kept aside first; then the record.
    void RollInstall(const std::vector<BackupRow> &rows);
    // Each kept original back into its place; the backup folder goes when all are back.
    void RollRestore(const std::vector<BackupRow> &rows, RestoreSummary &summary);

private:
    // Expects that nothing is kept for this archive yet and that row.original describes the file
    // now in the game.
    void KeepOriginal(const BackupRow &row);

public:
    // The backup folder goes when it holds nothing: an install that installed nothing leaves none.
    void RemoveIfUnused();

private:
    // False when a folder of rel's path is missing; throws when one is a link or no folder.
    bool FoldersThere(const std::string &rel) const;
    std::vector<BackupRow> ReadRows(const std::string &name, const std::string &head, std::string *job) const;
    // The problem comes by reference and is read only after ok is known, so a call inside the
    // first argument can fill the very string passed as the second.
    void Check(bool ok, const std::string &problem) const {
        if (!ok) throw HostFailure(problem);
    }

    std::string game_;
    // Set only by the object that made the lock file, so one that was refused never removes
    // another process's lock.
    bool locked_ = false;
};

// Tells only whether something has that name; its kind is not looked at here.
bool GameFiles::HasBackupFolder() const {
    platform::FileInfo info;
    return platform::PathInfo(Abs(kBackupFolderName), info, false);
}

// CreateNew decides who owns the folder, as it fails when the file exists. The first attempt may
// meet a lock left by a dead process and remove it; the second then has to succeed. Install calls
// this again when finishing a restore has removed the folder.
void GameFiles::Lock() {
    std::string problem;
    Check(platform::MakeFoldersBelow(game_, kBackupFolderName, problem), problem);
    const std::string path = Abs(Below(kLockName));
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::NativeFile file;
        if (file.CreateNew(path)) {
            const std::string pid = std::to_string(platform::ProcessId()) + "\n";
            const bool written = file.WriteAt(pid.data(), pid.size(), 0) == static_cast<int64_t>(pid.size());
            file.Close();
            Check(written, "Cannot write \"" + path + "\". " + platform::ErrorText());
            locked_ = true;
            // The record or journal a killed run was writing when it died.
            RemoveLeftovers(Abs(kBackupFolderName));
            return;
        }
        // A failure for another reason than a taken name, such as missing rights, would not go
        // away with a second attempt.
        Check(platform::NameTaken(), "Cannot make \"" + path + "\". " + platform::ErrorText());
        std::string text;
        long pid = 0;
        if (ReadWholeFile(path, text)) pid = std::atol(text.c_str());
        // A lock with this process's own number counts as left behind too, since the system gives
        // numbers out again.
        if (pid > 0 && pid != platform::ProcessId() && platform::ProcessAlive(pid))
            throw HostFailure("Another vorlen-cli (process " + std::to_string(pid) + ") works on \"" + game_ +
                              "\"; wait for it to end.");
        // Left by a process that was killed.
        platform::RemoveFile(path);
    }
    throw HostFailure("Cannot make \"" + path + "\". " + platform::ErrorText());
}

// Runs from the destructor and so must not throw: a problem with the removal is dropped. Clearing
// the flag first makes a second call do nothing.
void GameFiles::Unlock() {
    if (!locked_) return;
    locked_ = false;
    std::string problem;
    platform::RemoveBelow(game_, Below(kLockName), problem);
}

// For "a/b/c.pak" it looks at "a" and then "a/b"; the last part is left to the caller. Each folder
// is examined before anything below it, so a link is found before a path leads through it.
bool GameFiles::FoldersThere(const std::string &rel) const {
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        platform::FileInfo info;
        if (!platform::PathInfo(Abs(rel.substr(0, slash)), info, false)) return false;
        if (info.kind != platform::FileKind::Folder)
            throw HostFailure("\"" + Abs(rel.substr(0, slash)) + "\" is " +
                              (info.kind == platform::FileKind::Other ? std::string("a link; links are not followed")
                                                                      : std::string("no folder")) +
                              ".");
    }
    return true;
}

std::optional<Sum> GameFiles::SumOf(const std::string &rel) const {
    platform::FileInfo info;
    // The folders are tested first; asking for the file directly would go through a link standing
    // on the way.
    if (!FoldersThere(rel) || !platform::PathInfo(Abs(rel), info, false)) return std::nullopt;
    if (info.kind != platform::FileKind::Plain)
        throw HostFailure("\"" + Abs(rel) + "\" is " +
                          (info.kind == platform::FileKind::Other ? std::string("a link, not followed")
                                                                  : std::string(platform::KindName(info.kind))) +
                          ".");
    Sum sum;
    if (!HashFile(Abs(rel), sum.size, sum.xxh64))
        throw HostFailure("Cannot read \"" + Abs(rel) + "\". " + platform::ErrorText());
    return sum;
}

bool GameFiles::Exists(const std::string &rel) const {
    platform::FileInfo info;
    return FoldersThere(rel) && platform::PathInfo(Abs(rel), info, false);
}

std::vector<BackupRow> GameFiles::ReadRows(const std::string &name, const std::string &head, std::string *job) const {
    std::vector<BackupRow> rows;
    const std::string path = Abs(Below(name));
    if (!Exists(Below(name))) return rows;
    std::string text;
    Check(ReadWholeFile(path, text), "Cannot read \"" + path + "\". " + platform::ErrorText());
    const HostFailure damaged("\"" + path + "\" is damaged; it is left as it is.");
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1) {
            if (line != head) throw damaged;
            continue;
        }
        if (job && number == 2) {
            if (line != "install" && line != "restore") throw damaged;
            *job = line;
            continue;
        }
        if (number == (job ? 3 : 2)) {
            if (line != kColumns) throw damaged;
            continue;
        }
        const std::vector<std::string_view> f = SplitTabs(line);
        BackupRow row;
        // One bad row refuses the whole file. Skipping it would leave an original in the backup
        // folder that no restore knows of.
        if (f.size() != 5 || !UnescapeField(f[0], row.rel) || row.rel.empty() ||
            !ParseNumber(std::string(f[1]), row.original.size, 10) ||
            !ParseNumber(std::string(f[2]), row.original.xxh64, 16) ||
            !ParseNumber(std::string(f[3]), row.installed.size, 10) ||
            !ParseNumber(std::string(f[4]), row.installed.xxh64, 16))
            throw damaged;
        rows.push_back(std::move(row));
    }
    // Catches a file that is empty or ends before its column line; without this it would pass as a
    // valid one with no rows.
    if (number < (job ? 3 : 2)) throw damaged;
    return rows;
}

std::vector<BackupRow> GameFiles::Record() const { return ReadRows(kRecordName, kRecordHead, nullptr); }

// Replaces the whole record, so the rows must include the archives of earlier installs that are
// still in place.
void GameFiles::WriteRecord(const std::vector<BackupRow> &rows) const {
    WriteFileWhole(Abs(Below(kRecordName)), RowsText(kRecordHead, rows));
    StepDone();
}

std::string GameFiles::Journal(std::vector<BackupRow> &rows) const {
    std::string job;
    rows = ReadRows(kJournalName, kJournalHead, &job);
    return job;
}

void GameFiles::WriteJournal(const std::string &job, const std::vector<BackupRow> &rows) const {
    WriteFileWhole(Abs(Below(kJournalName)), RowsText(std::string(kJournalHead) + "\n" + job, rows));
    StepDone();
}

// This ends the job: from here on a new run no longer repeats it. The record must therefore be
// settled before.
void GameFiles::RemoveJournal() const {
    std::string problem;
    Check(platform::RemoveBelow(game_, Below(kJournalName), problem), problem);
    StepDone();
}

void GameFiles::RemoveStage() const {
    std::string problem;
    Check(platform::RemoveBelow(game_, Below(kStageName), problem), problem);
}

// Gives the game's archive a second name in the backup folder or, where that fails, makes a
// checked copy. Either way the game's own file stays in place, so a stop in here leaves the game
// complete.
void GameFiles::KeepOriginal(const BackupRow &row) {
    std::string problem;
    Check(platform::MakeFoldersBelow(game_, FolderOf(Below(row.rel)), problem), problem);
    // A second name costs nothing and leaves the game's file where it is until the rename.
    if (!platform::LinkBelow(game_, row.rel, Below(row.rel), problem)) {
        // No second names on this file system: a copy, whole and checked, then its name.
        const std::string name = row.rel.substr(row.rel.rfind('/') + 1);
        // Named as the host's temporaries are, so that a sweep takes it when a kill leaves it.
        const std::string copy = Below(FolderOf(row.rel).empty() ? "" : FolderOf(row.rel) + "/") + "." + name + "." +
                                 std::to_string(platform::ProcessId()) + "-0-0.part";
        // In process 42 "data/a.pak" is copied to ".a.pak.42-0-0.part" in the backup's "data"
        // folder, so an unfinished copy never bears the name that marks a kept original.
        const std::string from = Abs(row.rel), to = Abs(copy);
        platform::NativeFile in, out;
        Check(in.OpenRead(from), "Cannot open \"" + from + "\". " + platform::ErrorText());
        Check(out.Create(to), "Cannot make \"" + to + "\". " + platform::ErrorText());
        std::vector<unsigned char> buffer(1u << 20);
        Xxh64 sum;
        uint64_t at = 0;
        while (true) {
            const int64_t n = in.ReadAt(buffer.data(), buffer.size(), at);
            Check(n >= 0, "Cannot read \"" + from + "\". " + platform::ErrorText());
            if (n == 0) break;
            // A write may take fewer bytes than offered, so the rest is offered again at its own
            // offset until the whole block is out.
            for (int64_t done = 0; done < n;) {
                const int64_t w = out.WriteAt(buffer.data() + done, static_cast<size_t>(n - done), at + done);
                Check(w > 0, "Cannot write \"" + to + "\". " + platform::ErrorText());
                done += w;
            }
            sum.Update(buffer.data(), static_cast<size_t>(n));
            at += static_cast<uint64_t>(n);
        }
        // The bytes are synced before the rename below; otherwise a crash could leave the final
        // name on an incomplete file.
        Check(out.Sync() && out.Close(), "Cannot write \"" + to + "\". " + platform::ErrorText());
        // The hash covers the bytes read just now, while row.original was taken earlier, so a
        // change in between shows up here.
        if (Sum{at, sum.Digest()} != row.original) {
            platform::RemoveBelow(game_, copy, problem);
            throw HostFailure("\"" + from + "\" changed while it was kept aside; nothing was installed over it.");
        }
        // RollInstall takes the presence of this name as proof that the original is kept, so only
        // a complete copy may receive it.
        Check(platform::RenameBelow(game_, copy, Below(row.rel), problem), problem);
    }
    StepDone();
}

// Can be run again after a stop at any step. An archive without a staged file is skipped, and one
// whose original is already kept needs only the rename.
void GameFiles::RollInstall(const std::vector<BackupRow> &rows) {
    for (const BackupRow &row : rows) {
        if (!Exists(Staged(row.rel))) continue; // in place already, or installed by an earlier run
        // The original must be kept before the rename replaces it. After an earlier install the
        // kept file is the true original and the one in the game is not, so it must not be kept
        // anew.
        if (!Exists(Below(row.rel))) KeepOriginal(row);
        std::string problem;
        if (!platform::RenameBelow(game_, Staged(row.rel), row.rel, problem))
            throw HostFailure(problem +
                              " Every game file is whole; run the same command again to finish the install, or "
                              "restore to put the originals back.");
        StepDone();
    }
    // The record is written while the journal still stands: after a stop between the two, the next
    // run finds nothing staged and writes the same record again.
    WriteRecord(rows);
    RemoveJournal();
    RemoveStage();
}

// A row that cannot go back does not stop the others; it is reported and collected in left. Only
// when all rows are back does the backup folder go.
void GameFiles::RollRestore(const std::vector<BackupRow> &rows, RestoreSummary &summary) {
    std::vector<BackupRow> left;
    for (const BackupRow &row : rows) {
        std::string problem;
        if (Exists(Below(row.rel))) {
            // A kept file that no longer matches its checksum must not replace the archive in the
            // game.
            if (SumOf(Below(row.rel)) != row.original) {
                summary.problems.push_back(row.rel + ": its original in " + kBackupFolderName +
                                           " is not as it was kept; both are left as they are");
                left.push_back(row);
                continue;
            }
            // The folder may have been removed from the game since the install, and the rename
            // needs it.
            Check(platform::MakeFoldersBelow(game_, FolderOf(row.rel), problem), problem);
            if (!platform::RenameBelow(game_, Below(row.rel), row.rel, problem)) {
                summary.problems.push_back(row.rel + ": " + problem);
                left.push_back(row);
                continue;
            }
            StepDone();
        } else if (SumOf(row.rel) != row.original) {
            // With no kept file, a game file that matches the original means an interrupted
            // restore already put it back; only a mismatch or a missing file is a problem.
            summary.problems.push_back(row.rel + ": its original is gone from " + std::string(kBackupFolderName));
            left.push_back(row);
            continue;
        }
        // Also reached for archives an interrupted run had put back, so the summary covers the
        // whole job and not just this run's part.
        summary.restored.push_back(row.rel);
    }
    if (!left.empty()) {
        // What could not go back stays recorded, so that a later restore tries it again.
        WriteRecord(left);
        RemoveJournal();
        return;
    }
    std::string problem;
    // The record goes before the journal, so that a stop in between still leaves a job for the
    // next run to finish.
    Check(platform::RemoveBelow(game_, Below(kRecordName), problem), problem);
    StepDone();
    RemoveJournal();
    RemoveStage();
    // Only folders are left, those the originals lay in; another file found there is not ours to
    // remove.
    std::vector<std::string> folders = {""};
    // The list grows while it is walked, folder by folder. It is indexed afresh each time, because
    // push_back may move the elements and would break a kept iterator or reference.
    for (size_t i = 0; i < folders.size(); ++i)
        for (const std::string &name : platform::FolderNames(Abs(Below(folders[i])))) {
            const std::string rel = folders[i].empty() ? name : folders[i] + "/" + name;
            platform::FileInfo info;
            if (!platform::PathInfo(Abs(Below(rel)), info, false)) continue;
            if (info.kind == platform::FileKind::Folder)
                folders.push_back(rel);
            else if (rel != kLockName)
                throw HostFailure("\"" + Abs(Below(rel)) + "\" is no original of the game; the folder " +
                                  kBackupFolderName + " is left with it.");
        }
    // The lock file lies in the folder about to go. From here this object holds no lock, and a
    // caller that goes on writing must take it again.
    Unlock();
    Check(platform::RemoveBelow(game_, kBackupFolderName, problem), problem);
}

// A record with rows means that originals are kept here, so nothing is touched. Otherwise the lock
// is given up first, as its file alone would make the folder count as used; callers must do no
// more writing afterwards.
void GameFiles::RemoveIfUnused() {
    if (!Record().empty()) return;
    Unlock();
    std::string problem;
    if (platform::FolderNames(Abs(kBackupFolderName)).empty()) platform::RemoveBelow(game_, kBackupFolderName, problem);
}

// RestoreGame passes its summary to collect the results. Install passes null, and then an original
// that could not go back is an error, since a new install must not start on a half-restored game.
std::string GameFiles::FinishJournal(RestoreSummary *restore) {
    std::vector<BackupRow> rows;
    const std::string job = Journal(rows);
    if (job == "install") {
        RollInstall(rows);
    } else if (job == "restore") {
        RestoreSummary own;
        RollRestore(rows, restore ? *restore : own);
        if (!restore && !own.problems.empty())
            throw HostFailure("An interrupted restore could not put every original back: " + own.problems[0] + ".");
    } else {
        // A run stopped before its journal was written left at most a staging folder.
        RemoveStage();
    }
    return job;
}

// Prepares everything in the staging folder and decides for all archives before the first one is
// moved. A failure or a refusal therefore ends the run with the game's own files as they were.
InstallSummary Install(const std::vector<DLL_record> &plugins, const InstallOptions &options, GameFiles &files) {
    InstallSummary summary;
    platform::FileInfo info;
    if (!platform::PathInfo(options.game, info, true) || info.kind != platform::FileKind::Folder)
        throw HostFailure("\"" + options.game + "\" is no folder.");
    // A dry run changes nothing in GAME, not even to finish an interrupted run.
    if (!options.dryRun) {
        files.Lock();
        // Must come before the record is read, because finishing a job rewrites or removes it.
        summary.finished = files.FinishJournal(nullptr);
        if (!files.HasBackupFolder()) files.Lock(); // a finished restore took the folder away
    }

    std::optional<Manifest> manifest = ReadManifest(options.out + "/" + kManifestName);
    if (!manifest) throw HostFailure("There is no " + std::string(kManifestName) + " in " + options.out + ".");
    std::map<std::string, BackupRow> record;
    for (BackupRow &row : files.Record())
        record[row.rel] = row;
    // Each rebuild reads the game's original: the one kept aside when an earlier install replaced it.
    std::map<std::string, std::string> sources;
    for (ManifestRow &row : manifest->rows) {
        // Several manifest rows can belong to one archive; its name is checked and its source
        // chosen once, then reused.
        auto known = sources.find(row.archiveRel);
        if (known == sources.end()) {
            // Only the first part of the path can collide with the backup's own files:
            // "Vorlen-Lock/a.pak" is refused, "data/vorlen-lock" is not. Lower case is compared
            // because some file systems take both spellings for one name.
            const std::string top = Lower(row.archiveRel.substr(0, row.archiveRel.find('/')));
            for (const char *own : {kBackupFolderName, kRecordName, kJournalName, kLockName, kStageName})
                if (top == own)
                    throw HostFailure("The archive " + row.archiveRel + " takes a name of " + kBackupFolderName +
                                      "; it cannot be installed.");
            const std::string rel = record.count(row.archiveRel) ? Below(row.archiveRel) : row.archiveRel;
            files.Exists(rel); // throws when a link stands on the way
            known = sources.emplace(row.archiveRel, files.Abs(rel)).first;
        }
        row.source = known->second;
    }
    std::map<std::string, ManifestArchive> unpacked;
    for (const ManifestArchive &a : manifest->archives)
        unpacked[a.archiveRel] = a;

    PackOptions pack;
    pack.out = options.out;
    // Staging inside the game folder lets RollInstall move a finished archive into place by a
    // rename.
    pack.newGame = files.Abs(Below(kStageName));
    pack.threads = options.threads;
    pack.dryRun = options.dryRun;
    summary.pack = Pack(plugins, pack, *manifest);
    if (options.dryRun) return summary;
    // One failed archive stops the whole install; archives that could not be packed stop it too
    // unless the caller chose to skip them.
    if (!summary.pack.failures.empty() || (!summary.pack.notPacked.empty() && !options.skipUnpackable)) {
        files.RemoveStage();
        files.RemoveIfUnused();
        return summary;
    }

    std::vector<BackupRow> rows;
    std::vector<InstalledArchive> installed;
    for (const PackedArchive &a : summary.pack.archives) {
        if (!a.written) continue;
        // Only collects the reason, so the loop goes on and the user sees the objections to all
        // archives at once.
        auto refuse = [&](const std::string &why) {
            summary.refused.push_back(a.archiveRel + ": " + why + (options.force ? "" : " (--force installs it)"));
        };
        const auto earlier = record.find(a.archiveRel);
        const bool kept = earlier != record.end();
        // After an earlier install the game's file is a rebuilt one, so the original is measured
        // at its kept copy.
        const std::optional<Sum> original = files.SumOf(kept ? Below(a.archiveRel) : a.archiveRel);
        const auto wasUnpacked = unpacked.find(a.archiveRel);
        if (!original) throw HostFailure("The game's archive " + a.archiveRel + " is gone.");
        if (wasUnpacked == unpacked.end())
            refuse("the manifest has no checksum of it to tell whether it changed since it was unpacked");
        else if (*original != Sum{wasUnpacked->second.size, wasUnpacked->second.xxh64})
            refuse("it changed since it was unpacked");
        // Protects an archive that something else, such as an update of the game, has written
        // since. One that is missing from the game compares unequal and is refused as well.
        if (kept && files.SumOf(a.archiveRel) != earlier->second.installed)
            refuse("it changed since the last pack --into put it there");
        const std::optional<Sum> staged = files.SumOf(Staged(a.archiveRel));
        if (!staged) throw HostFailure("The rebuilt " + a.archiveRel + " is gone from " + pack.newGame + ".");
        // For a kept original the recorded sum is carried on, not the one just measured. If the
        // kept file was altered and the install forced, a restore can still notice it.
        rows.push_back({a.archiveRel, kept ? earlier->second.original : *original, *staged});
        installed.push_back({a.archiveRel, !kept, a.entries});
    }
    if (!summary.refused.empty() && !options.force) {
        files.RemoveStage();
        files.RemoveIfUnused();
        return summary;
    }
    // Reached with entries only under force, when the archives are installed after all and so
    // count as not refused.
    summary.refused.clear();
    // The record to be: the earlier one with this run's archives in it.
    for (const BackupRow &row : rows)
        record[row.rel] = row;
    // The journal's rows become the record, so they include earlier archives too. With "a.pak"
    // recorded and "b.pak" rebuilt now, both are listed, and RollInstall skips "a.pak" because
    // nothing is staged for it.
    std::vector<BackupRow> all;
    for (const auto &[rel, row] : record)
        all.push_back(row);
    if (!rows.empty()) {
        // The turning point of the run: a stop before it leaves just a staging folder, which the
        // next run clears; a stop after it is completed by the next run.
        files.WriteJournal("install", all);
        files.RollInstall(all);
    } else {
        files.RemoveStage();
        files.RemoveIfUnused();
    }
    summary.installed = std::move(installed);
    return summary;
}

} // namespace

InstallSummary PackIntoGame(const std::vector<DLL_record> &plugins, const InstallOptions &options) {
    GameFiles files(options.game);
    try {
        return Install(plugins, options, files);
    } catch (const HostFailure &) {
        // A run refused before it installed anything leaves no backup folder behind.
        try {
            // A failure of this clean-up is swallowed, so that the caller gets the error that
            // ended the install and not a later one.
            files.RemoveIfUnused();
        } catch (const HostFailure &) {
        }
        throw;
    }
}

RestoreSummary RestoreGame(const std::string &game) {
    RestoreSummary summary;
    GameFiles files(game);
    // Returns before Lock, which would make a backup folder in a game that has none.
    if (!files.HasBackupFolder()) return summary;
    summary.hadBackup = true;
    files.Lock();
    // An interrupted install is first completed, which gives a full record; its originals then go
    // back through the normal path below.
    summary.finished = files.FinishJournal(&summary);
    // A finished restore has already filled the summary, including what could not go back; a
    // second pass would report the same rows twice.
    if (summary.finished == "restore" || !files.HasBackupFolder()) return summary;
    const std::vector<BackupRow> rows = files.Record();
    // Written before the first rename, so that a stopped restore is carried on and not mistaken
    // for a finished install.
    files.WriteJournal("restore", rows);
    files.RollRestore(rows, summary);
    return summary;
}

} // namespace vorlen
