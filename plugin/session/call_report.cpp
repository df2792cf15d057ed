/*
 * Turns what one handle call writes or refuses into outcomes for the host's callback. A path is
 * held from the moment its output is opened until Wrote or Refused names it; Finish uses a path
 * still held to tell a failure during writing from any other. Wrote and Refused both go through
 * Tell, and Finish goes through Refused, so a call without a callback runs the same steps
 * silently. Finish must come last, because it reports only if no refusal came before.
 */
#include "session/call_report.h"

#include <string_view>
#include <utility>

#include "platform/file.h"

namespace irvane {

// Refused casts the engine's code straight to the number the host receives, so a changed value on
// either side must stop the build.
static_assert(static_cast<int32_t>(Refusal::Other) == VorlenRefusedOther);
static_assert(static_cast<int32_t>(Refusal::Collision) == VorlenRefusedCollision);
static_assert(static_cast<int32_t>(Refusal::Kept) == VorlenRefusedKept);
static_assert(static_cast<int32_t>(Refusal::Source) == VorlenRefusedSource);
static_assert(static_cast<int32_t>(Refusal::NotWritable) == VorlenRefusedNotWritable);
static_assert(static_cast<int32_t>(Refusal::PixelFormat) == VorlenRefusedPixelFormat);
static_assert(static_cast<int32_t>(Refusal::Damaged) == VorlenRefusedDamaged);
static_assert(static_cast<int32_t>(Refusal::Budget) == VorlenRefusedBudget);
static_assert(static_cast<int32_t>(Refusal::Unsupported) == VorlenRefusedUnsupported);

CallReport::CallReport(VorlenOutcomeFn outcome, void *user, std::string folder, ReportedItem item, bool rebuild)
    : outcome_(outcome), user_(user), item_(std::move(item)), rebuild_(rebuild) {
    // Joined as OutputFolder joins it, so that every output under it begins with it.
    prefix_ = std::move(folder);
    // With no separator at all, find_last_of gives npos, which also differs from the last
    // position: "out" becomes "out/", while "out/" stays as it is.
    if (!prefix_.empty() && prefix_.find_last_of(vorlen::platform::kPathSeparators) != prefix_.size() - 1)
        prefix_ += '/';
}

std::string CallReport::Relative(const std::string &path) const {
    // With the prefix "out/", "out/a.dds" becomes "a.dds"; a path outside the folder is reported
    // whole.
    std::string rel = !prefix_.empty() && path.starts_with(prefix_) ? path.substr(prefix_.size()) : path;
    if (rebuild_) return rel;
    for (char &c : rel)
        if (std::string_view(vorlen::platform::kPathSeparators).find(c) != std::string_view::npos) c = '/';
    return rel;
}

void CallReport::Tell(int32_t refusal, int32_t kind, const std::string &path, const WrittenBytes &bytes,
                      const std::string &text) {
    if (!outcome_) return;
    // The struct only borrows its strings, so the host must copy what it wants to keep beyond the
    // callback.
    const VorlenOutcome o{refusal,      kind,        path.c_str(),       bytes.size, bytes.xxh64,
                          text.c_str(), item_.index, item_.name.c_str(), item_.type, item_.size};
    outcome_(user_, &o);
}

void CallReport::Wrote(const std::string &path, const std::string &owner, const WrittenBytes &bytes, bool running) {
    if (path == opening_) opening_.clear();
    const int32_t of = DatafileItemOfKey(owner);
    // The order decides: a rebuild outranks a running output, which outranks ownership. In a call
    // for item 5, an owner that maps to 9 gives Linked; 5 or a negative result gives Item.
    const int32_t kind = rebuild_                       ? VorlenOutputRebuilt
                         : running                      ? VorlenOutputRunning
                         : of >= 0 && of != item_.index ? VorlenOutputLinked
                                                        : VorlenOutputItem;
    Tell(VorlenWritten, kind, Relative(path), bytes, "");
}

void CallReport::Refused(Refusal code, const std::string &path, const std::string &text) {
    refused_ = true;
    if (path == opening_) opening_.clear();
    Tell(static_cast<int32_t>(code), 0, path.empty() ? std::string() : Relative(path), {}, text);
}

void CallReport::Finish(VorlenStatus status, const std::string &error) {
    // One refusal is enough, so a call that already reported one gets no second, general one.
    if (refused_ || (status != VorlenNotDone && status != VorlenFailed)) return;
    // A failure while an output was being written is that output's.
    const bool writing = status == VorlenFailed && !opening_.empty();
    // A thrown failure brings its own text; a call that merely stopped has only its last logged
    // reason, and either may be empty.
    std::string text = status == VorlenFailed ? error : lastFailure_;
    if (text.empty()) text = "The item is not written.";
    Refused(writing ? Refusal::NotWritable : Refusal::Other, writing ? opening_ : std::string(), text);
}

} // namespace irvane
