/*
 * Holds the host's callbacks and the one process-wide run, to which writers, owners and queries
 * that name no run are tied; both ways of starting a run close the run's archive first.
 */
#include "session/session.h"

#include <utility>

#include "io/file_stream.h"
#include "session/archive_session.h"

namespace irvane {

LogCallback HostLog = nullptr;
VorlenWindow BusyWindow = 0;

void Log(const std::string &line) {
    if (HostLog) HostLog(line.c_str());
}

HostDiagnostics &HostLines() {
    static HostDiagnostics lines;
    return lines;
}

OutputRun &SessionRun() {
    // HostLines() is constructed first, as the argument, so it is destroyed after the run.
    static OutputRun run(HostLines());
    return run;
}

void BeginRun(ReplaceQuery query, void *user) {
    OutputRun::Query ask;
    // A null query leaves `ask` empty, so no wrapper calls through a null pointer.
    if (query) ask = [query, user](const std::string &shown) { return query(user, shown.c_str()) != 0; };
    CloseRunArchive();
    SessionRun().Begin(std::move(ask));
}

void BeginRunAtLoad() {
    CloseRunArchive();
    SessionRun().Begin();
}

bool RunWrote(const std::string &path, std::string_view owner) { return SessionRun().Wrote(path, owner); }

FileWriter::FileWriter(const std::string &path, Durability durability, std::string owner)
    : FileWriter(SessionRun(), path, durability, std::move(owner)) {}

OutputOwner::OutputOwner(std::string key) : OutputOwner(SessionRun(), std::move(key)) {}

std::string &LastErrorText() {
    static std::string text;
    return text;
}

} // namespace irvane
