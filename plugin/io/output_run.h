// The outputs of one run: the calls from one VorlenBeginRun or load to the next. Every FileWriter asks here before it writes and
// tells here what it wrote, so that no output of a run replaces another one of the same run and
// no file the run did not write is replaced without the host's query agreeing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "vorlen_plugin.h"

namespace irvane {

// Starts a run for the host: forgets what the earlier run wrote and keeps `query` (may be null)
// and `user` until the next run.
void BeginRun(ReplaceQuery query, void *user);
// A load starts a run without a query: a host that never begins runs gets one per load, and no
// query outlives the command that gave it.
void BeginRunAtLoad();
// The current run's number; it grows with every run, so that an output that accumulates over a
// run (the texture set dump) can tell a new run from the one it appends to.
uint64_t RunNumber();

// The owner key of the outputs written while the scope lives: "datafile item 12 as TGA". An
// output written again under the same key is the same output (a texture that a second mesh of
// the run links, a dump rewritten with more lines) and replaces the earlier one; written under
// another key, or under none, it collides with the earlier one and is refused. Scopes nest; the
// innermost key counts.
class OutputOwner {
public:
    explicit OutputOwner(std::string key);
    ~OutputOwner();
    OutputOwner(const OutputOwner &) = delete;
    OutputOwner &operator=(const OutputOwner &) = delete;
    // The innermost scope's key; empty outside every scope.
    static const std::string &Current();

private:
    std::string previous_;
};

// The owner key of item `index` of the loaded datafile written in the form `form`:
// DatafileItemKey(12, "TGA") is "datafile item 12 as TGA".
std::string DatafileItemKey(int32_t index, std::string_view form);

// True when this run already wrote the file now at `path` under the owner key `owner`: the
// caller may take that output as done and skip the work.
bool RunWrote(const std::string &path, std::string_view owner);

// For FileWriter, with what stands at `path` now (`there`, as PathInfo without following a link
// tells it). Throws OutputRefused when `path` may not be written: a folder stands there, an
// earlier output of the run under another owner key is there, or a file the run did not write
// is there and the host's query keeps it.
void ClaimOutput(const std::string &path, const vorlen::platform::FileInfo &there, const std::string &owner);
// The same checks without asking, just before the output takes its name.
void CheckOutputStillFree(const std::string &path, const vorlen::platform::FileInfo &there, const std::string &owner);
// Notes that `path` now holds the run's output under `owner`.
void NoteWritten(const std::string &path, const std::string &owner);

// A temporary name for the output `path` in its folder, which no other writer uses:
// ".NAME.PID-COUNTER-CLOCK-ATTEMPT.part".
std::string TemporaryName(const std::string &path, unsigned attempt);
// Tells that this process writes the temporary `temp` now, or (false) no longer does.
void NoteTemporary(const std::string &temp, bool active);
// Removes the temporary files that earlier writers of `path` left (killed while they wrote):
// only names of the form above, only for this output's name, only those of processes that no
// longer run (or of this process, when it writes no such temporary now). Each folder is listed
// once a run, by the folder part of `path` as given: a run is one command of the host, during
// which the working folder stays where it is.
void RemoveLeftovers(const std::string &path);

} // namespace irvane
