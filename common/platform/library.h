// Loading plug-in libraries and finding their exports, in the platform's own terms.
#pragma once

#include <string>
#include <vector>

namespace vorlen::platform {

// The platform's suffix of loadable libraries (".so", ".dll").
extern const char *const kLibrarySuffix;
// Upper-case names of the compression library that lies beside the plug-ins and is no plug-in.
extern const std::vector<std::string> kSkippedLibraryNames;

// Loads the library at `path` with its exports resolved now; nullptr when it cannot be loaded.
// No message box or dialog is shown for a library that is missing or broken.
void *OpenLibrary(const std::string &path);
// The address of the export `name`, function or data; nullptr when there is none.
void *FindSymbol(void *library, const char *name);

} // namespace vorlen::platform
