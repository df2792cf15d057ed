#include "pack.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "commands.h"
#include "game_plugins.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "temp_names.h"
#include "work_pool.h"
#include "xxh64.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

constexpr size_t kNoRow = static_cast<size_t>(-1);
constexpr const char *kRecordFirstLine = "# vorlen-pack 1";
constexpr const char *kRecordColumns = "archive\tsize\txxh64";

std::string Join(const std::string &folder, const std::string &rel) {
    return platform::Utf8Path(platform::FsPath(folder) / platform::FsPath(rel));
}

std::string NameOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ExtensionOf(const std::string &path) {
    const std::string name = NameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
}

// The plug-in's refusal of a rebuild. One that tells it only in its log tells it by its "! "
// line, else by its last line, in the classic wording ("Not a DDS source file.").
std::string PluginReason(const PluginDatafile &df, const std::vector<std::string> &lines) {
    if (TellsAsData(df) || lines.empty()) return GaveUp(df, lines, "no reason given");
    return GaveUp(df, lines, lines.back());
}

bool RawDump(const std::string &extension) {
    return extension.size() == 8 && extension.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One archive entry's outputs, as the manifest has them (rows by number).
struct EntryWork {
    size_t entry = kNoRow;
    std::string name; // as every row of it names it
    std::vector<size_t> resources;
    // Filled by the planning and the datafile's rebuild.
    std::string replacement;                       // the file that takes the entry's place, when any
    std::vector<std::pair<int32_t, size_t>> items; // resource rebuilds: item, row
    std::vector<size_t> accepted;                  // the changed rows that go in with the entry
    std::map<size_t, size_t> itemRows;             // a picture's row to the row of the texture it shows
    std::string failure;                           // why its datafile could not be rebuilt at all
};

struct ArchiveWork {
    std::string rel;
    std::string source;
    size_t first = kNoRow; // its first row
    std::map<int32_t, EntryWork> entries;
};

// The archives an earlier pack wrote into NEWGAME, with what they were when it wrote them: by
// their bytes, so that the same run writes the same record on every system.
struct RecordRow {
    uint64_t size = 0;
    uint64_t xxh64 = 0;
};
using Record = std::map<std::string, RecordRow>;

class Packer {
public:
    Packer(const std::vector<DLL_record> &plugins, const PackOptions &options, Manifest manifest)
        : plugins_(plugins), options_(options), manifest_(std::move(manifest)), rows_(manifest_.rows) {}
    PackSummary Run();

private:
    std::string Abs(const std::string &rel) const { return Join(options_.out, rel); }
    std::string NewAbs(const std::string &rel) const { return Join(options_.newGame, rel); }
    [[noreturn]] void Refuse(const ManifestRow &row, const std::string &why) const {
        throw HostFailure("The manifest is refused at line " + std::to_string(row.line) + ": " + why +
                          "; nothing was packed.");
    }
    void NotPacked(size_t row, const std::string &reason) {
        std::lock_guard<std::mutex> hold(lock_);
        if (reasons_[row].empty()) reasons_[row] = reason;
    }
    void Fail(const std::string &what) {
        std::lock_guard<std::mutex> hold(lock_);
        summary_.failures.push_back(what);
    }
    void CheckFolders() const;
    std::string LinkOnTheWay(const std::string &root, const std::string &rel);
    void Group();
    // A task on the pool, or on this thread when pack runs on one.
    void Submit(WorkPool::Task task) {
        if (pool_)
            pool_->Submit(std::move(task));
        else
            task(0);
    }
    void Wait() {
        if (pool_) pool_->Wait();
    }
    void Scan(int threads);
    void Plan(EntryWork &work);
    std::string RefusedReason(const EntryWork &work, size_t row, const std::string &pluginReason) const;
    void RebuildDatafile(const ArchiveWork &archive, EntryWork &work, const std::string &temp);
    void RebuildArchive(const ArchiveWork &archive, PackedArchive &result);
    Record ReadRecord() const;
    void SettleRecord(const std::set<std::string> &rebuilt, const std::set<std::string> &failed);

    const std::vector<DLL_record> &plugins_;
    const PackOptions &options_;
    Manifest manifest_;
    const std::vector<ManifestRow> &rows_;
    std::vector<char> changed_;
    std::vector<std::string> reasons_; // per row: why its change does not go back
    std::map<std::string, ArchiveWork> archives_;
    std::unordered_map<std::string, std::string> folders_; // folder checked: the link found on the way, or ""
    std::optional<WorkPool> pool_;                         // one for the scan and both rebuilds: its threads start once
    int archiveThreads_ = 1;                               // each archive's rebuild compresses on as many
    std::mutex lock_;
    PackSummary summary_;
};

// Lying in one another, a rebuilt archive could take the place of an output being read.
void Packer::CheckFolders() const {
    std::error_code ec;
    const fs::path out = fs::weakly_canonical(platform::FsPath(options_.out), ec);
    const fs::path game = fs::weakly_canonical(platform::FsPath(options_.newGame), ec);
    auto within = [](const fs::path &inner, const fs::path &outer) {
        auto o = outer.begin(), i = inner.begin();
        for (; o != outer.end() && !o->empty(); ++o, ++i)
            if (i == inner.end() || *i != *o) return false;
        return true;
    };
    if (within(out, game) || within(game, out))
        throw HostFailure("NEWGAME \"" + options_.newGame + "\" and OUT \"" + options_.out +
                          "\" lie in one another; give NEWGAME a folder of its own.");
}

// The first folder of `rel` under `root` that is not a real folder but a link, or "" when none is
// (folders that are not there yet lead nowhere either).
std::string Packer::LinkOnTheWay(const std::string &root, const std::string &rel) {
    size_t slash = 0;
    while ((slash = rel.find('/', slash)) != std::string::npos) {
        const std::string folder = root + "/" + rel.substr(0, slash);
        ++slash;
        auto known = folders_.find(folder);
        if (known != folders_.end()) {
            if (!known->second.empty()) return known->second;
            continue;
        }
        platform::FileInfo info;
        const bool there = platform::PathInfo(folder, info, false);
        const bool link = there && info.kind != platform::FileKind::Folder && info.kind != platform::FileKind::Plain;
        const std::string found = !link ? ""
                                  : info.kind == platform::FileKind::Other
                                      ? folder
                                      : folder + " (" + platform::KindName(info.kind) + ")";
        folders_[folder] = found;
        if (link) return found;
        if (!there) break;
    }
    return "";
}

// Rows into archives and entries, each checked against the others and against the disk before
// anything is written.
void Packer::Group() {
    std::unordered_map<std::string, size_t> paths;     // in any case: one file on some systems
    std::unordered_map<std::string, std::string> rels; // archive in any case: its spelling
    for (size_t i = 0; i < rows_.size(); ++i) {
        const ManifestRow &row = rows_[i];
        if (!paths.emplace(Lower(row.path), i).second)
            Refuse(row, "the output " + row.path + " has a row already at line " +
                            std::to_string(rows_[paths[Lower(row.path)]].line));
        const std::string key = Lower(row.archiveRel);
        if (key == Lower(kPackRecordName)) Refuse(row, "the archive " + row.archiveRel + " would be pack's own record");
        auto [spelling, fresh] = rels.emplace(key, row.archiveRel);
        if (!fresh && spelling->second != row.archiveRel)
            Refuse(row, "the archives " + spelling->second + " and " + row.archiveRel + " differ only in case");
        const bool resource = row.kind == "resource";
        if (!InsideRelativePath(row.path) || !InsideRelativePath(row.archiveRel) || row.entryName.empty() ||
            (!resource && row.kind != "entry") || resource != (row.itemIndex && row.type))
            Refuse(row, "a value is not valid");
        ArchiveWork &a = archives_[row.archiveRel];
        if (a.first == kNoRow) {
            a.rel = row.archiveRel;
            a.source = row.source;
            a.first = i;
        } else if (a.source != row.source) {
            Refuse(row, "the archive " + row.archiveRel + " has another source at line " +
                            std::to_string(rows_[a.first].line));
        }
        EntryWork &e = a.entries[row.entryIndex];
        if (e.name.empty())
            e.name = row.entryName;
        else if (e.name != row.entryName)
            Refuse(row,
                   "entry " + std::to_string(row.entryIndex) + " of " + row.archiveRel + " has another name above");
        if (!resource) {
            if (e.entry != kNoRow)
                Refuse(row, "the entry has a row already at line " + std::to_string(rows_[e.entry].line));
            e.entry = i;
        } else {
            e.resources.push_back(i);
        }
        if (const std::string link = LinkOnTheWay(options_.out, row.path); !link.empty())
            Refuse(row, "the path leads through the link " + link);
    }
    for (const auto &[rel, a] : archives_) {
        const ManifestRow &first = rows_[a.first];
        if (const std::string link = LinkOnTheWay(options_.newGame, rel); !link.empty())
            Refuse(first, "the archive leads through the link " + link);
        platform::FileInfo info;
        if (platform::PathInfo(NewAbs(rel), info, false) && info.kind != platform::FileKind::Plain)
            Refuse(first,
                   "NEWGAME has " +
                       std::string(info.kind == platform::FileKind::Other ? "a link" : platform::KindName(info.kind)) +
                       " at " + rel);
    }
}

// Which outputs changed: checksums on every core, for a tree of many GB.
void Packer::Scan(int threads) {
    enum : char { kSame, kChanged, kGone, kNotPlain, kLink };
    std::vector<char> flags(rows_.size(), kSame);
    std::vector<platform::FileKind> kinds(rows_.size());
    std::vector<std::vector<unsigned char>> buffers(static_cast<size_t>(threads));
    for (size_t i = 0; i < rows_.size(); ++i)
        Submit([&, i](int worker) {
            uint64_t size = 0, sum = 0;
            platform::FileInfo info;
            const std::string path = Abs(rows_[i].path);
            if (!platform::PathInfo(path, info, false)) {
                flags[i] = kGone;
            } else if (info.kind != platform::FileKind::Plain) {
                flags[i] = info.kind == platform::FileKind::Other ? kLink : kNotPlain;
                kinds[i] = info.kind;
            } else {
                // A file of another size changed: no need to read it.
                flags[i] = info.size != rows_[i].size ||
                                   !HashFile(path, size, sum, buffers[static_cast<size_t>(worker)]) ||
                                   size != rows_[i].size || sum != rows_[i].xxh64
                               ? kChanged
                               : kSame;
            }
        });
    Wait();
    changed_.assign(rows_.size(), 0);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (flags[i] == kLink) Refuse(rows_[i], "the output " + rows_[i].path + " is a link");
    for (size_t i = 0; i < rows_.size(); ++i) {
        changed_[i] = flags[i] != kSame;
        if (flags[i] == kGone) reasons_[i] = "it is gone";
        if (flags[i] == kNotPlain) reasons_[i] = std::string("it is ") + platform::KindName(kinds[i]) + " now";
    }
}

void Packer::Plan(EntryWork &work) {
    std::vector<size_t> resources;
    for (size_t row : work.resources)
        if (changed_[row] && reasons_[row].empty()) resources.push_back(row);
    const bool entryChanged = work.entry != kNoRow && changed_[work.entry] && reasons_[work.entry].empty();
    if (work.entry == kNoRow) {
        for (size_t row : resources)
            NotPacked(row, "the manifest has no row of its datafile");
        return;
    }
    const std::string &datafile = rows_[work.entry].path;
    if (changed_[work.entry] && !entryChanged) {
        for (size_t row : resources)
            NotPacked(row, "its datafile " + datafile + " is not there as unpacked");
        return;
    }
    if (entryChanged && !resources.empty()) {
        for (size_t row : resources)
            NotPacked(row, "its datafile " + datafile + " changed as well");
        NotPacked(work.entry, "resources of it changed as well");
        return;
    }
    if (entryChanged) {
        work.replacement = Abs(datafile);
        work.accepted.push_back(work.entry);
        return;
    }
    // A picture goes back into the texture it shows: the item of the DDS file of the same name
    // beside it (a mesh's TGA and PNG files are named after their textures as well, but their rows
    // carry the mesh's item). One without such a DDS file has nothing to go back into.
    std::map<int32_t, std::vector<size_t>> byItem;
    for (size_t row : resources) {
        int32_t item = *rows_[row].itemIndex;
        const std::string extension = ExtensionOf(rows_[row].path);
        if (extension == "png" || extension == "tga") {
            const std::string &path = rows_[row].path;
            const std::string dds = Lower(path.substr(0, path.size() - extension.size()) + "dds");
            std::optional<int32_t> texture;
            for (size_t other : work.resources)
                if (Lower(rows_[other].path) == dds) {
                    texture = rows_[other].itemIndex;
                    work.itemRows[row] = other;
                }
            if (!texture) {
                NotPacked(row, "a picture of no texture of its datafile (no " + NameOf(path.substr(
                                   0, path.size() - extension.size())) + "dds beside it)");
                continue;
            }
            item = *texture;
        }
        byItem[item].push_back(row);
    }
    for (const auto &[item, rows] : byItem) {
        if (rows.size() > 1) {
            for (size_t row : rows)
                NotPacked(row, "another output of the same resource changed as well");
            continue;
        }
        work.items.emplace_back(item, rows[0]);
    }
}

// The plug-in's reason, and which file goes back in place of one made only to be looked at.
std::string Packer::RefusedReason(const EntryWork &work, size_t row, const std::string &pluginReason) const {
    const ManifestRow &r = rows_[row];
    const std::string extension = ExtensionOf(r.path);
    std::string hint;
    if (extension == "obj" || extension == "mtl" || extension == "glb") {
        hint = "a mesh goes back only inside its whole datafile, " + rows_[work.entry].path;
    } else if (RawDump(extension)) {
        hint = "a raw record goes back only inside its whole datafile, " + rows_[work.entry].path;
    }
    return "the plug-in refused it (" + pluginReason + ")" + (hint.empty() ? "" : "; " + hint);
}

void Packer::RebuildDatafile(const ArchiveWork &archive, EntryWork &work, const std::string &temp) {
    auto refuseAll = [&](const std::string &reason) {
        for (const auto &[item, row] : work.items)
            NotPacked(row, reason);
        work.items.clear();
    };
    const std::string datafile = Abs(rows_[work.entry].path);
    const DLL_record *plugin = RecogniseFile(plugins_, datafile, true, PluginDatafile::RebuildOffered);
    if (!plugin) return refuseAll("no plug-in rebuilds its datafile");
    std::vector<std::string> lines;
    PluginDatafile df(*plugin, datafile, [&lines](const std::string &line) { lines.push_back(line); });
    if (!df.Opened()) return refuseAll(GaveUp(df, lines, "the plug-in could not load its datafile"));
    // Each refusal's reason as data; a rebuilt datafile is checksummed as it is written.
    df.ReportOutcomes();
    // A datafile that is not the one unpacked would take the edits into the wrong items.
    std::vector<std::pair<int32_t, size_t>> matching;
    for (const auto &[item, row] : work.items) {
        const auto shows = work.itemRows.find(row);
        const ManifestRow &named = rows_[shows == work.itemRows.end() ? row : shows->second];
        if (item >= df.Count() || df.ItemAt(item).name != named.itemName || df.ItemAt(item).type != *named.type)
            NotPacked(row, "its datafile has no item " + std::to_string(item) + " " + named.itemName);
        else
            matching.emplace_back(item, row);
    }
    work.items = matching;
    if (work.items.empty()) return;
    const std::string output = Join(temp, Hex16(Xxh64Of(archive.rel.data(), archive.rel.size())) + "-" +
                                              std::to_string(rows_[work.entry].entryIndex));
    auto listFor = [&](const std::vector<std::pair<int32_t, size_t>> &items) {
        PluginDatafile::Replacements list;
        for (const auto &[item, row] : items)
            list.emplace_back(item, Abs(rows_[row].path));
        return list;
    };
    // A failure that is no refusal (a work file that cannot be written) holds the archive back.
    try {
        lines.clear();
        if (!df.Rebuild(listFor(work.items), output)) {
            // One refusal refuses the whole list: each alone, under a name of its own (a run's
            // handle writes a name once), tells which go back.
            std::vector<std::pair<int32_t, size_t>> kept;
            for (size_t i = 0; i < work.items.size(); ++i) {
                const std::string trial = output + ".try-" + std::to_string(i);
                lines.clear();
                if (df.Rebuild(listFor({work.items[i]}), trial))
                    kept.push_back(work.items[i]);
                else
                    NotPacked(work.items[i].second, RefusedReason(work, work.items[i].second, PluginReason(df, lines)));
                platform::RemoveFile(trial);
            }
            work.items = kept;
            if (work.items.empty()) return;
            lines.clear();
            if (!df.Rebuild(listFor(work.items), output))
                return refuseAll("the plug-in refused the edits together that it took one by one (" +
                                 PluginReason(df, lines) + ")");
        }
    } catch (const std::exception &e) {
        work.failure = e.what();
        return;
    }
    for (const auto &[item, row] : work.items)
        work.accepted.push_back(row);
    work.replacement = output;
}

void Packer::RebuildArchive(const ArchiveWork &archive, PackedArchive &result) {
    result.archiveRel = archive.rel;
    result.output = NewAbs(archive.rel);
    PluginArchive::Replacements list;
    for (const auto &[index, work] : archive.entries) {
        if (work.replacement.empty()) continue;
        list.emplace_back(index, work.replacement);
        std::string changed;
        for (size_t row : work.accepted) {
            changed += (changed.empty() ? "" : ", ") + NameOf(rows_[row].path);
            result.paths.push_back(rows_[row].path);
        }
        result.entries.push_back("entry " + std::to_string(index) + " " + rows_[work.entry].entryName + " (" + changed +
                                 ")");
    }
    const DLL_record *plugin = RecogniseFile(plugins_, archive.source, false, PluginArchive::RebuildOffered);
    if (!plugin) throw HostFailure("no plug-in rebuilds the archive " + archive.source);
    std::vector<std::string> lines;
    PluginArchive handle(*plugin, archive.source, [&lines](const std::string &line) { lines.push_back(line); });
    if (!handle.Opened()) throw HostFailure(GaveUp(handle, lines, "the plug-in could not load the archive"));
    for (const auto &[index, work] : archive.entries)
        if (work.entry != kNoRow &&
            (index >= handle.Count() || handle.ItemAt(index).name != rows_[work.entry].entryName))
            throw HostFailure("the archive " + archive.source + " is not the one that was unpacked");
    if (options_.dryRun) return;
    std::error_code ec;
    if (fs::equivalent(platform::FsPath(result.output), platform::FsPath(archive.source), ec))
        throw HostFailure("not writing over the game's own archive " + archive.source);
    const size_t slash = archive.rel.rfind('/');
    std::string problem;
    if (!platform::MakeFoldersBelow(options_.newGame, slash == std::string::npos ? "" : archive.rel.substr(0, slash),
                                    problem))
        throw HostFailure(problem);
    handle.SetThreads(archiveThreads_);
    lines.clear();
    // Its reason rather than its outcomes: a rebuilt archive's head is written last, so its
    // checksum would take a second read of the whole archive.
    if (!handle.Rebuild(list, result.output))
        throw HostFailure(GaveUp(handle, lines, "the plug-in refused the rebuild"));
    result.written = true;
}

Record Packer::ReadRecord() const {
    Record record;
    std::string text;
    platform::FileInfo info;
    const std::string path = NewAbs(kPackRecordName);
    if (!platform::PathInfo(path, info, false) || info.kind != platform::FileKind::Plain || !ReadWholeFile(path, text))
        return record;
    // Anything that is not the record as pack writes it names nothing pack may remove.
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) return {};
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (number == 1 || number == 2) {
            if (line != (number == 1 ? kRecordFirstLine : kRecordColumns)) return {};
            continue;
        }
        const size_t tab1 = line.find('\t'), tab2 = line.rfind('\t');
        std::string rel;
        RecordRow row;
        if (tab1 == std::string::npos || tab1 == tab2 || !UnescapeField(line.substr(0, tab1), rel) ||
            !InsideRelativePath(rel))
            return {};
        const char *a = line.data() + tab1 + 1, *b = line.data() + tab2, *c = line.data() + line.size();
        auto [endSize, e1] = std::from_chars(a, b, row.size);
        auto [endSum, e2] = std::from_chars(b + 1, c, row.xxh64, 16);
        if (e1 != std::errc() || endSize != b || e2 != std::errc() || endSum != c || c - b != 17) return {};
        record[rel] = row;
    }
    return record;
}

