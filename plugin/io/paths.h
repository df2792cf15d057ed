// Names from untrusted files that become output file names, and names derived from paths.
#pragma once

#include <string>
#include <string_view>

namespace irvane {

// The last component of `name`, taking "/", "\" and a drive prefix such as "C:" as separators.
// Returns `fallback` when that component is empty, "." or "..", so the result always names a
// file inside the working folder; control bytes in it become "_".
std::string SafeOutputName(std::string_view name, std::string_view fallback);

// The last component of a path (after the last "/" or "\").
std::string_view FileNameOf(std::string_view path);

// `path` with everything from the last "." of its file name dropped (nothing when the file name
// has no "."), then `suffix` appended: ("C:/a/b.forge", "NEW.forge") gives "C:/a/bNEW.forge".
std::string ReplaceExtension(std::string_view path, std::string_view suffix);

// The file name of `path` without its extension.
std::string StemOf(std::string_view path);

} // namespace irvane
