// A whole game unpacked in one go: every archive found under the given paths extracted into a
// folder of its own under OUT, every datafile among the entries converted into a folder beside
// it, on one pool of threads, with a manifest of every output that lets a rerun skip what is
// whole. Game-neutral: the plug-ins' handles and tags do all the format work.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dll_handler.h"

namespace vorlen {

struct UnpackOptions {
    std::vector<std::string> paths; // archives or folders to walk, absolute
    std::string out;                // absolute; created when missing
    int threads = 0;                // 0: all cores
    uint32_t datafileFlags = 0;     // extract flags for datafile resources (VorlenWritePng, ...)
    // Seconds between manifest checkpoints.
    double checkpointSeconds = 5;
    // An output edited since an earlier run (its size or checksum no longer the manifest's) is
    // made again; without it such an output is kept as it is, and the manifest keeps its row.
    bool replaceEdited = false;
    // Called every fraction of a second and once at the end, on a thread of its own, with the
    // bytes of archive entries done and to do.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct UnpackFailure {
    std::string item;   // "DataPC/Area_00.forge: entry 3 Lamp, resource 2 Lamp_Mesh"
    std::string reason; // the plug-in's refusal text or reason (from one without either, its "! " line), or the host's
};

// A file under the paths that was not unpacked, and why.
struct UnpackSkipped {
    std::string path;
    std::string reason; // "no plug-in takes it for an archive", "a link, not followed", ...
};

// Two archives at one path relative to their PATHs (letters compared in any case): they would
// share a folder of OUT and their entries the manifest's rows.
struct UnpackClash {
    std::string rel;
    std::string first, second; // the archives' paths
};

struct UnpackSummary {
    // When not empty nothing was done or written, not even OUT made: the paths are at fault.
    std::vector<UnpackClash> clashes;
    int archives = 0;                       // recognised and opened
    std::vector<UnpackSkipped> skipped;     // files under the paths that were not taken for archives
    int entries = 0;                        // entries whose outputs are now whole in OUT
    int keptEntries = 0;                    // of those, found whole from an earlier run and not redone
    int datafiles = 0;                      // entries converted as datafiles
    std::map<std::string, int> filesByKind; // outputs by extension in lower case ("" none)
    uint64_t bytes = 0;                     // bytes of the outputs this run wrote
    int leftoversRemoved = 0;               // temporaries of dead writers removed from OUT
    std::vector<std::string> renamed;       // outputs placed apart because of a name collision
    // Outputs found edited since an earlier run: kept as they are, or with replaceEdited made again.
    std::vector<std::string> keptEdited, replacedEdited;
    std::vector<UnpackFailure> failures;
    // The datafile flags were refused by the plug-in; nothing after the first refusal was done.
    bool flagsRefused = false;
};

// Runs the unpack with the plug-ins `plugins` (in recognition order). Item failures go into the
// summary; archives that clash go into it before anything is written, and nothing more is done;
// throws HostFailure when OUT cannot be made or its manifest is damaged.
UnpackSummary Unpack(const std::vector<DLL_record> &plugins, const UnpackOptions &options);

// The folder name a collision puts the `n`-th holder (from 2) of a name in.
std::string CollisionFolder(int n);
// The folder an archive's entries go to: its name without the last extension.
std::string ArchiveFolderName(const std::string &fileName);
// The folder a datafile's resources go to, beside it.
std::string DatafileFolderName(const std::string &entryName);

} // namespace vorlen
