#include "pack.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "commands.h"
#include "game_plugins.h"
#include "manifest.h"
#include "platform/file.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "temp_names.h"
#include "work_pool.h"
#include "xxh64.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

std::string NameOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One archive entry's outputs, as the manifest has them.
struct EntryWork {
    const ManifestRow *entry = nullptr;
    std::vector<const ManifestRow *> resources;
    // Filled by the planning.
    std::string replacement;                            // the file that takes the entry's place, when any
    std::vector<std::string> changed;                   // names of what changed, for the summary
    std::vector<std::pair<int32_t, std::string>> items; // resource rebuilds: item, file
};

struct ArchiveWork {
    std::string rel;
    std::string source;
    std::map<int32_t, EntryWork> entries;
};

class Packer {
public:
    Packer(const std::vector<DLL_record> &plugins, const PackOptions &options) : plugins_(plugins), options_(options) {}
    PackSummary Run(std::optional<Manifest> given = std::nullopt);

private:
    std::string Abs(const std::string &rel) const { return (fs::path(options_.out) / rel).string(); }
    void NotPacked(const std::string &path, const std::string &reason) {
        std::lock_guard<std::mutex> hold(lock_);
        summary_.notPacked.push_back({path, reason});
    }
    void Plan(EntryWork &work, const std::vector<bool> &changed, const ManifestRow *first);
    void RebuildDatafile(const ArchiveWork &archive, EntryWork &work, const std::string &temp);
    void RebuildArchive(const ArchiveWork &archive, PackedArchive &result);

    const std::vector<DLL_record> &plugins_;
    const PackOptions &options_;
    Manifest manifest_;
    int archiveThreads_ = 1; // each archive's rebuild compresses on as many
    std::mutex lock_;
    PackSummary summary_;
};

void Packer::Plan(EntryWork &work, const std::vector<bool> &changed, const ManifestRow *first) {
    auto isChanged = [&](const ManifestRow *row) { return changed[static_cast<size_t>(row - first)]; };
    std::vector<const ManifestRow *> resources;
    for (const ManifestRow *row : work.resources)
        if (isChanged(row)) resources.push_back(row);
    const bool entryChanged = work.entry && isChanged(work.entry);
    if (!work.entry) {
        for (const ManifestRow *row : resources)
            NotPacked(row->path, "the manifest has no row of its datafile");
        return;
    }
    if (entryChanged && !resources.empty()) {
        for (const ManifestRow *row : resources)
            NotPacked(row->path, "its datafile " + work.entry->path + " changed as well");
        NotPacked(work.entry->path, "resources of it changed as well");
        return;
    }
    if (entryChanged) {
        work.replacement = Abs(work.entry->path);
        work.changed.push_back(NameOf(work.entry->path));
        return;
    }
    std::map<int32_t, std::vector<const ManifestRow *>> byItem;
    for (const ManifestRow *row : resources)
        byItem[*row->itemIndex].push_back(row);
    for (const auto &[item, rows] : byItem) {
        if (rows.size() > 1) {
            for (const ManifestRow *row : rows)
                NotPacked(row->path, "another output of the same resource changed as well");
            continue;
        }
        work.items.emplace_back(item, rows[0]->path);
    }
}

