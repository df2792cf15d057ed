// Stand-ins until the texture and mesh converters exist; this file goes when they arrive.
#include "core/state.h"
#include "datafile/converters.h"

namespace irvane {

bool ExtractTextureDds(int32_t) {
    Log("- Texture conversion is not available yet.");
    return false;
}

bool ReplaceTextureFromDds(const std::string &, MemoryWriter &, int32_t) {
    Log("- Texture replacement is not available yet.");
    return false;
}

} // namespace irvane
