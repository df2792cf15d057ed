// Reads arbitrary text as an unpack manifest. A text it takes must hold only rows whose paths
// and archives stay inside their folder, with the numbers each kind has; written again, it must
// read back as the same rows and notes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dll_handler.h"
#include "fuzz_memory.h"
#include "manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    vorlen::Manifest m;
    try {
        m = vorlen::ParseManifest(text);
    } catch (const vorlen::HostFailure &e) {
        fuzzing::Check(std::string(e.what()).find(" at line ") != std::string::npos);
        return 0;
    }
    for (vorlen::ManifestRow &row : m.rows) {
        fuzzing::Check(vorlen::InsideRelativePath(row.path) && vorlen::InsideRelativePath(row.archiveRel));
        fuzzing::Check((row.kind == "resource") == (row.itemIndex && row.type));
        fuzzing::Check(row.entryIndex >= 0 && (!row.itemIndex || *row.itemIndex >= 0));
        row.line = 0;
    }
    vorlen::Manifest back = vorlen::ParseManifest(vorlen::ManifestText(m));
    for (vorlen::ManifestRow &row : back.rows)
        row.line = 0;
    fuzzing::Check(back.rows == m.rows && back.failed == m.failed);
    return 0;
}
