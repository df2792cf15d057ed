// The C boundary: every export runs its body through Guarded, so that no exception leaves the
// library and every unexpected failure reaches the host through VorlenLastError. An output
// refused because it is a file the operation reads is no such failure: it is logged as a "! "
// line and the export returns false.
#pragma once

#include <exception>
#include <new>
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

template <class Body> VorlenFlag Guarded(Body &&body) noexcept {
    LastErrorText().clear();
    try {
        ExportSources sources;
        try {
            return body() ? 1 : 0;
        } catch (const OutputRefused &e) {
            Log(std::string("! ") + e.what());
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

template <class Body> void GuardedVoid(Body &&body) noexcept {
    Guarded([&] {
        body();
        return true;
    });
}

} // namespace irvane
