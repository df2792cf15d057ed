/*
 * Wraps a plug-in's C archive handle in a movable C++ object that owns it and closes it. Each
 * object keeps one State with the plug-in's function table, the handle, the callbacks' targets and
 * what the last call reported. Opening comes first; listing, extracting and rebuilding then go
 * through that handle, and every status they return passes through State's Check. Calls that write
 * run in a fixed order: BeginCall, the plug-in's function, then Writing, after which the outcomes
 * and the reason can be read. Optional functions have an Offered test on the plug-in record, which
 * can be asked before anything is opened.
 */
#include "plugin_archive.h"

#include <utility>

#include "plugin_handle.h"

namespace vorlen {

// Held by pointer, so moving a PluginArchive moves only the pointer and the State stays at its
// address while the plug-in holds what User() gave it.
struct PluginArchive::State : PluginHandleState<VorlenArchive> {
    bool Check(VorlenStatus status) const { return PluginHandleState::Check(status, plugin.opArchiveError, "archive"); }
    // Asks an opened handle for its outcomes when the plug-in offers them.
    bool Report() {
        if (!opened || !OutcomesOffered(plugin)) return false;
        Check(plugin.opArchiveOutcomes(handle, &State::Outcome, User()));
        // Set only once Check has returned: if it throws, the flag stays false and a later
        // ReportOutcomes asks the plug-in again.
        reporting = true;
        return true;
    }
    // A call that writes, with its outcomes kept.
    bool Writing(VorlenStatus status) {
        const bool done = Check(status);
        EndCall();
        return done;
    }
};

bool PluginArchive::Offered(const DLL_record &p) { return Offers(p, Feature::ArchiveHandles); }

PluginArchive::PluginArchive(const DLL_record &plugin, const std::string &path, Lines lines)
    : state_(std::make_unique<State>()) {
    if (!Offered(plugin)) throw HostFailure("The plug-in " + plugin.displayName + " offers no archive handles.");
    // The plug-in record and the line sink go in before the open, because the plug-in may already
    // call State::Line while it opens.
    state_->plugin = plugin;
    state_->lines = std::move(lines);
    const VorlenStatus status = plugin.opArchiveOpen(path.c_str(), &State::Line, state_->User(), &state_->handle);
    // No handle means no object. A handle whose Check returns false still gives one, with Opened()
    // false.
    if (!state_->handle) throw HostFailure("The plug-in could not make an archive handle.");
    try {
        state_->opened = state_->Check(status);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        plugin.opArchiveClose(state_->handle);
        throw;
    }
}

PluginArchive::~PluginArchive() {
    // A moved-from object has a null state_ and closes nothing.
    if (state_ && state_->handle) state_->plugin.opArchiveClose(state_->handle);
}

PluginArchive::PluginArchive(PluginArchive &&) noexcept = default;

PluginArchive &PluginArchive::operator=(PluginArchive &&other) noexcept {
    if (this != &other) {
        // The assignment below destroys the old State, so its handle is closed first. Without the
        // self-check, a self-move would close the handle and go on using it.
        if (state_ && state_->handle) state_->plugin.opArchiveClose(state_->handle);
        state_ = std::move(other.state_);
    }
    return *this;
}

bool PluginArchive::Opened() const { return state_ && state_->opened; }

int32_t PluginArchive::Count() const {
    // Zero for an unopened or moved-from object, without asking the plug-in.
    if (!Opened()) return 0;
    int32_t count = 0;
    state_->Check(state_->plugin.opArchiveCount(state_->handle, &count));
    return count;
}

PluginArchive::Item PluginArchive::ItemAt(int32_t index) const {
    VorlenItem item{};
    state_->Check(state_->plugin.opArchiveItem(state_->handle, index, &item));
    return Item{item.name ? item.name : "", item.size, item.time};
}

bool PluginArchive::LinesOffered(const DLL_record &p) { return Offers(p, Feature::ArchiveLines); }

bool PluginArchive::InformationOffered(const DLL_record &p) { return Offers(p, Feature::ArchiveInformation); }

// The view points at the plug-in's own text and copies nothing, so a caller that keeps a line must
// copy it.
std::string_view PluginArchive::Line(int32_t index, bool expanded) const {
    if (!state_->plugin.opArchiveItemLine)
        throw HostFailure("The plug-in " + state_->plugin.displayName + " offers no item lines for its archives.");
    const char *line = nullptr;
    state_->Check(state_->plugin.opArchiveItemLine(state_->handle, index, expanded ? 1 : 0, &line));
    // A string_view must not be built from a null pointer, so null becomes an empty view.
    return line ? std::string_view(line) : std::string_view();
}

bool PluginArchive::Information(int32_t index) {
    if (!state_->plugin.opArchiveItemInfo)
        throw HostFailure("The plug-in " + state_->plugin.displayName + " offers no information on its archives.");
    return state_->Check(state_->plugin.opArchiveItemInfo(state_->handle, index));
}

void PluginArchive::BeginRun(Query query) {
    // Stored before the call, as the plug-in may ask during it. An empty query passes a null
    // callback instead of Ask.
    state_->query = std::move(query);
    state_->Check(
        state_->plugin.opArchiveBeginRun(state_->handle, state_->query ? &State::Ask : nullptr, state_->User()));
}

bool PluginArchive::Extract(int32_t index, const std::string &folder, uint32_t flags) {
    state_->BeginCall();
    return state_->Writing(state_->plugin.opArchiveExtract(state_->handle, index, folder.c_str(), flags));
}

bool PluginArchive::ExtractOpenOffered(const DLL_record &p) { return Offers(p, Feature::ExtractOpen); }

bool PluginArchive::ExtractOpen(int32_t index, const std::string &folder, uint32_t flags,
                                std::optional<PluginDatafile> &datafile, PluginDatafile::Lines lines) {
    // Emptied first, so a throw below cannot leave the caller with an earlier datafile.
    datafile.reset();
    if (!state_->plugin.opArchiveExtractOpen)
        throw HostFailure("The plug-in " + state_->plugin.displayName +
                          " offers no extraction with its datafile kept.");
    // Counts as failed unless the lambda runs and overwrites it.
    VorlenStatus status = VorlenFailed;
    state_->BeginCall();
    datafile = PluginDatafile::Adopt(state_->plugin, std::move(lines), [&](VorlenHandleLog log, void *user) {
        VorlenDatafile *made = nullptr;
        status = state_->plugin.opArchiveExtractOpen(state_->handle, index, folder.c_str(), flags, log, user, &made);
        return made;
    });
    // A handle is handed back only with VorlenOk; the status alone tells the rest.
    if (status != VorlenOk) datafile.reset();
    // Runs after the reset above, so the datafile is already empty if Check throws.
    return state_->Writing(status);
}

bool PluginArchive::OutcomesOffered(const DLL_record &p) { return Offers(p, Feature::ArchiveOutcomes); }

// Once reporting is on, the plug-in is not asked again.
bool PluginArchive::ReportOutcomes() { return state_ && (state_->reporting || state_->Report()); }

bool PluginArchive::Reporting() const { return state_ && state_->reporting; }

// A reference into State, so it lasts no longer than this object's hold on that State.
const std::vector<PluginOutcome> &PluginArchive::Outcomes() const { return state_->outcomes; }

bool PluginArchive::ReasonsOffered(const DLL_record &p) { return Offers(p, Feature::Reasons); }

bool PluginArchive::GivesReasons() const { return state_ && ReasonsOffered(state_->plugin); }

const std::string &PluginArchive::Reason() const { return state_->reason; }

bool PluginArchive::RebuildOffered(const DLL_record &p) { return Offers(p, Feature::ArchiveRebuild); }

bool PluginArchive::Rebuild(const Replacements &replacements, const std::string &output) {
    if (!state_->plugin.opArchiveRebuild)
        throw HostFailure("The plug-in " + state_->plugin.displayName + " offers no archive rebuild.");
    // Kept in a local because the plug-in gets only a pointer and a count, and the list must
    // outlive the call.
    const std::vector<VorlenReplacement> list = ContractReplacements(replacements);
    state_->BeginCall();
    return state_->Writing(state_->plugin.opArchiveRebuild(state_->handle, list.data(),
                                                           static_cast<int32_t>(list.size()), output.c_str()));
}

bool PluginArchive::EditsOffered(const DLL_record &p) { return Offers(p, Feature::ArchiveEdits); }

bool PluginArchive::RebuildWith(const Replacements &replacements, const std::string &output, uint32_t flags) {
    if (!state_->plugin.opArchiveRebuildWith)
        throw HostFailure("The plug-in " + state_->plugin.displayName +
                          " offers no archive rebuild as Replace writes.");
    const std::vector<VorlenReplacement> list = ContractReplacements(replacements);
    state_->BeginCall();
    return state_->Writing(state_->plugin.opArchiveRebuildWith(
        state_->handle, list.data(), static_cast<int32_t>(list.size()), output.c_str(), flags));
}

// A rebuild with a single pair: Replace(3, file) passes {3, file}, an empty output and the stored
// flag.
bool PluginArchive::Replace(int32_t index, const std::string &file) {
    return RebuildWith({{index, file}}, {}, VorlenRebuildStored);
}

// The pair carries an empty file name; the remove flag is what tells it from a replacement.
bool PluginArchive::Remove(int32_t index) { return RebuildWith({{index, {}}}, {}, VorlenRebuildRemove); }

void PluginArchive::SetThreads(int32_t threads) {
    // A plug-in without this function is passed over silently, where a missing rebuild or line
    // function throws.
    if (state_->plugin.opArchiveSetThreads) state_->Check(state_->plugin.opArchiveSetThreads(state_->handle, threads));
}

} // namespace vorlen
