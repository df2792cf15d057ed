// What every handle of the contract's extension has: its log, its run of outputs and its last
// error, all its own, so that handles on different threads share nothing.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "vorlen_plugin.h"

namespace irvane {

// The handle's lines to the host's callback, with the host's user pointer.
class HandleLines : public Diagnostics {
public:
    HandleLines(VorlenHandleLog log, void *user) : log_(log), user_(user) {}
    void Line(const std::string &line) override {
        if (log_) log_(user_, line.c_str());
    }

private:
    VorlenHandleLog log_;
    void *user_;
};

struct HandleBase {
    HandleBase(VorlenHandleLog log, void *user) : lines(log, user), run(lines) {}
    HandleBase(const HandleBase &) = delete;
    HandleBase &operator=(const HandleBase &) = delete;

    // Starts the next run; the files the handle reads stay its run's sources.
    void BeginRun(ReplaceQuery query, void *user) {
        OutputRun::Query ask;
        if (query) ask = [query, user](const std::string &shown) { return query(user, shown.c_str()) != 0; };
        run.Begin(std::move(ask));
    }

    HandleLines lines;
    OutputRun run;
    std::string lastError;
};

// The error text of a bad call, and its status.
inline VorlenStatus BadCall(HandleBase &handle, std::string text) {
    handle.lastError = std::move(text);
    return VorlenBadCall;
}

// Runs one call of a handle: no exception leaves it; an output the run refuses is the item's
// "! " line and VorlenNotDone, any other failure the handle's error text and VorlenFailed.
template <class Body> VorlenStatus HandleCall(HandleBase *handle, Body &&body) noexcept {
    if (!handle) return VorlenBadCall;
    handle->lastError.clear();
    const char *text = "Unexpected failure";
    try {
        try {
            return body(*handle);
        } catch (const OutputRefused &e) {
            handle->lines.Line(std::string("! ") + e.what());
            return VorlenNotDone;
        }
    } catch (const std::bad_alloc &) {
        text = "Out of memory";
    } catch (const std::exception &e) {
        try {
            handle->lastError = e.what();
        } catch (...) {
            text = "Out of memory";
        }
    } catch (...) {
    }
    if (handle->lastError.empty()) {
        try {
            handle->lastError = text;
        } catch (...) {
            // No room even for the text: the status alone tells.
        }
    }
    return VorlenFailed;
}

} // namespace irvane
