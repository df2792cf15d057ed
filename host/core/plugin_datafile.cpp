/*
 * Wraps a datafile handle of a plug-in in an object that owns it and turns statuses into results.
 * The object holds one heap-allocated State, whose address goes to the plug-in as the callbacks'
 * user pointer, so log lines, replace questions and outcomes land there while a call runs. A
 * constructor or Adopt fills in the State before the plug-in is called, and the destructor or a
 * move assignment closes the handle. Calls pass their status through State's Check: done gives
 * true, given up gives false with the reason noted, and a failure throws. Calls that write also
 * clear the old outcomes first and test for lost ones afterwards.
 */
#include "plugin_datafile.h"

#include <utility>

#include "plugin_handle.h"

namespace vorlen {

struct PluginDatafile::State : PluginHandleState<VorlenDatafile> {
    bool Check(VorlenStatus status) const {
        return PluginHandleState::Check(status, plugin.opDatafileError, "datafile");
    }
    // Asks an opened handle for its outcomes when the plug-in offers them.
    bool Report() {
        // A failure status throws before `reporting` is set, so a later ReportOutcomes() asks the
        // plug-in again.
        if (!opened || !OutcomesOffered(plugin)) return false;
        Check(plugin.opDatafileOutcomes(handle, &State::Outcome, User()));
        reporting = true;
        return true;
    }
    // A call that writes, with its outcomes kept.
    bool Writing(VorlenStatus status) {
        // The plug-in's call has already run as this function's argument, so its outcomes are in
        // by now. Check goes first so that the plug-in's own failure is the one thrown; EndCall
        // can still throw after a call that succeeded.
        const bool done = Check(status);
        EndCall();
        return done;
    }
};

bool PluginDatafile::Offered(const DLL_record &p) { return Offers(p, Feature::DatafileHandles); }

PluginDatafile::PluginDatafile(const DLL_record &plugin, const std::string &path, Lines lines)
    : state_(std::make_unique<State>()) {
    if (!Offered(plugin)) throw HostFailure("The plug-in " + plugin.displayName + " offers no datafile handles.");
    // The record and the log target must be in place before the open, because the plug-in may log
    // through User() while it is opening.
    state_->plugin = plugin;
    state_->lines = std::move(lines);
    const VorlenStatus status = plugin.opDatafileOpen(path.c_str(), &State::Line, state_->User(), &state_->handle);
    // Tested before the status, since the error text can only be asked of a handle.
    if (!state_->handle) throw HostFailure("The plug-in could not make a datafile handle.");
    try {
        state_->opened = state_->Check(status);
    } catch (...) {
        // A constructor that throws gets no destructor call, and State does not close its handle
        // itself, so the handle would leak without this. When the plug-in merely gives up, nothing
        // is thrown: the handle stays, not opened, until the destructor closes it.
        plugin.opDatafileClose(state_->handle);
        throw;
    }
}

PluginDatafile::PluginDatafile(const DLL_record &plugin, const std::string &archivePath, int32_t entry, Lines lines)
    : state_(std::make_unique<State>()) {
    if (!Offered(plugin) || !plugin.opArchiveOpenEntry || !plugin.opArchiveOpen || !plugin.opArchiveError ||
        !plugin.opArchiveClose)
        throw HostFailure("The plug-in " + plugin.displayName + " offers no datafile handles over archive entries.");
    state_->plugin = plugin;
    state_->lines = std::move(lines);
    VorlenArchive *archive = nullptr;
    const VorlenStatus opened = plugin.opArchiveOpen(archivePath.c_str(), &State::Line, state_->User(), &archive);
    if (!archive) throw HostFailure("The plug-in could not make an archive handle.");
    // The archive is needed only while the entry is decoded.
    struct Closer {
        // Closes the archive on every way out, early returns and exceptions included. As a local
        // it goes before `state_` does, so the user pointer the archive was given is still valid
        // during the close.
        const DLL_record &plugin;
        VorlenArchive *archive;
        ~Closer() { plugin.opArchiveClose(archive); }
    } closer{plugin, archive};
    // The same rule as State's Check, which can't serve here because it reads the error from the
    // datafile handle. NoteReason copies the text, so Reason() still holds it once the archive is
    // closed.
    auto archiveCheck = [&](VorlenStatus status) {
        if (status == VorlenNotDone) state_->NoteReason(plugin.opArchiveError(archive));
        if (status == VorlenOk || status == VorlenNotDone) return status == VorlenOk;
        const char *text = plugin.opArchiveError(archive);
        throw HostFailure(text && *text ? text : "The plug-in's archive handle failed.");
    };
    if (!archiveCheck(opened)) return;
    const VorlenStatus status =
        plugin.opArchiveOpenEntry(archive, entry, &State::Line, state_->User(), &state_->handle);
    if (!state_->handle) {
        // With no datafile handle, the archive is the one to ask for the error. A status of
        // VorlenOk without a handle contradicts itself and is passed as VorlenFailed, so it
        // throws; VorlenNotDone returns quietly with the object not opened.
        archiveCheck(status == VorlenOk ? VorlenFailed : status);
        return;
    }
    try {
        state_->opened = state_->Check(status);
    } catch (...) {
        plugin.opDatafileClose(state_->handle);
        state_->handle = nullptr;
        throw;
    }
}

std::optional<PluginDatafile> PluginDatafile::Adopt(const DLL_record &plugin, Lines lines, const Maker &make) {
    if (!Offered(plugin)) throw HostFailure("The plug-in " + plugin.displayName + " offers no datafile handles.");
    PluginDatafile df;
    df.state_ = std::make_unique<State>();
    df.state_->plugin = plugin;
    df.state_->lines = std::move(lines);
    // If `make` throws, the handle is still null and `df` has nothing to close.
    df.state_->handle = make(&State::Line, df.state_->User());
    if (!df.state_->handle) return std::nullopt;
    df.state_->opened = true;
    return df;
}

PluginDatafile::~PluginDatafile() {
    if (state_ && state_->handle) state_->plugin.opDatafileClose(state_->handle);
}

// Only the pointer to State moves, not State itself, so the user pointer the plug-in holds stays
// good. The source is left with a null `state_`, which the destructor and Opened() allow for.
PluginDatafile::PluginDatafile(PluginDatafile &&) noexcept = default;

PluginDatafile &PluginDatafile::operator=(PluginDatafile &&other) noexcept {
    if (this != &other) {
        // Replacing `state_` frees the old State without closing its handle, so that is done
        // first; a defaulted assignment would leak it.
        if (state_ && state_->handle) state_->plugin.opDatafileClose(state_->handle);
        state_ = std::move(other.state_);
    }
    return *this;
}

bool PluginDatafile::Opened() const { return state_ && state_->opened; }

int32_t PluginDatafile::Count() const {
    // Also covers a moved-from object, and an entry that gave no handle to ask.
    if (!Opened()) return 0;
    int32_t count = 0;
    state_->Check(state_->plugin.opDatafileCount(state_->handle, &count));
    return count;
}

PluginDatafile::Item PluginDatafile::ItemAt(int32_t index) const {
    VorlenItem item{};
    state_->Check(state_->plugin.opDatafileItem(state_->handle, index, &item));
    // The name is copied, so the Item does not depend on the plug-in's memory.
    return Item{item.name ? item.name : "", item.size, item.id, item.type};
}

bool PluginDatafile::LinesOffered(const DLL_record &p) { return Offers(p, Feature::DatafileLines); }

bool PluginDatafile::InformationOffered(const DLL_record &p) { return Offers(p, Feature::DatafileInformation); }

std::string_view PluginDatafile::Line(int32_t index, bool expanded) const {
    if (!state_->plugin.opDatafileItemLine)
        throw HostFailure("The plug-in " + state_->plugin.displayName + " offers no item lines for its datafiles.");
    const char *line = nullptr;
    state_->Check(state_->plugin.opDatafileItemLine(state_->handle, index, expanded ? 1 : 0, &line));
    return line ? std::string_view(line) : std::string_view();
}

bool PluginDatafile::Information(int32_t index) {
    if (!state_->plugin.opDatafileItemInfo)
        throw HostFailure("The plug-in " + state_->plugin.displayName + " offers no information on its datafiles.");
    return state_->Check(state_->plugin.opDatafileItemInfo(state_->handle, index));
}

void PluginDatafile::BeginRun(Query query) {
    state_->query = std::move(query);
    // Ask calls the stored query without testing it, and an empty std::function throws when
    // called, which would pass through the plug-in. So the callback is handed over only when there
    // is a query.
    state_->Check(
        state_->plugin.opDatafileBeginRun(state_->handle, state_->query ? &State::Ask : nullptr, state_->User()));
}

bool PluginDatafile::Extract(int32_t index, const std::string &folder, uint32_t flags) {
    // Must come before the plug-in's call: outcomes arrive during it, and clearing later would
    // drop them.
    state_->BeginCall();
    return state_->Writing(state_->plugin.opDatafileExtract(state_->handle, index, folder.c_str(), flags));
}

void PluginDatafile::SetThreads(int32_t threads) {
    if (state_->plugin.opDatafileSetThreads)
        state_->Check(state_->plugin.opDatafileSetThreads(state_->handle, threads));
}

bool PluginDatafile::ReasonsOffered(const DLL_record &p) { return Offers(p, Feature::Reasons); }

bool PluginDatafile::GivesReasons() const { return state_ && ReasonsOffered(state_->plugin); }

const std::string &PluginDatafile::Reason() const { return state_->reason; }

bool PluginDatafile::OutcomesOffered(const DLL_record &p) { return Offers(p, Feature::DatafileOutcomes); }

// Once reporting, a repeated call returns true without asking the plug-in again.
bool PluginDatafile::ReportOutcomes() { return state_ && (state_->reporting || state_->Report()); }

bool PluginDatafile::Reporting() const { return state_ && state_->reporting; }

const std::vector<PluginOutcome> &PluginDatafile::Outcomes() const { return state_->outcomes; }

PluginDatafile::Preview PluginDatafile::PreviewOf(int32_t index) { return PreviewOf(index, 0); }

bool PluginDatafile::LevelsOffered(const DLL_record &p) { return Offers(p, Feature::PreviewLevels); }

PluginDatafile::Preview PluginDatafile::PreviewOf(int32_t index, int32_t level) {
    const DLL_record &plugin = state_->plugin;
    // Level 0 needs no level function, as the plain preview below serves it; level 2 without that
    // function throws here.
    if (level != 0 && !plugin.opDatafilePreviewLevel)
        throw HostFailure("The plug-in " + plugin.displayName + " previews no mip level but the top one.");
    VorlenPreview *preview = nullptr;
    const VorlenStatus status = plugin.opDatafilePreviewLevel
                                    ? plugin.opDatafilePreviewLevel(state_->handle, index, level, &preview)
                                    : plugin.opDatafilePreview(state_->handle, index, &preview);
    // Taken before the check, so that a preview handed out with any status is freed.
    Preview kept(preview, [free = state_->plugin.opPreviewFree](const VorlenPreview *p) {
        // A shared_ptr made from a null pointer with a deleter still runs the deleter, hence the
        // test. The lambda holds its own copy of the free function, not the State.
        if (p) free(const_cast<VorlenPreview *>(p));
    });
    if (!state_->Check(status)) return nullptr;
    return kept;
}

bool PluginDatafile::RebuildOffered(const DLL_record &p) { return Offers(p, Feature::DatafileRebuild); }

bool PluginDatafile::Rebuild(const Replacements &replacements, const std::string &output) {
    if (!state_->plugin.opDatafileRebuild)
        throw HostFailure("The plug-in " + state_->plugin.displayName + " offers no datafile rebuild.");
    // The list points at the path strings inside `replacements`, so those must stay unchanged
    // until the plug-in returns.
    const std::vector<VorlenReplacement> list = ContractReplacements(replacements);
    state_->BeginCall();
    return state_->Writing(state_->plugin.opDatafileRebuild(state_->handle, list.data(),
                                                            static_cast<int32_t>(list.size()), output.c_str()));
}

bool PluginDatafile::EditsOffered(const DLL_record &p) { return Offers(p, Feature::DatafileEdits); }

bool PluginDatafile::RebuildWith(const Replacements &replacements, const std::string &output, uint32_t flags) {
    if (!state_->plugin.opDatafileRebuildWith)
        throw HostFailure("The plug-in " + state_->plugin.displayName +
                          " offers no datafile rebuild as Replace writes.");
    const std::vector<VorlenReplacement> list = ContractReplacements(replacements);
    state_->BeginCall();
    return state_->Writing(state_->plugin.opDatafileRebuildWith(
        state_->handle, list.data(), static_cast<int32_t>(list.size()), output.c_str(), flags));
}

// Replace(4, "sky.dds") becomes a list of the one pair {4, "sky.dds"}, an empty output path and
// flags 0.
bool PluginDatafile::Replace(int32_t index, const std::string &file) { return RebuildWith({{index, file}}, {}, 0); }

} // namespace vorlen
