// An archive opened through a plug-in's handles: its own list, log, run and last error, so that
// several may be open at once and work on different threads (each object on one thread at a
// time). What the whole-game unpack calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dll_handler.h"
#include "plugin_datafile.h"
#include "plugin_handle.h"
#include "vorlen_plugin.h"

namespace vorlen {

class PluginArchive {
public:
    using Lines = std::function<void(const std::string &line)>;
    // Asked with a file's path before an output replaces a file the run did not write; false
    // keeps the file and the item counts as not written.
    using Query = std::function<bool(const std::string &path)>;

    struct Item {
        std::string name;
        uint64_t size = 0; // the entry's stored size
        int64_t time = 0;  // seconds since 1970-01-01 UTC
    };

    // True when `plugin` exports every archive handle function.
    static bool Offered(const DLL_record &plugin);

    // Opens `path` with `plugin`'s handles; its log lines go to `lines` (may be empty), on the
    // calling thread. Throws HostFailure when the plug-in offers no handles or reports an
    // unexpected failure (a file it cannot open); a file it does not know leaves it !Opened().
    PluginArchive(const DLL_record &plugin, const std::string &path, Lines lines = {});
    ~PluginArchive();
    PluginArchive(PluginArchive &&) noexcept;
    PluginArchive &operator=(PluginArchive &&) noexcept;
    PluginArchive(const PluginArchive &) = delete;
    PluginArchive &operator=(const PluginArchive &) = delete;

    bool Opened() const;
    int32_t Count() const;
    Item ItemAt(int32_t index) const;
    // The list's lines and information, which a plug-in may offer beyond the handles: true when
    // `plugin` offers the handles and their item lines, or their information.
    static bool LinesOffered(const DLL_record &plugin);
    static bool InformationOffered(const DLL_record &plugin);
    // Item `index`'s line in the list as the plug-in's classic load gives it, plain or
    // `expanded`: the plug-in's text, valid until the next call on this object. Throws
    // HostFailure for a bad call or a plug-in without lines.
    std::string_view Line(int32_t index, bool expanded) const;
    // Logs item `index`'s information to the handle's lines; false when the plug-in gave up (its
    // log says why); throws HostFailure as Extract does, or for a plug-in without information.
    bool Information(int32_t index);
    // Starts the next run of outputs (opening starts the first, without a query).
    void BeginRun(Query query = {});
    // Writes item `index` into `folder` (empty: the working folder); `flags` as the contract's
    // extract flags (VorlenExtractDump). True when written, false when the plug-in gave up on
    // the item (its log says why); throws HostFailure for an unexpected failure or a bad call.
    bool Extract(int32_t index, const std::string &folder, uint32_t flags = 0);

    // Extract, with the entry's datafile kept open in memory from the same decoding when the
    // plug-in offers it (ExtractOpenOffered) and the entry is small enough: `datafile` then holds
    // it, its lines going to `lines`; otherwise it is left empty.
    static bool ExtractOpenOffered(const DLL_record &plugin);
    bool ExtractOpen(int32_t index, const std::string &folder, uint32_t flags, std::optional<PluginDatafile> &datafile,
                     PluginDatafile::Lines lines = {});

    // Rebuilding and threaded extraction, which a plug-in may offer beyond the handles.
    using Replacements = std::vector<std::pair<int32_t, std::string>>;
    // True when `plugin` offers the handles and their rebuild.
    static bool RebuildOffered(const DLL_record &plugin);
    // Writes `output` as the archive with each listed entry (index, file) stored anew from its
    // file, in one pass. True when written; false when the plug-in refused a replacement and
    // wrote nothing (its log says why); throws HostFailure for an unexpected failure, a bad
    // call (indices repeated or outside the list) or a plug-in without the rebuild.
    bool Rebuild(const Replacements &replacements, const std::string &output);
    // What the classic Replace and Remove write, where they write it (beside the archive, named as
    // the plug-in names it), through the handle (VorlenArchiveRebuildWith); true when `plugin`
    // offers that. Replace stores entry `index` anew from `file`, Remove leaves it out; each as
    // Rebuild tells, and throws HostFailure for a plug-in without them.
    static bool EditsOffered(const DLL_record &plugin);
    bool Replace(int32_t index, const std::string &file);
    bool Remove(int32_t index);
    // The rebuild under them: `flags` VorlenRebuildStored, VorlenRebuildRemove; an empty `output`
    // for the file the classic call writes.
    bool RebuildWith(const Replacements &replacements, const std::string &output, uint32_t flags);
    // Lets extraction decode an entry's blocks on up to `threads` threads; does nothing when the
    // plug-in does not offer it.
    void SetThreads(int32_t threads);

    // Outcomes as data: true when `plugin` reports what each Extract and Rebuild wrote and did
    // not write (VorlenFeatures and the outcome callback).
    static bool OutcomesOffered(const DLL_record &plugin);
    // Asks an opened handle to report them from its next call on; false (and nothing asked) when
    // the plug-in does not offer them. Off by default: a rebuild's checksum reads its output again.
    bool ReportOutcomes();
    bool Reporting() const;
    // What the latest Extract or Rebuild wrote and did not, in the order the plug-in told it;
    // empty before the first and while not Reporting().
    const std::vector<PluginOutcome> &Outcomes() const;

    // Reasons as data: true when, after the plug-in gave up (!Opened(), false), Reason() tells why
    // (VorlenFeatureReasons).
    static bool ReasonsOffered(const DLL_record &plugin);
    bool GivesReasons() const;
    // Why the open or the latest call gave up, as the plug-in told it; empty when it did not, or
    // when the plug-in does not offer reasons.
    const std::string &Reason() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vorlen