void Packer::RebuildDatafile(const ArchiveWork &archive, EntryWork &work, const std::string &temp) {
    auto refuseAll = [&](const std::string &reason) {
        for (const auto &[item, path] : work.items)
            NotPacked(path, reason);
        work.items.clear();
    };
    const std::string datafile = Abs(work.entry->path);
    const DLL_record *plugin = RecogniseFile(plugins_, datafile, true, PluginDatafile::RebuildOffered);
    if (!plugin) return refuseAll("no plug-in rebuilds its datafile");
    std::vector<std::string> lines;
    PluginDatafile df(*plugin, datafile, [&lines](const std::string &line) { lines.push_back(line); });
    if (!df.Opened()) return refuseAll(FailureReason(lines, "the plug-in could not load its datafile"));
    const std::string output = (fs::path(temp) / (Hex16(Xxh64Of(archive.rel.data(), archive.rel.size())) + "-" +
                                                  std::to_string(work.entry->entryIndex)))
                                   .string();
    PluginDatafile::Replacements all;
    for (const auto &[item, path] : work.items)
        all.emplace_back(item, Abs(path));
    lines.clear();
    if (!df.Rebuild(all, output)) {
        // One refusal refuses the whole list: each alone tells which go back.
        PluginDatafile::Replacements accepted;
        std::vector<std::pair<int32_t, std::string>> kept;
        for (size_t i = 0; i < all.size(); ++i) {
            lines.clear();
            if (df.Rebuild({all[i]}, output)) {
                accepted.push_back(all[i]);
                kept.push_back(work.items[i]);
            } else {
                NotPacked(work.items[i].second, FailureReason(lines, "the plug-in refused it"));
            }
        }
        work.items = kept;
        if (accepted.empty()) {
            platform::RemoveFile(output);
            return;
        }
        lines.clear();
        if (!df.Rebuild(accepted, output))
            throw HostFailure(FailureReason(lines, "The datafile's rebuild was refused."));
    }
    for (const auto &[item, path] : work.items)
        work.changed.push_back(NameOf(path));
    work.replacement = output;
}

void Packer::RebuildArchive(const ArchiveWork &archive, PackedArchive &result) {
    result.archiveRel = archive.rel;
    result.output = (fs::path(options_.newGame) / archive.rel).string();
    PluginArchive::Replacements list;
    for (const auto &[index, work] : archive.entries) {
        if (work.replacement.empty()) continue;
        list.emplace_back(index, work.replacement);
        std::string changed;
        for (const std::string &name : work.changed)
            changed += (changed.empty() ? "" : ", ") + name;
        result.entries.push_back("entry " + std::to_string(index) + " " + work.entry->entryName + " (" + changed + ")");
    }
    if (list.empty() || options_.dryRun) return;
    const DLL_record *plugin = RecogniseFile(plugins_, archive.source, false, PluginArchive::RebuildOffered);
    if (!plugin) throw HostFailure("No plug-in rebuilds the archive " + archive.source + ".");
    std::vector<std::string> lines;
    PluginArchive handle(*plugin, archive.source, [&lines](const std::string &line) { lines.push_back(line); });
    if (!handle.Opened()) throw HostFailure(FailureReason(lines, "The plug-in could not load the archive."));
    for (const auto &[index, work] : archive.entries)
        if (index >= handle.Count() || handle.ItemAt(index).name != work.entry->entryName)
            throw HostFailure("The archive " + archive.source + " is not the one that was unpacked.");
    std::error_code ec;
    if (fs::equivalent(fs::path(result.output), fs::path(archive.source), ec))
        throw HostFailure("Not writing over the game's own archive " + archive.source + ".");
    fs::create_directories(fs::path(result.output).parent_path());
    handle.SetThreads(archiveThreads_);
    lines.clear();
    if (!handle.Rebuild(list, result.output))
        throw HostFailure(FailureReason(lines, "The plug-in refused the rebuild."));
    result.written = true;
}

