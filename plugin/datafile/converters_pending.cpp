// Stand-in until the mesh export exists; this file goes when it arrives.
#include "core/state.h"
#include "datafile/converters.h"

namespace irvane {

bool ExportMesh(int32_t) {
    Log("- Mesh export is not available yet.");
    return false;
}

} // namespace irvane
