// The C boundary: every export runs its body through Guarded, so that no exception leaves the
// library and every unexpected failure reaches the host through VorlenLastError. An output
// refused because it is a file the operation reads is no such failure: it is logged as a "! "
// line and the export returns false.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "io/file_stream.h"
#include "session/session.h"
#include "vorlen_plugin.h"

namespace irvane {

// The files an export reads are noted on the session's run while it works, and forgotten after.
class ExportSources {
public:
    ExportSources() { SessionRun().ClearSources(); }
    ~ExportSources() { SessionRun().ClearSources(); }
    ExportSources(const ExportSources &) = delete;
    ExportSources &operator=(const ExportSources &) = delete;
};

// How many exports run now: more than one only when a callback of the host calls in again.
int &ExportDepth();

// An export called from inside another that it would free or reset what that one uses of:
// refused with the text and one "! " line (not again from inside the callback that line reaches).
VorlenFlag RefuseNested() noexcept;

// `alone`: an export that frees or resets the session's archive, datafile or run, or uses the
// run's sources, and so is refused from inside another export.
template <class Body> VorlenFlag Guarded(Body &&body, bool alone = false) noexcept {
    if (alone && ExportDepth() > 0) return RefuseNested();
    struct Depth {
        Depth() { ++ExportDepth(); }
        ~Depth() { --ExportDepth(); }
    } depth;
    const bool outermost = ExportDepth() == 1;
    LastErrorText().clear();
    try {
        // Only the outermost export's sources: one called from inside it must not forget them.
        std::optional<ExportSources> sources;
        if (outermost) sources.emplace();
        try {
            const bool done = body();
            // A refused call from inside this one left its text; this export's own is none.
            LastErrorText().clear();
            return done ? 1 : 0;
        } catch (const OutputRefused &e) {
            Log(std::string("! ") + e.what());
            LastErrorText().clear();
            return 0;
        }
    } catch (const std::bad_alloc &) {
        LastErrorText() = "Out of memory";
    } catch (const std::exception &e) {
        LastErrorText() = e.what();
        if (LastErrorText().empty()) LastErrorText() = "Unexpected failure";
    } catch (...) {
        LastErrorText() = "Unexpected failure";
    }
    return 0;
}

template <class Body> void GuardedVoid(Body &&body, bool alone = false) noexcept {
    Guarded(
        [&] {
            body();
            return true;
        },
        alone);
}

} // namespace irvane