// Removes the archives an earlier pack wrote that no edit goes into now, lists the others, and
// writes the record of what pack's archives NEWGAME now holds.
void Packer::SettleRecord(const std::set<std::string> &rebuilt, const std::set<std::string> &failed) {
    const Record earlier = ReadRecord();
    Record now;
    for (const auto &[rel, row] : earlier)
        if (!archives_.count(rel)) now[rel] = row; // another game's or mod's: not ours to judge
    for (const auto &[rel, a] : archives_) {
        const std::string path = NewAbs(rel);
        platform::FileInfo info;
        const bool there = platform::PathInfo(path, info, false) && info.kind == platform::FileKind::Plain;
        if (!there) continue;
        auto mine = earlier.find(rel);
        uint64_t size = 0, sum = 0;
        if (rebuilt.count(rel)) {
            if (!options_.dryRun && HashFile(path, size, sum)) now[rel] = RecordRow{size, sum};
            continue;
        }
        // Read only when the size says it may be the one pack wrote.
        const bool asWritten = mine != earlier.end() && mine->second.size == info.size && HashFile(path, size, sum) &&
                               size == mine->second.size && sum == mine->second.xxh64;
        if (failed.count(rel)) {
            if (asWritten) now[rel] = mine->second;
        } else if (asWritten) {
            std::string problem;
            if (options_.dryRun || platform::RemoveBelow(options_.newGame, rel, problem))
                summary_.removed.push_back(path);
            else
                summary_.stale.push_back(path);
        } else {
            summary_.stale.push_back(path);
        }
    }
    if (options_.dryRun) return;
    const std::string path = NewAbs(kPackRecordName);
    if (now.empty()) {
        platform::RemoveFile(path);
        return;
    }
    std::string text = std::string(kRecordFirstLine) + "\n" + kRecordColumns + "\n";
    for (const auto &[rel, row] : now)
        text += EscapeField(rel) + "\t" + std::to_string(row.size) + "\t" + Hex16(row.xxh64) + "\n";
    WriteFileWhole(path, text);
}

