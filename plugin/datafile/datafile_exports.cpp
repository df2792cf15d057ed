// The datafile family of exports.
#include "core/guard.h"
#include "io/output_run.h"
#include "datafile/datafile_ops.h"
#include "datafile/datafile_state.h"
#include "vorlen_plugin.h"

extern "C" {

// A null fileName is loaded as an empty path, and any nonzero expanded counts as true. The run
// begins before the load.
VORLEN_EXPORT VorlenFlag VorlenDataLoad(const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded) {
    return irvane::Guarded([&] {
        irvane::BeginRunAtLoad();
        return irvane::LoadDatafile(fileName ? fileName : "", itemCallback, expanded != 0);
    });
}

// Works on CurrentDatafile, whose path is noted as a source before the extraction starts.
VORLEN_EXPORT VorlenFlag VorlenDataExtract(int32_t index, VorlenFlag dumpMode) {
    return irvane::Guarded([&] {
        irvane::SessionRun().NoteSource(irvane::CurrentDatafile.path);
        return irvane::ExtractDataItem(index, dumpMode != 0);
    });
}

// Notes both inputs, the datafile and the replacement, before ReplaceDataItem runs; a null
// fileName becomes empty text.
VORLEN_EXPORT VorlenFlag VorlenDataReplace(const char *fileName, int32_t index) {
    return irvane::Guarded([&] {
        irvane::SessionRun().NoteSource(irvane::CurrentDatafile.path);
        irvane::SessionRun().NoteSource(fileName ? fileName : "");
        return irvane::ReplaceDataItem(fileName ? fileName : "", index);
    });
}

} // extern "C"
