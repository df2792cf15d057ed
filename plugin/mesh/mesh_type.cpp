// The mesh's row of the type table: OBJ and MTL files with their textures (and glTF as asked);
// a mesh is not replaced.
#include "datafile/resource_types.h"
#include "mesh/mesh.h"

namespace irvane {

const TypeHandlers kMeshHandlers{&ExportMesh<OutputFolder>, &ExportMesh<MemoryOutputs>, nullptr};

} // namespace irvane
