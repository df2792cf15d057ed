// The texture converters under the datafile dispatch's signatures, over their calls by item
// index of the session's datafile; they convert only that datafile, into the working folder.
#include <type_traits>

#include "datafile/converters.h"
#include "session/converter_bridge.h"
#include "session/session.h"

namespace irvane {
namespace {

template <class Outputs> bool IsSessionsWorkingFolder(const binfile &df, Outputs &out) {
    if constexpr (std::is_same_v<Outputs, OutputFolder>)
        return &df == &CurrentDatafile && &out.Run() == &SessionRun() && out.PathOf("x") == "x";
    else
        return false;
}

} // namespace

template <class Outputs>
bool ExtractTextureDds(const binfile &df, size_t index, const ByteSource &, Outputs &out, Diagnostics &log) {
    if (!IsSessionsWorkingFolder(df, out)) {
        log.Line("! Textures are converted only from the loaded datafile into the working folder.");
        return false;
    }
    return ExtractTextureDds(static_cast<int32_t>(index));
}

template bool ExtractTextureDds(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &);
template bool ExtractTextureDds(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &);

bool ReplaceTextureFromDds(const binfile &df, size_t index, const ByteSource &, const std::string &ddsPath,
                           MemoryWriter &result, Diagnostics &log) {
    if (&df != &CurrentDatafile) {
        log.Line("! Textures are rebuilt only in the loaded datafile.");
        return false;
    }
    return ReplaceTextureFromDds(ddsPath, result, static_cast<int32_t>(index));
}

} // namespace irvane
