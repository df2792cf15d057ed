// The texture's row of the type table: DDS files out (and PNG files as asked), records from DDS
// files and from PNG and TGA pictures.
#include "datafile/resource_types.h"
#include "texture/texture.h"

namespace irvane {
namespace {

bool ReplaceFromFile(const binfile &df, size_t index, const ByteSource &bytes, const std::string &path,
                     MemoryWriter &record, Diagnostics &log) {
    return ReplaceTexture(df, index, bytes, path, record, log);
}

} // namespace

const TypeHandlers kTextureHandlers{&ExtractTextureDds<OutputFolder>, &ExtractTextureDds<MemoryOutputs>,
                                    &ReplaceFromFile};

} // namespace irvane