PackSummary Packer::Run(std::optional<Manifest> given) {
    std::optional<Manifest> manifest = given ? std::move(given) : ReadManifest(Abs(kManifestName));
    if (!manifest) throw HostFailure("There is no " + std::string(kManifestName) + " in " + options_.out + ".");
    manifest_ = std::move(*manifest);
    const std::vector<ManifestRow> &rows = manifest_.rows;
    const int threads = options_.threads > 0 ? options_.threads : AllCores();

    // One pool for the scan and both rebuilds: its threads start once.
    WorkPool pool(threads, static_cast<size_t>(threads) * 4);
    // Which outputs changed: checksums on every core, for a tree of many GB.
    std::vector<bool> changed(rows.size());
    {
        std::vector<char> flags(rows.size(), 0);
        std::vector<std::vector<unsigned char>> buffers(static_cast<size_t>(threads));
        for (size_t i = 0; i < rows.size(); ++i)
            pool.Submit([&, i](int worker) {
                uint64_t size = 0, sum = 0;
                platform::FileInfo info;
                const std::string path = Abs(rows[i].path);
                const bool there = platform::PathInfo(path, info, false) && info.kind == platform::FileKind::Plain;
                // A file of another size changed: no need to read it.
                flags[i] = !there ? 2
                                  : info.size != rows[i].size ||
                                        !HashFile(path, size, sum, buffers[static_cast<size_t>(worker)]) ||
                                        size != rows[i].size || sum != rows[i].xxh64;
            });
        pool.Wait();
        for (size_t i = 0; i < rows.size(); ++i) {
            changed[i] = flags[i] == 1;
            if (flags[i] == 2) NotPacked(rows[i].path, "it is gone");
        }
    }
    std::map<std::string, ArchiveWork> archives;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow &row = rows[i];
        summary_.changed += changed[i] ? 1 : 0;
        ArchiveWork &a = archives[row.archiveRel];
        a.rel = row.archiveRel;
        a.source = row.source;
        EntryWork &e = a.entries[row.entryIndex];
        if (row.kind == "entry")
            e.entry = &row;
        else
            e.resources.push_back(&row);
    }
    for (auto &[rel, a] : archives)
        for (auto &[index, e] : a.entries)
            Plan(e, changed, rows.data());

    // The rebuilt datafiles wait in a work folder of OUT until their archives take them; a dry
    // run makes them too, so that what it lists is what the plug-in takes.
    const std::string temp = Abs(WorkFolderName(0));
    fs::create_directories(fs::path(temp));
    if (!options_.dryRun) {
        std::error_code ec;
        fs::create_directories(fs::path(options_.newGame), ec);
        if (ec) throw HostFailure("Cannot make the folder \"" + options_.newGame + "\". " + ec.message());
    }
    auto guarded = [&](const std::string &what, auto &&body) {
        try {
            body();
        } catch (const std::exception &e) {
            std::lock_guard<std::mutex> hold(lock_);
            summary_.failures.push_back(what + ": " + e.what());
        }
    };
    for (auto &[rel, a] : archives)
        for (auto &[index, e] : a.entries)
            if (!e.items.empty())
                pool.Submit([&, ap = &a, ep = &e](int) {
                    guarded(ap->rel + ": entry " + std::to_string(ep->entry->entryIndex) + " " + ep->entry->entryName,
                            [&] { RebuildDatafile(*ap, *ep, temp); });
                });
    pool.Wait();
    std::vector<ArchiveWork *> touched;
    for (auto &[rel, a] : archives)
        for (auto &[index, e] : a.entries)
            if (!e.replacement.empty()) {
                touched.push_back(&a);
                break;
            }
    summary_.archives.resize(touched.size());
    // The cores shared out among the archives rebuilt at once.
    archiveThreads_ = std::max(1, threads / std::max(1, std::min(threads, static_cast<int>(touched.size()))));
    for (size_t i = 0; i < touched.size(); ++i)
        pool.Submit(
            [&, i](int) { guarded(touched[i]->rel, [&] { RebuildArchive(*touched[i], summary_.archives[i]); }); });
    pool.Wait();
    std::error_code ec;
    fs::remove_all(fs::path(temp), ec);
    std::sort(summary_.notPacked.begin(), summary_.notPacked.end(),
              [](const PackedChange &a, const PackedChange &b) { return a.path < b.path; });
    std::sort(summary_.failures.begin(), summary_.failures.end());
    return summary_;
}

} // namespace

PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options) {
    return Packer(plugins, options).Run();
}

PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options, Manifest manifest) {
    return Packer(plugins, options).Run(std::move(manifest));
}

} // namespace vorlen
