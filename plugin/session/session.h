// The session behind the C exports: the host's log and busy window, the one run the exports'
// outputs belong to, and the last error. Everything here lives once per process, as the C
// contract has it; the engine under it keeps none of it.
#pragma once

#include <string>

#include "engine/diagnostics.h"
#include "io/output_run.h"
#include "vorlen_plugin.h"

namespace irvane {

extern LogCallback HostLog;
extern VorlenWindow BusyWindow;

// One line to the host's log pane; silently dropped before VorlenInfo gave a callback.
void Log(const std::string &line);

// The engine's log lines to the host's log pane.
class HostDiagnostics : public Diagnostics {
public:
    void Line(const std::string &line) override { Log(line); }
};
HostDiagnostics &HostLines();

// The run of the exports' outputs: the working folder is their folder.
OutputRun &SessionRun();
// Starts a run for the host: forgets what the earlier run wrote and keeps `query` (may be null)
// and `user` until the next run.
void BeginRun(ReplaceQuery query, void *user);
// A load starts a run without a query: a host that never begins runs gets one per load, and no
// query outlives the command that gave it.
void BeginRunAtLoad();
// Before each extract, replace and remove: until the host first begins a run itself, each such
// call is a run of its own, as a host written before runs expects.
void BeginCallRun();
// As before the host's first VorlenBeginRun, for tests that play a host of either kind.
void ForgetHostRuns();

// The text VorlenLastError hands out; empty while the latest call went as planned.
std::string &LastErrorText();

} // namespace irvane
