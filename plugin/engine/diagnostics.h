// Where the engine's log lines go: the caller passes one to every operation, so that each
// operation's lines reach its own caller (the host's log pane, a test, a thread's own list).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace irvane {

class Diagnostics {
public:
    virtual ~Diagnostics() = default;
    // One line, as the log pane shows it ("! " failures, "- " warnings, plain progress).
    virtual void Line(const std::string &line) = 0;
};

// Keeps every line, for tests and for a thread that reports its lines once it is done.
class CollectingDiagnostics : public Diagnostics {
public:
    void Line(const std::string &line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Drops every line, for fuzz targets and benchmarks.
class SilentDiagnostics : public Diagnostics {
public:
    void Line(const std::string &) override {}
};

// Gets each listing line as an archive or datafile is listed (its name, or in expanded form its
// details); the line is valid only during the call.
using ItemReport = std::function<void(const char *line)>;

} // namespace irvane
