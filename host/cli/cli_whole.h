// The commands on a whole game: unpack and pack. They parse nothing themselves; the options come
// from cli_main and the work is host/core's.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dll_handler.h"

namespace vorlen {

struct WholeRequest {
    std::string folder;                // -C, absolute
    std::string into;                  // pack --into, absolute; empty: none
    std::vector<std::string> operands; // absolute
    int jobs = 0;                      // 0: all cores
    bool png = false;
    bool gltf = false;
    bool skipUnpackable = false;
    bool dryRun = false;
    bool showProgress = false;
    bool replaceEdited = false; // --force
    bool verbose = false;       // -v
};

int RunPackCommand(const std::vector<DLL_record> &plugins, const WholeRequest &rq, std::FILE *out, std::FILE *log);
int RunRestoreCommand(const std::string &game, std::FILE *out, std::FILE *log);
int RunUnpackCommand(const std::vector<DLL_record> &plugins, const WholeRequest &rq, std::FILE *out, std::FILE *log);

} // namespace vorlen