PackSummary Packer::Run() {
    const int threads = options_.threads > 0 ? options_.threads : AllCores();
    reasons_.assign(rows_.size(), "");
    CheckFolders();
    Group();
    if (threads > 1) pool_.emplace(threads, static_cast<size_t>(threads) * 4);
    Scan(threads);
    for (auto &[rel, a] : archives_)
        for (auto &[index, e] : a.entries)
            Plan(e);
    // The game's own archive is read where an edit goes into it: a plain file, no link to
    // whatever else.
    for (auto &[rel, a] : archives_) {
        bool edited = false;
        for (const auto &[index, e] : a.entries)
            edited = edited || !e.accepted.empty() || !e.items.empty();
        platform::FileInfo info;
        if (!edited) continue;
        if (!platform::PathInfo(a.source, info, false)) {
            for (auto &[index, e] : a.entries) {
                for (size_t row : e.accepted)
                    NotPacked(row, "the game's archive " + a.source + " is not there");
                for (const auto &[item, row] : e.items)
                    NotPacked(row, "the game's archive " + a.source + " is not there");
                e.accepted.clear();
                e.items.clear();
                e.replacement.clear();
            }
        } else if (info.kind != platform::FileKind::Plain) {
            Refuse(rows_[a.first],
                   "the source " + a.source + " is " +
                       (info.kind == platform::FileKind::Other ? "a link" : platform::KindName(info.kind)) +
                       ", not a plain file");
        }
    }

    // What killed packs left: their work folders in OUT (its subfolders are the unpack's), the
    // plug-in's temporaries in NEWGAME.
    if (!options_.dryRun) {
        // Outputs named like temporaries are the unpack's, not leftovers.
        std::set<std::string> outputs;
        for (const ManifestRow &row : rows_)
            if (row.path.find('/') == std::string::npos) outputs.insert(row.path);
        summary_.leftoversRemoved = RemoveLeftovers(options_.out, outputs, false) + RemoveLeftovers(options_.newGame);
    }
    // The rebuilt datafiles wait in a work folder of OUT until their archives take them; a dry
    // run makes them too, so that what it lists is what the plug-in takes.
    const std::string temp = Abs(WorkFolderName(0));
    bool datafiles = false;
    for (const auto &[rel, a] : archives_)
        for (const auto &[index, e] : a.entries)
            datafiles = datafiles || !e.items.empty();
    if (datafiles) {
        std::string problem;
        // A leftover of an earlier process of this number goes first; no link is followed.
        if (!platform::RemoveBelow(options_.out, WorkFolderName(0), problem) ||
            !platform::MakeFoldersBelow(options_.out, WorkFolderName(0), problem))
            throw HostFailure("Cannot make the work folder \"" + temp + "\". " + problem);
    }
    if (!options_.dryRun) {
        std::error_code ec;
        fs::create_directories(platform::FsPath(options_.newGame), ec);
        if (ec) throw HostFailure("Cannot make the folder \"" + options_.newGame + "\". " + ec.message());
    }
    for (auto &[rel, a] : archives_)
        for (auto &[index, e] : a.entries)
            if (!e.items.empty())
                Submit([&, ap = &a, ep = &e](int) {
                    try {
                        RebuildDatafile(*ap, *ep, temp);
                    } catch (const std::exception &ex) {
                        ep->failure = ex.what();
                    }
                });
    Wait();

    // An archive goes with all its accepted edits or not at all.
    std::vector<ArchiveWork *> touched;
    std::set<std::string> failedArchives;
    auto holdBack = [&](ArchiveWork &a, const std::string &why) {
        for (auto &[index, e] : a.entries) {
            for (size_t row : e.accepted)
                NotPacked(row, why);
            e.accepted.clear();
            e.replacement.clear();
        }
        failedArchives.insert(a.rel);
    };
    for (auto &[rel, a] : archives_) {
        std::string failure;
        for (auto &[index, e] : a.entries)
            if (!e.failure.empty()) {
                const std::string what = "entry " + std::to_string(index) + " " + rows_[e.entry].entryName;
                for (const auto &[item, row] : e.items)
                    NotPacked(row, "its datafile could not be rebuilt: " + e.failure);
                Fail(rel + ": " + what + ": " + e.failure);
                if (failure.empty()) failure = "held back with its archive, whose " + what + " could not be rebuilt";
            }
        if (!failure.empty()) {
            holdBack(a, failure);
            continue;
        }
        for (auto &[index, e] : a.entries)
            if (!e.replacement.empty()) {
                touched.push_back(&a);
                break;
            }
    }
    std::vector<PackedArchive> results(touched.size());
    std::vector<std::string> archiveFailures(touched.size());
    // The cores shared out among the archives rebuilt at once.
    archiveThreads_ = std::max(1, threads / std::max(1, std::min(threads, static_cast<int>(touched.size()))));
    for (size_t i = 0; i < touched.size(); ++i)
        Submit([&, i](int) {
            try {
                RebuildArchive(*touched[i], results[i]);
            } catch (const std::exception &e) {
                archiveFailures[i] = e.what();
            }
        });
    Wait();
    std::set<std::string> rebuilt;
    for (size_t i = 0; i < touched.size(); ++i) {
        if (!archiveFailures[i].empty()) {
            Fail(touched[i]->rel + ": " + archiveFailures[i]);
            holdBack(*touched[i], "its archive could not be rebuilt: " + archiveFailures[i]);
            continue;
        }
        rebuilt.insert(touched[i]->rel);
        summary_.archives.push_back(std::move(results[i]));
    }
    std::string problem;
    if (datafiles) platform::RemoveBelow(options_.out, WorkFolderName(0), problem);
    SettleRecord(rebuilt, failedArchives);

    std::set<size_t> packed;
    for (const ArchiveWork *a : touched)
        if (rebuilt.count(a->rel))
            for (const auto &[index, e] : a->entries)
                packed.insert(e.accepted.begin(), e.accepted.end());
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!changed_[i]) continue;
        ++summary_.changed;
        if (packed.count(i)) continue;
        summary_.notPacked.push_back(
            {rows_[i].path, reasons_[i].empty() ? "its archive was not rebuilt" : reasons_[i]});
    }
    std::sort(summary_.notPacked.begin(), summary_.notPacked.end(),
              [](const PackedChange &a, const PackedChange &b) { return a.path < b.path; });
    std::sort(summary_.failures.begin(), summary_.failures.end());
    return summary_;
}

} // namespace

PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options) {
    std::optional<Manifest> manifest = ReadManifest(Join(options.out, kManifestName));
    if (!manifest) throw HostFailure("There is no " + std::string(kManifestName) + " in " + options.out + ".");
    return Pack(plugins, options, std::move(*manifest));
}

PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options, Manifest manifest) {
    return Packer(plugins, options, std::move(manifest)).Run();
}

} // namespace vorlen
