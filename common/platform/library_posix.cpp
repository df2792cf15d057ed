/*
 * Loads libraries and looks up exports through dlopen and dlsym, and names the module around an
 * address through dladdr.
 */
#include <dlfcn.h>

#include <cstring>

#include "platform/library.h"
#include "platform/module_name.h"

namespace vorlen::platform {

const char *const kLibrarySuffix = ".so";
const std::vector<std::string> kSkippedLibraryNames = {"LZO.SO", "LIBLZO2.SO"};

void *OpenLibrary(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void *FindSymbol(void *library, const char *name) { return dlsym(library, name); }

} // namespace vorlen::platform

extern "C" const char *VorlenModuleFileName(const void *address) {
    Dl_info info;
    // dladdr gives 0 when no loaded object holds the address, so info is read only after that
    // test.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "?";
    const char *slash = std::strrchr(info.dli_fname, '/');
    return slash ? slash + 1 : info.dli_fname;
}
