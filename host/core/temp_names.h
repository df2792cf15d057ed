// The host's own files written whole, and the temporaries that writers killed while they wrote
// leave behind: the plug-in's ".NAME.PID-COUNTER-CLOCK-ATTEMPT.part" and the host's
// ".NAME.PID-COUNTER-ATTEMPT.part", so that one sweep finds the leftovers of both.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace vorlen {

// The process number of a temporary of either form, or false for any other name.
bool ParseTemporaryName(const std::string &name, long &pid);

// Writes `bytes` to `path` under a temporary name and renames it; throws HostFailure.
void WriteFileWhole(const std::string &path, const std::string &bytes);
// False (reason for platform::ErrorText()) when the file cannot be read to its end.
bool ReadWholeFile(const std::string &path, std::string &bytes);

// Removes, under `folder` and (`subfolders`) its subfolders (links not followed), the temporaries
// of processes that no longer run and the work folders (kWorkFolderPrefix PID-N) that such
// processes left; returns how many it removed. The files named in `spare` (relative to `folder`,
// "/" between folders) and the folders that hold them stay, whatever their names.
int RemoveLeftovers(const std::string &folder, const std::set<std::string> &spare = {}, bool subfolders = true);

// A folder where one worker of an unpack extracts an entry before it takes its place.
inline constexpr const char *kWorkFolderPrefix = ".vorlen-work-";
// Its name for worker `worker` of this process.
std::string WorkFolderName(int worker);

} // namespace vorlen
