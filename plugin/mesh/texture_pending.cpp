// Stand-ins for the TGA conversion until the texture converters arrive; this file goes then.
#include "core/state.h"
#include "datafile/datafile_state.h"
#include "texture/texture.h"

namespace irvane {

std::string TgaFileName(int32_t index) {
    const binentry *item = ItemAt(index);
    return item ? OutputName(*item, static_cast<size_t>(index)) + ".tga" : std::string();
}

bool ConvertTextureToTga(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    Log("+ Extracting " + item->name + ".tga");
    return true;
}

} // namespace irvane
