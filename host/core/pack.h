// The way back from an unpack: the outputs the user changed (by the manifest's sizes and
// checksums) put back through the plug-ins' rebuilds, each changed datafile rebuilt once with
// all its changed resources and each changed archive once with all its changed entries, into a
// new game folder that receives only the rebuilt archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dll_handler.h"
#include "manifest.h"

namespace vorlen {

struct PackOptions {
    std::string out;     // the unpack's OUT, absolute
    std::string newGame; // absolute; created when missing
    int threads = 0;     // 0: all cores
    bool dryRun = false; // plan and list only; nothing is written
};

// One changed output and what became of it.
struct PackedChange {
    std::string path;   // relative to OUT
    std::string reason; // empty when it went back; else why not ("no replace for this type", ...)
};

// One archive that is (or, in a dry run, would be) rebuilt.
struct PackedArchive {
    std::string archiveRel; // relative to the game folder and to NEWGAME
    std::string output;     // absolute path in NEWGAME
    // Per changed entry: "entry 3 Lamp.data (Tex_Lamp.dds, Lamp_Strings.txt)".
    std::vector<std::string> entries;
    bool written = false;
};

struct PackSummary {
    int changed = 0; // changed outputs
    std::vector<PackedArchive> archives;
    std::vector<PackedChange> notPacked; // changed outputs that cannot go back
    std::vector<std::string> failures;   // rebuilds that failed, with the reason
};

// Reads OUT's manifest and rebuilds what changed; throws HostFailure when there is no manifest,
// it is damaged, or NEWGAME cannot be made or is the game folder.
PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options);
// The same over a manifest already read.
PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options, Manifest manifest);

} // namespace vorlen
