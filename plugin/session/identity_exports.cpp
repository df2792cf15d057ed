// The plug-in's self-description, its tags, the start of a run and the two exports that do nothing.
#include <array>
#include <cstring>

#include "datafile/resource_types.h"
#include "session/archive_session.h"
#include "session/guard.h"
#include "session/session.h"
#include "platform/process.h"
#include "vorlen_plugin.h"

namespace irvane {
extern const unsigned char kGameIconPng[];
extern const int kGameIconPngSize;
} // namespace irvane

namespace {

constexpr uint8_t kArchiveTag[10] = {'s', 'c', 'i', 'm', 'i', 't', 'a', 'r', 0x00, 0x1A};

// Little-endian type ids of the tag rows; built once, alive as long as the library.
const std::array<std::array<uint8_t, 4>, irvane::kDataTagCount> &DataTagBytes() {
    static const auto bytes = [] {
        std::array<std::array<uint8_t, 4>, irvane::kDataTagCount> out{};
        auto rows = irvane::ResourceTypes();
        for (int i = 0; i < irvane::kDataTagCount; ++i)
            irvane::StoreU32(out[static_cast<size_t>(i)].data(), rows[static_cast<size_t>(i)].typeId);
        return out;
    }();
    return bytes;
}

// From the moment the library is loaded, a write past a file size limit fails the item that
// writes instead of ending the host's process.
const bool kFileSizeSignalIgnored = [] {
    vorlen::platform::IgnoreFileSizeSignal();
    return true;
}();

} // namespace

extern "C" {

VORLEN_EXPORT extern const VorlenIcon gameicon;
const VorlenIcon gameicon = {irvane::kGameIconPngSize, irvane::kGameIconPng};

VORLEN_EXPORT void VorlenInfo(int32_t *archiveTagCount, int32_t *dataTagCount, int32_t *version, const char **typeName,
                              const char **fileFilter, LogCallback logCallback, VorlenWindow busyWindow,
                              const char **displayName) {
    irvane::GuardedVoid([&] {
        if (archiveTagCount) *archiveTagCount = 1;
        if (dataTagCount) *dataTagCount = irvane::kDataTagCount;
        if (version) *version = 850;
        if (typeName) *typeName = "Prince of Persia 2008";
        if (fileFilter) *fileFilter = "Forge files (POP4)|*.forge";
        if (displayName) *displayName = "Irvane (Prince of Persia 2008)";
        irvane::HostLog = logCallback;
        irvane::BusyWindow = busyWindow;
    });
}

VORLEN_EXPORT void VorlenTags(tags *tagList, int32_t highIndex, uint8_t kind) {
    irvane::GuardedVoid([&] {
        // Never past the array the host handed in, whatever counts VorlenInfo gave.
        if (!tagList || highIndex < 0) return;
        const auto entries = static_cast<size_t>(highIndex) + 1;
        if (kind == VorlenArchiveTags) {
            tagList[0] = {kArchiveTag, static_cast<int32_t>(sizeof kArchiveTag), 0};
        } else if (kind == VorlenDataTags) {
            const auto &bytes = DataTagBytes();
            for (size_t i = 0; i < bytes.size() && i < entries; ++i)
                tagList[i] = {bytes[i].data(), 4, 0};
        }
    });
}

VORLEN_EXPORT void VorlenCheck(void) { irvane::LastErrorText().clear(); }

VORLEN_EXPORT void VorlenClean(void) {
    irvane::GuardedVoid([] { irvane::CloseRunArchive(); }, true);
}

VORLEN_EXPORT void VorlenBeginRun(ReplaceQuery replaceQuery, void *user) {
    irvane::GuardedVoid([&] { irvane::BeginRun(replaceQuery, user); }, true);
}

VORLEN_EXPORT uint32_t VorlenFeatures(void) { return VorlenFeatureOutcomes | VorlenFeatureReasons; }

VORLEN_EXPORT const char *VorlenLastError(void) { return irvane::LastErrorText().c_str(); }

} // extern "C"
