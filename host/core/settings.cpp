#include "settings.h"

#include <charconv>

namespace vorlen {

bool ParseInt32(const std::string &text, int32_t &value) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    // from_chars takes a sign of its own; a second one after "+" is no number.
    if (begin == end || (begin != text.data() && *begin == '-')) return false;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end;
}

void ReadSettings(SettingsStore &store, HostUi &ui) {
    if (!store.OpenKey(false)) return;
    try {
        if (store.HasValue("DefaultTab")) {
            int32_t tab = store.ReadInteger("DefaultTab");
            ui.SetDefaultTabChoice(tab >= 0 && tab < ui.DefaultTabCount() ? tab : -1);
            // The page control always shows a page: a tab of -1 (none chosen) or beyond the
            // three choosable pages leaves the first page showing.
            if (tab >= 0 && tab < ui.DefaultTabCount()) ui.SetActivePage(tab);
        }
        const std::pair<const char *, Box> flags[] = {
            {"ExpandInfo", Box::ExpandInfo},
            {"AutoConvert", Box::AutoConvert},
            {"DoNotCare", Box::DoNotCheck},
            {"ForcePlugin", Box::ForcePlugin},
            {"WritePng", Box::WritePng},
            {"WriteGltf", Box::WriteGltf},
        };
        bool forcing = false;
        for (const auto &[name, box] : flags) {
            if (!store.HasValue(name)) continue;
            bool on = store.ReadInteger(name) != 0;
            ui.SetOption(box, on);
            if (box == Box::ForcePlugin) forcing = on;
        }
        if (forcing) {
            int32_t position = store.ReadInteger("Plugin");
            ui.SetSelectorChoice(position >= 0 && position < ui.SelectorCount() ? position : -1);
        }
    } catch (const SettingsError &e) {
        ui.ShowError(e.what());
    }
}

void WriteSettings(SettingsStore &store, const HostUi &ui) {
    if (!store.OpenKey(true)) return;
    store.WriteInteger("DefaultTab", ui.DefaultTabChoice());
    store.WriteInteger("ExpandInfo", ui.Option(Box::ExpandInfo) ? 1 : 0);
    store.WriteInteger("AutoConvert", ui.Option(Box::AutoConvert) ? 1 : 0);
    store.WriteInteger("DoNotCare", ui.Option(Box::DoNotCheck) ? 1 : 0);
    store.WriteInteger("ForcePlugin", ui.Option(Box::ForcePlugin) ? 1 : 0);
    store.WriteInteger("WritePng", ui.Option(Box::WritePng) ? 1 : 0);
    store.WriteInteger("WriteGltf", ui.Option(Box::WriteGltf) ? 1 : 0);
    if (!ui.Option(Box::ForcePlugin))
        store.DeleteValue("Plugin");
    else if (ui.SelectorChoice() >= 0 || !store.HasValue("Plugin"))
        // No choice (a run without the plug-in lines the stored one pointed at) keeps the stored one.
        store.WriteInteger("Plugin", ui.SelectorChoice());
}

} // namespace vorlen
