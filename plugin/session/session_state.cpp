/*
 * Keeps the process-wide state behind the exports in globals and function-local statics, the
 * latter built at first use. The three ways to start a run each close the run's archive before the
 * session's run begins anew. Only BeginRun sets HostBeginsRuns, which turns BeginCallRun into a
 * no-op until ForgetHostRuns.
 */
#include "session/session.h"

#include <utility>

#include "session/archive_session.h"
#include "session/guard.h"

namespace irvane {

LogCallback HostLog = nullptr;

namespace {
// Set by the host's first VorlenBeginRun: from then on runs are the host's.
bool HostBeginsRuns = false;
} // namespace
VorlenWindow BusyWindow = 0;

void Log(const std::string &line) {
    if (HostLog) HostLog(line.c_str());
}

HostDiagnostics &HostLines() {
    static HostDiagnostics lines;
    return lines;
}

OutputRun &SessionRun() {
    static OutputRun run(HostLines());
    return run;
}

void BeginRun(ReplaceQuery query, void *user) {
    HostBeginsRuns = true;
    OutputRun::Query ask;
    // Without a callback `ask` stays empty; otherwise any non-zero answer counts as yes.
    if (query) ask = [query, user](const std::string &shown) { return query(user, shown.c_str()) != 0; };
    CloseRunArchive();
    SessionRun().Begin(std::move(ask));
}

void BeginRunAtLoad() {
    CloseRunArchive();
    SessionRun().Begin();
}

std::string &LastErrorText() {
    static std::string text;
    return text;
}

int &ExportDepth() {
    static int depth = 0;
    return depth;
}

VorlenFlag RefuseNested() noexcept {
    static bool refusing = false;
    try {
        const std::string text = "Not done: called from inside another call of the plug-in, whose archive, datafile "
                                 "or run it would free or reset.";
        LastErrorText() = text;
        // The host's log callback may itself call an export and be refused again; the flag lets
        // that inner refusal set the error text without logging, which ends the recursion.
        if (!refusing) {
            refusing = true;
            Log("! " + text);
            refusing = false;
        }
    } catch (...) {
        refusing = false;
    }
    return 0;
}

void ForgetHostRuns() { HostBeginsRuns = false; }

void BeginCallRun() {
    if (HostBeginsRuns) return;
    CloseRunArchive();
    SessionRun().Begin();
}

} // namespace irvane
