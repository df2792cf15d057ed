// The mesh export under the datafile dispatch's signature, over its call by item index of the
// session's datafile; it exports only that datafile's meshes, into the working folder.
#include <type_traits>

#include "datafile/converters.h"
#include "session/converter_bridge.h"
#include "session/session.h"

namespace irvane {

template <class Outputs>
bool ExportMesh(const binfile &df, size_t index, const ByteSource &, Outputs &out, Diagnostics &log) {
    if constexpr (std::is_same_v<Outputs, OutputFolder>) {
        if (&df == &CurrentDatafile && &out.Run() == &SessionRun() && out.PathOf("x") == "x")
            return ExportMesh(static_cast<int32_t>(index));
    }
    log.Line("! Meshes are exported only from the loaded datafile into the working folder.");
    return false;
}

template bool ExportMesh(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &);
template bool ExportMesh(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &);

} // namespace irvane
