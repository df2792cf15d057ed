#include "unpack.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "commands.h"
#include "game_install.h"
#include "game_plugins.h"
#include "manifest.h"
#include "platform/file.h"
#include "platform/file_time.h"
#include "platform/path_text.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "temp_names.h"
#include "work_pool.h"
#include "xxh64.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// 32 MiB, or 33554432 bytes; entries of at least this size get all the threads.
constexpr uint64_t kLargeEntry = 32u << 20;
// A plug-in that reports no outcomes tells a name collision only in its log line.
constexpr const char *kRefusedAsEarlier = "an earlier item of this run wrote a file of that name";

// Names compared as a file system that folds case would, so that the tree is the same on both.
std::string Key(const std::string &name) {
    std::string key = name;
    // Only A to Z are folded; other bytes are compared as they are.
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// `base`, or base~2, base~3 ... whichever `taken` does not hold yet; taken then holds it.
std::string Claim(std::unordered_set<std::string> &taken, const std::string &base) {
    // With "data" taken, "Data" becomes "Data~2": the comparison ignores case but the result keeps
    // it. The caller holds the lock that guards `taken` once workers run.
    std::string name = base;
    for (int n = 2; taken.count(Key(name)); ++n)
        name = base + "~" + std::to_string(n);
    taken.insert(Key(name));
    return name;
}

std::string Join(const std::string &folder, const std::string &name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The folder part of a "/"-separated relative path ("" for a name alone).
std::string FolderOf(const std::string &rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string Extension(const std::string &path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // "a/b.tar.GZ" gives "gz"; a dot in a folder's name, as in "v1.2/readme", and a dot at the
    // very end both give an empty string.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "";
    return Key(path.substr(dot + 1));
}

struct EntryPlan {
    std::string name;
    uint64_t size = 0;
    int64_t time = 0;     // seconds since 1970 UTC; 0: none
    std::string folder;   // relative to OUT: the entry's folder (the archive's or a collision one)
    std::string datafile; // the folder name beside it for its resources
};

struct ArchivePlan {
    std::string path;   // absolute
    std::string rel;    // relative to its PATH root, "/" separators
    std::string folder; // relative to OUT
    size_t root = 0;    // which of the paths it was found under
    const DLL_record *plugin = nullptr;
    std::vector<EntryPlan> entries;
    // Names taken in each folder of the archive, for names that only the extraction tells.
    std::mutex lock;
    // Keyed by folder relative to OUT, with the names folded by Key. Planning fills it on one
    // thread; workers take `lock` before they claim a name.
    std::unordered_map<std::string, std::unordered_set<std::string>> taken;
};

using WorkKey = std::pair<std::string, int32_t>; // archive rel, entry index

struct WorkRecord {
    std::vector<ManifestRow> rows;
    bool failed = false;
    uint64_t written = 0; // bytes of its outputs that this run wrote
};

// An earlier run's record of an entry against what OUT holds now.
struct Found {
    bool whole = false; // every output there as recorded, the entry's own among them
    // The outputs there with another size or checksum, by path: edited since.
    std::map<std::string, ManifestRow> edited;
};

// The outputs kept as they are while the rest of an entry is made again, by path; each one's
// row is the earlier run's, so that pack still sees the edit.
using KeptRows = std::map<std::string, ManifestRow>;

// A plug-in's handle with the lines of the call being made.
struct Captured {
    std::vector<std::string> lines;
    // The sink points at this object, which must therefore neither move nor go away while a handle
    // still uses it.
    std::function<void(const std::string &)> Sink() {
        return [this](const std::string &line) { lines.push_back(line); };
    }
};

class Unpacker {
public:
    // Both arguments are kept by reference and must outlive the object.
    Unpacker(const std::vector<DLL_record> &plugins, const UnpackOptions &options)
        : plugins_(plugins), options_(options) {}

    UnpackSummary Run();

private:
    struct Worker {
        int id = 0;
        const ArchivePlan *archive = nullptr;
        std::unique_ptr<PluginArchive> handle;
        Captured captured;
        std::set<std::string> workFolders; // relative to OUT
    };

    void Walk();
    void WalkFolder(const std::string &folder, const std::string &rel);
    void AddCandidate(const std::string &path, const std::string &rel, const std::vector<std::string> &siblingFolders);
    void FindClashes();
    // False when the archive could not be loaded (a failure of its own).
    bool PlanArchive(ArchivePlan &archive);
    void ExtractEntry(ArchivePlan &archive, int32_t index, Worker &worker);
    Found Examine(const WorkKey &key, const ArchivePlan &archive, int32_t index) const;
    void EmptyBut(const std::string &folderRel, const KeptRows &kept) const;
    // `decoded`, when not null, is the datafile at `datafilePath` kept open from its extraction,
    // its lines going to `captured`.
    void Convert(const ArchivePlan &archive, int32_t index, const std::string &datafilePath,
                 const std::string &folderRel, const std::string &workRel, const DLL_record &plugin, WorkRecord &record,
                 KeptRows &kept, PluginDatafile *decoded, Captured &captured);
    bool ExtractItem(PluginDatafile &df, Captured &captured, int32_t item, const std::string &folder);
    // The row of an output; its size and checksum those the plug-in reported (`written`) or, from
    // a plug-in that reports none, read back from the file.
    ManifestRow Row(const std::string &relPath, const ArchivePlan &archive, int32_t index,
                    const PluginOutcome *written = nullptr);
    void Fail(std::string item, std::string reason);
    void Commit(const WorkKey &key, WorkRecord record);
    void Checkpoint(bool final);
    std::string Abs(const std::string &rel) const {
        return platform::Utf8Path(platform::FsPath(options_.out) / platform::FsPath(rel));
    }
    // Each works on OUT/rel through folders of OUT only: a link among them, which would take the
    // outputs elsewhere, fails the item with the link's name.
    void MakeFolders(const std::string &rel) const;
    void Remove(const std::string &rel) const;
    void Rename(const std::string &from, const std::string &to) const;

    const std::vector<DLL_record> &plugins_;
    const UnpackOptions &options_;
    std::vector<std::unique_ptr<ArchivePlan>> archives_;
    // Names taken in each folder of OUT by the archives' folders, by the folder's path.
    std::unordered_map<std::string, std::unordered_set<std::string>> outNames_;
    std::unordered_set<std::string> walked_; // archive paths already planned
    size_t root_ = 0;                        // the path being walked

    std::map<WorkKey, WorkRecord> previous_;
    std::map<std::string, ManifestArchive> previousArchives_;
    std::mutex lock_; // guards what follows
    std::map<WorkKey, WorkRecord> records_;
    std::map<std::string, ManifestArchive> archiveSums_;
    std::set<WorkKey> visited_;
    UnpackSummary summary_;
    // Atomic because the reporter reads it without the lock; total_ is complete before the
    // reporter starts.
    std::atomic<uint64_t> done_{0};
    uint64_t total_ = 0;
    int threads_ = 1;
    // Set when the plug-in refuses the datafile flags; it ends the run early, and entries not yet
    // begun are left without a record.
    std::atomic<bool> stop_{false};
};

void Unpacker::MakeFolders(const std::string &rel) const {
    std::string problem;
    if (!platform::MakeFoldersBelow(options_.out, rel, problem)) throw HostFailure(problem);
}

void Unpacker::Remove(const std::string &rel) const {
    std::string problem;
    if (!platform::RemoveBelow(options_.out, rel, problem)) throw HostFailure(problem);
}

void Unpacker::Rename(const std::string &from, const std::string &to) const {
    std::string problem;
    if (!platform::RenameBelow(options_.out, from, to, problem)) throw HostFailure(problem);
}

// Takes lock_, which is not recursive, so it must not be called with that lock held.
void Unpacker::Fail(std::string item, std::string reason) {
    std::lock_guard<std::mutex> hold(lock_);
    summary_.failures.push_back({std::move(item), std::move(reason)});
}

void Unpacker::Walk() {
    for (root_ = 0; root_ < options_.paths.size(); ++root_) {
        const std::string &given = options_.paths[root_];
        platform::FileInfo info;
        if (!platform::PathInfo(given, info, true)) {
            Fail(given, "Cannot open it. " + platform::ErrorText());
            continue;
        }
        if (info.kind == platform::FileKind::Folder) {
            WalkFolder(given, "");
        } else if (info.kind == platform::FileKind::Plain) {
            AddCandidate(given, platform::Utf8Path(platform::FsPath(given).filename()), {});
        } else {
            Fail(given, std::string("It is ") + platform::KindName(info.kind) + ", not a plain file or a folder.");
        }
    }
}

void Unpacker::WalkFolder(const std::string &folder, const std::string &rel) {
    std::vector<std::string> names = platform::FolderNames(folder);
    std::sort(names.begin(), names.end());
    platform::FileInfo outInfo;
    const bool haveOut = platform::PathInfo(options_.out, outInfo, true);
    std::vector<std::string> folders, files;
    auto at = [&](const std::string &name) {
        return platform::Utf8Path(platform::FsPath(folder) / platform::FsPath(name));
    };
    for (const std::string &name : names) {
        platform::FileInfo info;
        if (!platform::PathInfo(at(name), info, false)) continue;
        if (info.kind == platform::FileKind::Folder) {
            // OUT inside the game folder is never taken for a part of the game, nor are the
            // originals that a pack into the game kept aside.
            if (haveOut && info.device == outInfo.device && info.file == outInfo.file) continue;
            if (name == kBackupFolderName) continue;
            folders.push_back(name);
        } else if (info.kind == platform::FileKind::Plain) {
            files.push_back(name);
        } else {
            // Links are not followed out of the folder.
            summary_.skipped.push_back({at(name), info.kind == platform::FileKind::Other
                                                      ? "a link or not a plain file, not followed"
                                                      : platform::KindName(info.kind)});
        }
    }
    for (const std::string &name : files)
        AddCandidate(at(name), Join(rel, name), folders);
    for (const std::string &name : folders)
        WalkFolder(at(name), Join(rel, name));
}

void Unpacker::AddCandidate(const std::string &path, const std::string &rel,
                            const std::vector<std::string> &siblingFolders) {
    const DLL_record *plugin = RecogniseFile(plugins_, path, false, PluginArchive::Offered);
    if (!plugin) {
        summary_.skipped.push_back({path, "no plug-in takes it for an archive"});
        return;
    }
    std::error_code ec;
    const std::string canonical = platform::Utf8Path(fs::weakly_canonical(platform::FsPath(path), ec));
    if (!walked_.insert(ec ? path : canonical).second) return;
    auto archive = std::make_unique<ArchivePlan>();
    archive->path = path;
    archive->rel = rel;
    archive->root = root_;
    archive->plugin = plugin;
    const std::string parent = FolderOf(rel);
    const std::string fileName = rel.substr(parent.empty() ? 0 : parent.size() + 1);
    std::unordered_set<std::string> &taken = outNames_[parent];
    if (parent.empty()) taken.insert(Key(kManifestName));
    // A folder of the game mirrored into OUT keeps its name; an archive's folder goes around it.
    for (const std::string &f : siblingFolders)
        taken.insert(Key(f));
    std::string name = ArchiveFolderName(fileName);
    if (taken.count(Key(name))) name = fileName;
    archive->folder = Join(parent, Claim(taken, name));
    archives_.push_back(std::move(archive));
}

void Unpacker::FindClashes() {
    // Within one path the archives' folders go around one another; across paths nothing tells them apart.
    std::unordered_map<std::string, std::vector<const ArchivePlan *>> byRel;
    for (const auto &archive : archives_) {
        std::vector<const ArchivePlan *> &alike = byRel[Key(archive->rel)];
        for (const ArchivePlan *earlier : alike)
            if (earlier->root != archive->root) {
                summary_.clashes.push_back({archive->rel, earlier->path, archive->path});
                break;
            }
        alike.push_back(archive.get());
    }
}

bool Unpacker::PlanArchive(ArchivePlan &archive) {
    Captured captured;
    PluginArchive handle(*archive.plugin, archive.path, captured.Sink());
    if (!handle.Opened()) {
        Fail(archive.rel, GaveUp(handle, captured.lines, "The plug-in could not load the archive."));
        return false;
    }
    const int32_t count = handle.Count();
    archive.entries.resize(static_cast<size_t>(count));
    std::unordered_set<std::string> &root = archive.taken[archive.folder];
    std::unordered_map<std::string, int> holders;
    for (int32_t i = 0; i < count; ++i) {
        const PluginArchive::Item item = handle.ItemAt(i);
        EntryPlan &e = archive.entries[static_cast<size_t>(i)];
        e.name = item.name;
        e.size = item.size;
        e.time = item.time;
        if (!e.name.empty()) root.insert(Key(e.name));
    }
    // The second holder of a name goes into collision folder 2, the third into 3, and so on.
    std::map<int, std::string> collisionFolders;
    for (EntryPlan &e : archive.entries) {
        const int holder = e.name.empty() ? 1 : ++holders[Key(e.name)];
        if (holder == 1) {
            e.folder = archive.folder;
            continue;
        }
        auto found = collisionFolders.find(holder);
        if (found == collisionFolders.end())
            found = collisionFolders.emplace(holder, Join(archive.folder, Claim(root, CollisionFolder(holder)))).first;
        e.folder = found->second;
        archive.taken[e.folder].insert(Key(e.name));
    }
    for (EntryPlan &e : archive.entries)
        if (!e.name.empty()) e.datafile = Claim(archive.taken[e.folder], DatafileFolderName(e.name));
    total_ += [&] {
        uint64_t sum = 0;
        for (const EntryPlan &e : archive.entries)
            sum += e.size;
        return sum;
    }();
    return true;
}

ManifestRow Unpacker::Row(const std::string &relPath, const ArchivePlan &archive, int32_t index,
                          const PluginOutcome *written) {
    ManifestRow row;
    row.path = relPath;
    if (written) {
        row.size = written->size;
        row.xxh64 = written->xxh64;
    } else if (!HashFile(Abs(relPath), row.size, row.xxh64))
        throw HostFailure("Cannot read back \"" + Abs(relPath) + "\". " + platform::ErrorText());
    row.kind = "entry";
    row.source = archive.path;
    row.archiveRel = archive.rel;
    row.entryIndex = index;
    row.entryName = archive.entries[static_cast<size_t>(index)].name;
    return row;
}

Found Unpacker::Examine(const WorkKey &key, const ArchivePlan &archive, int32_t index) const {
    Found found;
    auto at = previous_.find(key);
    if (at == previous_.end()) return found;
    const WorkRecord &record = at->second;
    const EntryPlan &entry = archive.entries[static_cast<size_t>(index)];
    bool hasEntry = false, missing = false;
    std::set<std::string> sound; // folders of the rows found to be no links, each looked at once
    auto throughFolders = [&](const std::string &folder) {
        std::string problem;
        if (sound.count(folder)) return true;
        if (!platform::FoldersBelow(options_.out, folder, problem)) return false;
        sound.insert(folder);
        return true;
    };
    for (const ManifestRow &row : record.rows) {
        if (row.kind == "entry") hasEntry = row.entryName == entry.name;
        uint64_t size = 0, sum = 0;
        platform::FileInfo info;
        // An output reached through a link is not where the tree holds it: made again.
        if (!throughFolders(FolderOf(row.path)) || !platform::PathInfo(Abs(row.path), info, false) ||
            info.kind != platform::FileKind::Plain || (info.size == row.size && !HashFile(Abs(row.path), size, sum)))
            missing = true;
        else if (info.size != row.size || sum != row.xxh64)
            found.edited.emplace(row.path, row);
    }
    found.whole = hasEntry && !missing && !record.failed;
    return found;
}

void Unpacker::EmptyBut(const std::string &folderRel, const KeptRows &kept) const {
    for (const std::string &name : platform::FolderNames(Abs(folderRel))) {
        const std::string rel = Join(folderRel, name);
        platform::FileInfo info;
        if (!platform::PathInfo(Abs(rel), info, false)) continue;
        if (info.kind == platform::FileKind::Plain && kept.count(rel)) continue;
        const auto below = kept.lower_bound(rel + "/");
        if (info.kind == platform::FileKind::Folder && below != kept.end() && below->first.starts_with(rel + "/")) {
            EmptyBut(rel, kept);
            continue;
        }
        Remove(rel);
    }
}

void Unpacker::ExtractEntry(ArchivePlan &archive, int32_t index, Worker &worker) {
    const EntryPlan &entry = archive.entries[static_cast<size_t>(index)];
    const WorkKey key{archive.rel, index};
    const std::string what = archive.rel + ": entry " + std::to_string(index) + " " + entry.name;
    struct Done {
        std::atomic<uint64_t> &done;
        uint64_t size;
        ~Done() { done += size; }
    } progress{done_, entry.size};
    if (stop_) return;
    Found found = Examine(key, archive, index);
    if (found.whole && (found.edited.empty() || !options_.replaceEdited)) {
        WorkRecord kept = previous_.at(key);
        std::lock_guard<std::mutex> hold(lock_);
        ++summary_.keptEntries;
        ++summary_.entries;
        for (const auto &[path, row] : found.edited)
            summary_.keptEdited.push_back(path);
        records_[key] = std::move(kept);
        visited_.insert(key);
        return;
    }
    KeptRows kept;
    std::set<std::string> replacing; // edited outputs to make again, listed once they are
    if (options_.replaceEdited) {
        for (const auto &[path, row] : found.edited)
            replacing.insert(path);
    } else {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto &[path, row] : found.edited)
            summary_.keptEdited.push_back(path);
        kept = std::move(found.edited);
    }
    WorkRecord record;
    const std::string workRel = Join(archive.folder, WorkFolderName(worker.id));
    const std::string workFolder = Abs(workRel);
    std::string resourceWork;   // beside the entry in the work folder, when made apart
    std::string datafileFolder; // absolute, once known
    try {
        if (worker.archive != &archive) {
            worker.handle.reset();
            worker.archive = &archive;
            worker.captured.lines.clear();
            worker.handle = std::make_unique<PluginArchive>(*archive.plugin, archive.path, worker.captured.Sink());
            if (!worker.handle->Opened())
                throw HostFailure(
                    GaveUp(*worker.handle, worker.captured.lines, "The plug-in could not load the archive."));
            worker.handle->ReportOutcomes();
        }
        const bool reporting = worker.handle->Reporting();
        // The entry lands in a folder of this worker's first, so that the name the plug-in
        // gave it is known whatever it made of the listed name, and so that every name there
        // is the entry's (even one of a temporary file's form).
        // Only an ended process that had this one's number can have left it: nothing there is an output.
        if (!worker.workFolders.count(workRel)) Remove(workRel);
        // Made, or looked at again, for every entry: the plug-in writes into it by its path.
        MakeFolders(workRel);
        worker.workFolders.insert(workRel);
        worker.captured.lines.clear();
        // A large entry's blocks are shared out too, so that a game's biggest file does not
        // leave the other cores idle at the end.
        worker.handle->SetThreads(entry.size >= kLargeEntry ? threads_ : 1);
        worker.handle->BeginRun([](const std::string &) { return true; });
        // The entry's datafile kept open from its decoding, where the plug-in offers that, so
        // that its resources are not read back from the file just written.
        Captured datafileLines;
        std::optional<PluginDatafile> decoded;
        const bool done = PluginArchive::ExtractOpenOffered(*archive.plugin)
                              ? worker.handle->ExtractOpen(index, workFolder, 0, decoded, datafileLines.Sink())
                              : worker.handle->Extract(index, workFolder);
        if (!done)
            throw HostFailure(GaveUp(*worker.handle, worker.captured.lines, "The plug-in gave up on the entry.",
                                     workFolder, Abs(entry.folder)));
        std::vector<std::string> written;
        const PluginOutcome *own = nullptr;
        if (reporting) {
            for (const PluginOutcome &o : worker.handle->Outcomes())
                if (o.Written()) {
                    written.push_back(o.path);
                    own = &o;
                }
        } else {
            written = platform::FolderNames(workFolder);
        }
        if (written.size() != 1) throw HostFailure("The plug-in wrote " + std::to_string(written.size()) + " files.");
        std::string name = written[0];
        if (name != entry.name) {
            std::lock_guard<std::mutex> hold(archive.lock);
            const std::string given = Claim(archive.taken[entry.folder], name);
            if (given != name) {
                std::lock_guard<std::mutex> holdSummary(lock_);
                summary_.renamed.push_back(Join(entry.folder, given));
            }
            name = given;
        } else if (entry.folder != archive.folder) {
            std::lock_guard<std::mutex> hold(lock_);
            summary_.renamed.push_back(Join(entry.folder, name));
        }
        const std::string relPath = Join(entry.folder, name);
        const std::string extractedRel = Join(workRel, written[0]);
        const std::string extracted = Abs(extractedRel);
        resourceWork = extracted + ".d";
        // An edited datafile stays as it is; its resources come from the archive's own bytes.
        std::string datafilePath = extracted;
        if (const auto edited = kept.find(relPath); edited != kept.end()) {
            record.rows.push_back(edited->second);
            kept.erase(edited);
        } else {
            MakeFolders(entry.folder);
            Rename(extractedRel, relPath);
            // The entry's own time, as tar gives it, also from a plug-in that did not give it;
            // a time that cannot be set leaves the output as good as it is.
            if (entry.time != 0) platform::SetModifiedTime(Abs(relPath), entry.time);
            datafilePath = Abs(relPath);
            record.rows.push_back(Row(relPath, archive, index, own));
            record.written += record.rows.back().size;
        }
        if (const DLL_record *plugin = RecogniseFile(plugins_, datafilePath, true, PluginDatafile::Offered)) {
            std::string datafile = entry.datafile;
            if (name != entry.name || datafile.empty()) {
                std::lock_guard<std::mutex> hold(archive.lock);
                datafile = Claim(archive.taken[entry.folder], DatafileFolderName(name));
            }
            datafileFolder = Abs(Join(entry.folder, datafile));
            // The kept datafile serves when it is this plug-in's and bears the name of the file.
            PluginDatafile *same =
                decoded && plugin == archive.plugin && (datafilePath == extracted || name == written[0]) ? &*decoded
                                                                                                         : nullptr;
            Convert(archive, index, datafilePath, Join(entry.folder, datafile), extractedRel + ".d", *plugin, record,
                    kept, same, datafileLines);
        }
        if (datafilePath == extracted) Remove(extractedRel);
    } catch (const std::exception &e) {
        record.failed = true;
        const std::string reason =
            datafileFolder.empty() ? e.what() : InFinalFolder(e.what(), resourceWork, datafileFolder);
        Fail(what, InFinalFolder(reason, workFolder, Abs(entry.folder)));
        // What a failed move left must not be taken for the next entry's output.
        std::string problem;
        if (worker.workFolders.count(workRel)) {
            std::vector<std::string> names;
            if (worker.handle && worker.handle->Reporting()) {
                for (const PluginOutcome &o : worker.handle->Outcomes())
                    if (o.Written()) names.push_back(o.path);
            } else {
                names = platform::FolderNames(workFolder);
            }
            for (const std::string &name : names)
                platform::RemoveBelow(options_.out, Join(workRel, name), problem);
        }
    }
    // An edited output this run did not make again is still there, and still the manifest's.
    for (auto &[path, row] : kept)
        record.rows.push_back(std::move(row));
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!record.failed) ++summary_.entries;
        for (const ManifestRow &row : record.rows)
            if (replacing.count(row.path)) summary_.replacedEdited.push_back(row.path);
    }
    Commit(key, std::move(record));
}

