// What one call of a handle wrote and did not write, told to the host's outcome callback as it
// happens: the outputs its run commits and the refusals of the engine and of the run.
#pragma once

#include <cstdint>
#include <string>

#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "vorlen_plugin.h"

namespace irvane {

struct ReportedItem {
    int32_t index = -1; // -1: none (a rebuild)
    std::string name;
    uint32_t type = 0;
    uint64_t size = 0;
};

class CallReport : public OutputRecord {
public:
    // Outputs under `folder` (empty: the working folder) are reported relative to it; a
    // rebuild's are its rebuilt files.
    CallReport(VorlenOutcomeFn outcome, void *user, std::string folder, ReportedItem item, bool rebuild);

    void Opening(const std::string &path) override { opening_ = path; }
    void Wrote(const std::string &path, const std::string &owner, const WrittenBytes &bytes, bool running) override;
    // `path` as the writer had it, or empty when no output was named.
    void Refused(Refusal code, const std::string &path, const std::string &text) override;
    // A "! " line of the call, the reason a call that stops without a refusal gives.
    void NoteFailure(const std::string &line) { lastFailure_ = line; }
    // After the call: one that did not finish and reported no refusal reports one, with
    // `error` (the handle's error text after a failure) or its last "! " line.
    void Finish(VorlenStatus status, const std::string &error);

private:
    std::string Relative(const std::string &path) const;
    void Tell(int32_t refusal, int32_t kind, const std::string &path, const WrittenBytes &bytes,
              const std::string &text);

    VorlenOutcomeFn outcome_;
    void *user_;
    std::string prefix_; // the folder as OutputFolder joins it to names
    ReportedItem item_;
    bool rebuild_;
    bool refused_ = false;
    std::string opening_;     // the output being written, until it is
    std::string lastFailure_; // the call's last "! " line, without the "! "
};

} // namespace irvane
