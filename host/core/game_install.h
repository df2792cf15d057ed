// A mod put into the game and taken back out. The archives pack rebuilt take the places of the
// game's own, each original first kept aside in GAME/.vorlen-backup at its path relative to GAME
// (once: a later install keeps the first original), and restore puts the originals back. Each
// game file changes only by a rename in its own file system, so it is always whole, the original
// or the modded one; a journal in the backup folder says what is being done, so that after a kill
// the next run of either finishes the job before its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dll_handler.h"
#include "pack.h"

namespace vorlen {

// The folder of GAME that holds the originals, its record of them and the journal.
inline constexpr const char *kBackupFolderName = ".vorlen-backup";

struct InstallOptions {
    std::string game; // absolute
    std::string out;  // the unpack's OUT, absolute
    int threads = 0;  // 0: all cores
    bool dryRun = false;
    // Installs also over an archive that changed since the unpack (or since the last install);
    // the backup keeps the first original.
    bool force = false;
    bool skipUnpackable = false; // installs although changed outputs cannot go back
};

struct InstalledArchive {
    std::string rel;                  // relative to GAME, "/" separators
    bool kept = false;                // its original was kept aside by this run; false: by an earlier one
    std::vector<std::string> entries; // as PackedArchive has them
};

struct InstallSummary {
    std::string finished; // "install" or "restore": an interrupted run of it was finished first
    PackSummary pack;     // its archives' outputs lie in a staging folder, gone by now
    // The archives not installed and why; when not empty nothing was installed.
    std::vector<std::string> refused; // "DataPC/Area_00.forge: it changed since it was unpacked"
    std::vector<InstalledArchive> installed;
};

// Packs OUT's changes and installs the rebuilt archives into GAME. Nothing is installed when a
// rebuild failed, a changed output cannot go back (unless skipUnpackable) or an archive is
// refused. Throws HostFailure when GAME, OUT's manifest or the backup folder is not as it should
// be, another process works on GAME, or a step of the install fails (a file in use on Windows):
// the game files are then each whole, and a rerun finishes the install.
InstallSummary PackIntoGame(const std::vector<DLL_record> &plugins, const InstallOptions &options);

struct RestoreSummary {
    bool hadBackup = false;            // false: GAME has no backup folder, nothing was done
    std::string finished;              // as in InstallSummary
    std::vector<std::string> restored; // relative to GAME
    // Originals not put back: "DataPC/Area_00.forge: its backup is not as it was kept"; they and
    // the record of them stay in the backup folder.
    std::vector<std::string> problems;
};

// Puts every original kept in GAME's backup folder back in place, each checked against the
// checksum recorded when it was kept, and removes the backup folder. Throws HostFailure as
// PackIntoGame does.
RestoreSummary RestoreGame(const std::string &game);

} // namespace vorlen