bool Unpacker::ExtractItem(PluginDatafile &df, Captured &captured, int32_t item, const std::string &folder) {
    captured.lines.clear();
    try {
        return df.Extract(item, folder, options_.datafileFlags);
    } catch (const HostFailure &) {
        if (options_.datafileFlags == 0) throw;
        // A flag the plug-in does not offer is a bad call: the same item without flags tells.
        captured.lines.clear();
        // Inside the handler, `throw` passes on the first failure: if the item fails without flags
        // as well, the flags were not the cause.
        if (!df.Extract(item, folder, 0)) throw;
        // The item was written, but without the output the flags asked for. The whole run stops,
        // and false together with stop_ keeps Convert from reporting the item as failed.
        stop_ = true;
        std::lock_guard<std::mutex> hold(lock_);
        summary_.flagsRefused = true;
        return false;
    }
}

void Unpacker::Convert(const ArchivePlan &archive, int32_t index, const std::string &datafilePath,
                       const std::string &folderRel, const std::string &workRel, const DLL_record &plugin,
                       WorkRecord &record, KeptRows &kept, PluginDatafile *decoded, Captured &captured) {
    const std::string what =
        archive.rel + ": entry " + std::to_string(index) + " " + archive.entries[static_cast<size_t>(index)].name;
    // What an earlier run left here is this entry's and is made again, but for the edited outputs kept.
    const auto firstKept = kept.lower_bound(folderRel + "/");
    const bool apart = firstKept != kept.end() && firstKept->first.starts_with(folderRel + "/");
    MakeFolders(folderRel);
    EmptyBut(folderRel, kept);
    // With outputs kept the resources are made apart, in the work folder, and then take their
    // places, so that no edited output is written over.
    const std::string baseRel = apart ? workRel : folderRel;
    if (apart) {
        Remove(workRel);
        MakeFolders(workRel);
    }
    const std::string base = Abs(baseRel);
    std::optional<PluginDatafile> opened;
    PluginDatafile &df = decoded ? *decoded : opened.emplace(plugin, datafilePath, captured.Sink());
    if (!df.Opened()) throw HostFailure(GaveUp(df, captured.lines, "The plug-in could not load the datafile."));
    const bool reporting = df.ReportOutcomes();
    df.BeginRun([](const std::string &) { return true; });
    // As a large entry's blocks: a datafile of many textures would otherwise convert them all on
    // this one thread while the others idle at the end.
    std::error_code ec;
    const uintmax_t datafileSize = fs::file_size(platform::FsPath(datafilePath), ec);
    df.SetThreads(!ec && datafileSize >= kLargeEntry ? threads_ : 1);
    auto below = [&](const std::string &sub) { return sub.empty() ? baseRel : Join(baseRel, sub); };
    auto at = [&](const std::string &sub) { return Abs(below(sub)); };
    // The names already in each folder, so that what an item adds is what it wrote.
    std::map<std::string, std::unordered_set<std::string>> known;
    auto added = [&](const std::string &sub) {
        std::unordered_set<std::string> &seen = known[sub];
        std::vector<std::string> fresh;
        for (const std::string &name : platform::FolderNames(at(sub))) {
            platform::FileInfo info;
            if (seen.count(name)) continue;
            if (!platform::PathInfo(at(Join(sub, name)), info, false) || info.kind != platform::FileKind::Plain)
                continue;
            seen.insert(name);
            fresh.push_back(Join(sub, name));
        }
        return fresh;
    };
    std::vector<std::pair<int32_t, std::string>> outputs; // item, path relative to the work folder
    // What the plug-in reported of each output, by the same path: the latest of an output
    // rewritten over the run.
    std::map<std::string, PluginOutcome> reported;
    auto collect = [&](int32_t i, const std::string &sub) {
        if (!reporting) {
            for (const std::string &rel : added(sub))
                outputs.emplace_back(i, rel);
            return;
        }
        for (const PluginOutcome &o : df.Outcomes()) {
            if (!o.Written()) continue;
            const std::string rel = Join(sub, o.path);
            auto [place, fresh] = reported.insert_or_assign(rel, o);
            if (fresh) outputs.emplace_back(i, rel);
        }
    };
    auto collided = [&] {
        return reporting ? RefusedWith(df.Outcomes(), VorlenRefusedCollision)
                         : GaveUp(df, captured.lines, "").find(kRefusedAsEarlier) != std::string::npos;
    };
    const int32_t count = df.Count();
    bool failed = false;
    for (int32_t i = 0; i < count && !stop_; ++i) {
        const PluginDatafile::Item item = df.ItemAt(i);
        std::string sub;
        bool done = ExtractItem(df, captured, i, base);
        // An output whose name an earlier item took is made again in a collision folder.
        for (int n = 2; !done && !stop_ && collided(); ++n) {
            collect(i, sub);
            sub = CollisionFolder(n);
            MakeFolders(below(sub));
            done = ExtractItem(df, captured, i, at(sub));
            if (done) {
                std::lock_guard<std::mutex> hold(lock_);
                summary_.renamed.push_back(Join(folderRel, sub) + "/ (" + item.name + ")");
            }
        }
        collect(i, sub);
        if (!done && !stop_) {
            failed = true;
            Fail(what + ", resource " + std::to_string(i) + " " + item.name,
                 GaveUp(df, captured.lines, "The plug-in gave up on the resource.", base, Abs(folderRel)));
        }
    }
    // In the same order whatever order the folder lists its names in.
    std::sort(outputs.begin(), outputs.end());
    // Rows only now: a later item may write again what an earlier one began (a dump that grows
    // over the run).
    for (const auto &[i, sub] : outputs) {
        const std::string rel = Join(folderRel, sub);
        if (const auto edited = kept.find(rel); apart && edited != kept.end()) {
            Remove(below(sub));
            record.rows.push_back(edited->second);
            kept.erase(edited);
            continue;
        }
        if (apart) {
            MakeFolders(FolderOf(rel));
            Rename(below(sub), rel);
        }
        const PluginDatafile::Item item = df.ItemAt(i);
        const auto told = reported.find(sub);
        ManifestRow row = Row(rel, archive, index, told == reported.end() ? nullptr : &told->second);
        row.kind = "resource";
        row.itemIndex = i;
        row.itemName = item.name;
        row.type = item.type;
        record.written += row.size;
        record.rows.push_back(std::move(row));
    }
    if (apart) Remove(workRel);
    std::lock_guard<std::mutex> hold(lock_);
    ++summary_.datafiles;
    // A run stopped part-way through the datafile leaves it to be done again.
    record.failed = record.failed || failed || stop_;
}

