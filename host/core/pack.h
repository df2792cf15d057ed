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
    std::vector<std::string> paths; // the changed outputs that went in, relative to OUT
    bool written = false;
};

struct PackSummary {
    // Changed outputs, those gone included; each is in the paths of one archive or in notPacked.
    int changed = 0;
    std::vector<PackedArchive> archives; // rebuilt, or in a dry run those that would be
    std::vector<PackedChange> notPacked; // changed outputs that do not go back, by path
    std::vector<std::string> failures;   // rebuilds that failed, with the reason
    // Archives of this game in NEWGAME that no edit goes into now: those an earlier pack wrote
    // (its record says so, and they are as it wrote them) are removed, or in a dry run would be;
    // the others are left as they are.
    std::vector<std::string> removed, stale; // absolute paths in NEWGAME
    int leftoversRemoved = 0;                // work folders and temporaries of packs that no longer run
};

// The record pack keeps in NEWGAME of the archives it wrote there.
inline constexpr const char *kPackRecordName = "vorlen-pack.tsv";

// Reads OUT's manifest and rebuilds what changed. Throws HostFailure, having written nothing, when
// there is no manifest, it is damaged, a row of it leads out of OUT or NEWGAME (a link on the
// way; its line named), a game archive it names is not a plain file, NEWGAME and OUT lie in one
// another, or NEWGAME cannot be made.
PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options);
// The same over a manifest already read (the fuzz target's way in).
PackSummary Pack(const std::vector<DLL_record> &plugins, const PackOptions &options, Manifest manifest);

} // namespace vorlen
