// Texture resources: DDS files out and in, and TGA files decoded from DXT or grey data.
#pragma once

#include <cstdint>
#include <string>

namespace irvane {

// Writes the "Texture data" item at `index` as a TGA file named TgaFileName(index) in the
// working folder; the mesh export's materials call it for their textures.
bool ConvertTextureToTga(int32_t index);
// The name ConvertTextureToTga writes for the item: its safe output name followed by ".tga".
std::string TgaFileName(int32_t index);

} // namespace irvane
