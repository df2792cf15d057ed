// A datafile opened through a plug-in's handles: its own list, log, run and last error, so that
// several may be open at once and work on different threads (each object on one thread at a
// time); and an item's texture or mesh in memory, which is what the window's preview shows.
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
#include "plugin_handle.h"
#include "vorlen_plugin.h"

namespace vorlen {

class PluginDatafile {
public:
    using Lines = std::function<void(const std::string &line)>;
    // As PluginArchive::Query.
    using Query = std::function<bool(const std::string &path)>;
    // The plug-in's preview, freed through the plug-in when the last copy goes; it outlives the
    // object that made it, not the loaded plug-in.
    using Preview = std::shared_ptr<const VorlenPreview>;

    struct Item {
        std::string name;
        uint64_t size = 0; // the record's length
        uint32_t id = 0;
        uint32_t type = 0; // resource type id
    };

    // True when `plugin` exports every datafile handle function and the previews.
    static bool Offered(const DLL_record &plugin);

    // Opens `path` with `plugin`'s handles; as PluginArchive's constructor.
    PluginDatafile(const DLL_record &plugin, const std::string &path, Lines lines = {});
    // Opens the datafile that entry `entry` of the archive `archivePath` holds, decoded into
    // memory with nothing written to disk; the archive's lines go to `lines` as well. Throws
    // HostFailure when the plug-in offers no such handle or reports an unexpected failure or a
    // bad call; an entry that holds no datafile, or decodes to more than the plug-in holds in
    // memory, leaves it !Opened().
    PluginDatafile(const DLL_record &plugin, const std::string &archivePath, int32_t entry, Lines lines = {});
    // A handle that `make` gets from the plug-in, given the log callback and the user pointer to
    // hand it (VorlenArchiveExtractOpen); none when it makes none. Throws as Check() would for
    // a handle made with a status that tells a failure.
    using Maker = std::function<VorlenDatafile *(VorlenHandleLog log, void *user)>;
    static std::optional<PluginDatafile> Adopt(const DLL_record &plugin, Lines lines, const Maker &make);
    ~PluginDatafile();
    PluginDatafile(PluginDatafile &&) noexcept;
    PluginDatafile &operator=(PluginDatafile &&) noexcept;
    PluginDatafile(const PluginDatafile &) = delete;
    PluginDatafile &operator=(const PluginDatafile &) = delete;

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
    void BeginRun(Query query = {});
    // As PluginArchive::Extract; `flags` VorlenExtractDump or those the plug-in offers.
    bool Extract(int32_t index, const std::string &folder, uint32_t flags = 0);
    // The threads an extraction may deflate one texture's PNG file on, when the plug-in offers
    // it (VorlenDatafileSetThreads); nothing otherwise.
    void SetThreads(int32_t threads);
    // Item `index`'s texture or mesh; null when the plug-in has none for it (its log says why);
    // throws HostFailure for an unexpected failure or a bad call.
    Preview PreviewOf(int32_t index);
    // Mip level `level` of item `index`'s texture, as PreviewOf otherwise; level 0 is PreviewOf
    // for any item. Throws HostFailure for a level the texture lacks, or above 0 when the plug-in
    // offers no levels (LevelsOffered).
    Preview PreviewOf(int32_t index, int32_t level);
    static bool LevelsOffered(const DLL_record &plugin);

    // Rebuilding, which a plug-in may offer beyond the handles: as PluginArchive's, each item a
    // texture from a DDS file or a string package from a text file.
    using Replacements = std::vector<std::pair<int32_t, std::string>>;
    static bool RebuildOffered(const DLL_record &plugin);
    bool Rebuild(const Replacements &replacements, const std::string &output);
    // What the classic Replace writes, where it writes it (beside the datafile, named as the
    // plug-in names it), through the handle (VorlenDatafileRebuildWith), as PluginArchive's.
    static bool EditsOffered(const DLL_record &plugin);
    bool Replace(int32_t index, const std::string &file);
    bool RebuildWith(const Replacements &replacements, const std::string &output, uint32_t flags);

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
    PluginDatafile() = default;
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vorlen