void Unpacker::Commit(const WorkKey &key, WorkRecord record) {
    std::lock_guard<std::mutex> hold(lock_);
    summary_.bytes += record.written;
    records_[key] = std::move(record);
    visited_.insert(key);
}

void Unpacker::Checkpoint(bool final) {
    Manifest manifest;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto add = [&](const WorkKey &key, const WorkRecord &record) {
            for (const ManifestRow &row : record.rows)
                manifest.rows.push_back(row);
            if (record.failed) manifest.failed.push_back({key.first, key.second});
        };
        std::map<std::string, ManifestArchive> sums = archiveSums_;
        if (!final) sums.insert(previousArchives_.begin(), previousArchives_.end());
        for (const auto &[rel, sum] : sums)
            manifest.archives.push_back(sum);
        // Until the end, what an earlier run left whole and this one has not reached yet stays.
        std::map<WorkKey, const WorkRecord *> all;
        if (!final)
            for (const auto &[key, record] : previous_)
                all[key] = &record;
        for (const auto &[key, record] : records_)
            all[key] = &record;
        for (const auto &[key, record] : all)
            add(key, *record);
    }
    WriteManifest(Abs(kManifestName), manifest);
}

UnpackSummary Unpacker::Run() {
    Walk();
    FindClashes();
    if (!summary_.clashes.empty()) return summary_;

    // OUT itself may be a link: it is the user's choice of folder.
    std::error_code ec;
    fs::create_directories(platform::FsPath(options_.out), ec);
    platform::FileInfo outInfo;
    if (!platform::PathInfo(options_.out, outInfo, true) || outInfo.kind != platform::FileKind::Folder)
        throw HostFailure("Cannot make the folder \"" + options_.out + "\". " + (ec ? ec.message() : ""));
    if (std::optional<Manifest> earlier = ReadManifest(Abs(kManifestName))) {
        for (ManifestRow &row : earlier->rows) {
            WorkRecord &r = previous_[{row.archiveRel, row.entryIndex}];
            r.rows.push_back(std::move(row));
        }
        for (const ManifestFailure &f : earlier->failed)
            previous_[{f.archiveRel, f.entryIndex}].failed = true;
        for (const ManifestArchive &a : earlier->archives)
            previousArchives_[a.archiveRel] = a;
    }
    // An output the manifest names is never taken for a leftover, whatever its name.
    std::set<std::string> recorded;
    for (const auto &[key, record] : previous_)
        for (const ManifestRow &row : record.rows)
            recorded.insert(row.path);
    summary_.leftoversRemoved = RemoveLeftovers(options_.out, recorded);

    for (auto &archive : archives_) {
        try {
            if (PlanArchive(*archive)) ++summary_.archives;
        } catch (const HostFailure &e) {
            Fail(archive->rel, e.what());
        }
    }

    const int threads = options_.threads > 0 ? options_.threads : AllCores();
    threads_ = threads;
    std::vector<Worker> workers(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i)
        workers[static_cast<size_t>(i)].id = i;

    // Progress and checkpoints on a thread of their own, until the pool is done.
    std::mutex tickLock;
    std::condition_variable tick;
    bool finished = false;
    std::thread reporter([&] {
        auto last = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> hold(tickLock);
        while (!tick.wait_for(hold, std::chrono::milliseconds(200), [&] { return finished; })) {
            if (options_.progress) options_.progress(done_, total_);
            const auto now = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(now - last).count() >= options_.checkpointSeconds) {
                last = now;
                try {
                    Checkpoint(false);
                } catch (const HostFailure &) {
                    // The final write reports it; a full disk may have room again by then.
                }
            }
        }
    });
    {
        WorkPool pool(threads, static_cast<size_t>(threads) * 4);
        // The archives whole, read while their entries are: what a pack into the game checks them against.
        for (auto &archive : archives_)
            if (!archive->entries.empty())
                pool.Submit([this, a = archive.get()](int) {
                    ManifestArchive sum{a->rel, 0, 0};
                    if (!HashFile(a->path, sum.size, sum.xxh64)) return;
                    std::lock_guard<std::mutex> hold(lock_);
                    archiveSums_[a->rel] = sum;
                });
        // On several threads the largest entries go first, so that the small ones fill the end
        // rather than one large entry keeping a thread busy while the others are idle.
        std::vector<std::pair<ArchivePlan *, int32_t>> order;
        for (auto &archive : archives_)
            for (int32_t i = 0; i < static_cast<int32_t>(archive->entries.size()); ++i)
                order.emplace_back(archive.get(), i);
        if (threads > 1)
            std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
                return a.first->entries[static_cast<size_t>(a.second)].size >
                       b.first->entries[static_cast<size_t>(b.second)].size;
            });
        for (const auto &job : order) {
            if (stop_) break;
            pool.Submit([this, a = job.first, i = job.second, &workers](int w) {
                ExtractEntry(*a, i, workers[static_cast<size_t>(w)]);
            });
        }
        pool.Wait();
        // Each worker's handle and work folders go on threads of their own: a folder's removal
        // may wait for the disk, and there are as many of them as workers times archives.
        for (Worker &w : workers)
            if (w.handle || !w.workFolders.empty())
                pool.Submit([this, &w](int) {
                    w.handle.reset();
                    std::string problem;
                    for (const std::string &folder : w.workFolders)
                        platform::RemoveBelow(options_.out, folder, problem);
                    w.workFolders.clear();
                });
        pool.Wait();
    }
    {
        std::lock_guard<std::mutex> hold(tickLock);
        finished = true;
    }
    tick.notify_all();
    reporter.join();
    if (options_.progress) options_.progress(done_, total_);
    // A run that stopped early keeps what an earlier run left whole and it did not reach.
    Checkpoint(!stop_);
    for (const auto &[key, record] : records_)
        for (const ManifestRow &row : record.rows)
            if (row.kind == "resource") ++summary_.filesByKind[Extension(row.path)];
    std::sort(summary_.keptEdited.begin(), summary_.keptEdited.end());
    std::sort(summary_.replacedEdited.begin(), summary_.replacedEdited.end());
    return summary_;
}

} // namespace

std::string CollisionFolder(int n) { return "collision-" + std::to_string(n); }

std::string ArchiveFolderName(const std::string &fileName) {
    const size_t dot = fileName.rfind('.');
    // "data.v2.pak" gives "data.v2"; ".cfg" stays whole, as cutting at its only dot would leave
    // nothing.
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// The suffix is needed because the folder lies beside the entry's own file and cannot share its
// name.
std::string DatafileFolderName(const std::string &entryName) { return entryName + ".d"; }

UnpackSummary Unpack(const std::vector<DLL_record> &plugins, const UnpackOptions &options) {
    return Unpacker(plugins, options).Run();
}

} // namespace vorlen
