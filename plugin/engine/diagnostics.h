// Where the engine's log lines go: the caller passes one to every operation, so that each
// operation's lines reach its own caller (the host's log pane, a test, a thread's own list).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace irvane {

// Why an item or an output is not written, for a caller that reports outcomes as data; the
// session hands them on as the contract's refusal codes, of the same values.
enum class Refusal : int32_t {
    Other = 1,       // none of the below; the text tells
    Collision = 2,   // an earlier output of the run has that name
    Kept = 3,        // a file of that name is there and the run's query kept it
    Source = 4,      // the output would take the place of a file the operation reads
    NotWritable = 5, // the output cannot be created or written there (a folder has its name)
    PixelFormat = 6, // a replacement texture of another pixel format or shape than the item's
    Damaged = 7,     // the item's data, or the file around it, is damaged or shorter than listed
    Budget = 8,      // it would take more memory or output than the operation allows
    Unsupported = 9, // the item's type is written to no file
};

class Diagnostics {
public:
    virtual ~Diagnostics() = default;
    // One line, as the log pane shows it ("! " failures, "- " warnings, plain progress).
    virtual void Line(const std::string &line) = 0;
    // Tells a caller that reports outcomes why the item or an output is not written; logs
    // nothing, for an operation that has said so in its own lines.
    virtual void Refused(Refusal, const std::string &) {}
    // The "! " line of `text`, with its code.
    void Refuse(Refusal code, const std::string &text) {
        Line("! " + text);
        Refused(code, text);
    }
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
