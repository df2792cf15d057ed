// Names from untrusted files that become output file names, and names derived from paths.
#pragma once

#include <string>
#include <string_view>

namespace irvane {

// The last component of `name`, taking "/", "\" and a drive prefix such as "C:" as separators.
// Returns `fallback` when that component is empty, "." or "..", so the result always names a
// file inside the working folder. The name is made one that Linux and Windows both hold, the same
// on both, so that a tree written on one copies to the other: bytes that are not UTF-8 are taken
// as Latin-1 and written as UTF-8, control characters and the characters Windows refuses
// (<>"|?*) become "_", as does a trailing dot or space, and a name Windows keeps for a device
// (CON, NUL.data, com1.txt ...) gets "_" after its device part ("CON_", "NUL_.data").
// `renamed`, when given, tells whether the name had to change for any of these reasons or fell
// back (a change of encoding alone, and a name without a last component, do not count).
std::string SafeOutputName(std::string_view name, std::string_view fallback, bool *renamed = nullptr);

// The line "- NAME is written as SAFE: ..." that an extraction logs when SafeOutputName renamed.
std::string RenamedOutputLine(std::string_view name, std::string_view safe);

// The last component of a path (after the last "/" or "\").
std::string_view FileNameOf(std::string_view path);

// `path` with everything from the last "." of its file name dropped (nothing when the file name
// has no "."), then `suffix` appended: ("C:/a/b.forge", "NEW.forge") gives "C:/a/bNEW.forge".
std::string ReplaceExtension(std::string_view path, std::string_view suffix);

// The file name of `path` without its extension.
std::string StemOf(std::string_view path);

} // namespace irvane
