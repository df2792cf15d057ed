// What every handle of the contract's extension has: its log, its run of outputs, its outcome
// callback and its last error, all its own, so that handles on different threads share nothing.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "session/call_report.h"
#include "vorlen_plugin.h"

namespace irvane {

// The handle's lines to the host's callback, with the host's user pointer; refusals and "! "
// lines go to the report of the running call as well.
class HandleLines : public Diagnostics {
public:
    HandleLines(VorlenHandleLog log, void *user) : log_(log), user_(user) {}
    void Line(const std::string &line) override {
        if (line.starts_with("! ")) {
            failure = line.substr(2);
            if (report) report->NoteFailure(failure);
        }
        if (log_) log_(user_, line.c_str());
    }
    void Refused(Refusal code, const std::string &text) override {
        if (report) report->Refused(code, {}, text);
    }
    CallReport *report = nullptr;
    std::string failure; // the running call's last "! " line, without the "! ": why it gave up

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
        run.Begin(std::move(ask), true);
    }

    // Reports the running call's outcomes to the host's callback, when it set one, until the
    // call ends.
    void StartReport(const std::string &folder, ReportedItem item, bool rebuild) {
        if (!outcome) return;
        report.emplace(outcome, outcomeUser, folder, std::move(item), rebuild);
        run.SetRecord(&*report);
        lines.report = &*report;
    }
    void EndReport(VorlenStatus status) noexcept {
        if (!report) return;
        try {
            report->Finish(status, lastError);
        } catch (...) {
            // No room to tell the last refusal: the status alone tells.
        }
        run.SetRecord(nullptr);
        lines.report = nullptr;
        report.reset();
    }

    HandleLines lines;
    OutputRun run;
    std::string lastError;
    std::string itemLine; // the latest list line handed out, valid until the next call
    VorlenOutcomeFn outcome = nullptr;
    void *outcomeUser = nullptr;
    std::optional<CallReport> report;
    // A call of this handle is running: one made from inside its callbacks is refused.
    bool inCall = false;
    bool refusing = false; // logging that refusal, whose line may call in again
};

// The error text of a bad call, and its status.
inline VorlenStatus BadCall(HandleBase &handle, std::string text) {
    handle.lastError = std::move(text);
    return VorlenBadCall;
}

// A call made from inside a call on the same handle: refused, so that nothing the running call
// uses is freed or changed under it.
inline VorlenStatus RefuseNested(HandleBase &handle) noexcept {
    try {
        const std::string text = "Not done: a call on this handle was made from inside another call on it.";
        handle.lastError = text;
        if (!handle.refusing) {
            // The line is the refused call's, not a reason of the running call's report.
            CallReport *const report = std::exchange(handle.lines.report, nullptr);
            std::string failure = handle.lines.failure;
            handle.refusing = true;
            try {
                handle.lines.Line("! " + text);
            } catch (...) {
            }
            handle.refusing = false;
            handle.lines.report = report;
            handle.lines.failure = std::move(failure);
        }
    } catch (...) {
        // No room for the text: the status alone tells.
    }
    return VorlenBadCall;
}

// Runs one call of a handle: no exception leaves it; an output the run refuses is the item's
// "! " line and VorlenNotDone, any other failure the handle's error text and VorlenFailed. After
// VorlenNotDone the error text is the call's last "! " line (VorlenFeatureReasons). The call's
// report, when the body started one, ends with it.
template <class Body> VorlenStatus HandleCall(HandleBase *handle, Body &&body) noexcept {
    if (!handle) return VorlenBadCall;
    if (handle->inCall) return RefuseNested(*handle);
    handle->inCall = true;
    handle->lastError.clear();
    handle->lines.failure.clear();
    VorlenStatus status = VorlenFailed;
    const char *text = "Unexpected failure";
    try {
        try {
            status = body(*handle);
            // A refused call from inside this one left its text; this call's own is its reason.
            if (status == VorlenOk) handle->lastError.clear();
            if (status == VorlenNotDone) handle->lastError = handle->lines.failure;
        } catch (const OutputRefused &e) {
            handle->lines.Line(std::string("! ") + e.what());
            if (handle->report) handle->report->Refused(e.code, e.path, e.what());
            handle->lastError = handle->lines.failure;
            status = VorlenNotDone;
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
    if (status == VorlenFailed && handle->lastError.empty()) {
        try {
            handle->lastError = text;
        } catch (...) {
            // No room even for the text: the status alone tells.
        }
    }
    handle->EndReport(status);
    handle->inCall = false;
    return status;
}

} // namespace irvane
