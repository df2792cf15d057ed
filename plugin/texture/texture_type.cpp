// The texture's row of the type table: DDS files out (and PNG files as asked), records from DDS
// files.
#include "datafile/resource_types.h"
#include "texture/texture.h"

namespace irvane {

const TypeHandlers kTextureHandlers{&ExtractTextureDds<OutputFolder>, &ExtractTextureDds<MemoryOutputs>,
                                    &ReplaceTextureFromDds};

} // namespace irvane
