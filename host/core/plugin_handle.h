// What the host keeps of one handle of the contract's extension, whatever its kind: the plug-in,
// the host's log and replace query, the handle, and how a status becomes a result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dll_handler.h"
#include "vorlen_plugin.h"

namespace vorlen {

// A rebuild's replacements as the contract takes them; they point into `replacements`.
inline std::vector<VorlenReplacement> ContractReplacements(
    const std::vector<std::pair<int32_t, std::string>> &replacements) {
    std::vector<VorlenReplacement> out;
    out.reserve(replacements.size());
    for (const auto &[index, path] : replacements)
        out.push_back(VorlenReplacement{index, path.c_str()});
    return out;
}

template <class Handle> struct PluginHandleState {
    using ErrorFn = const char *(*)(Handle *);

    DLL_record plugin;
    std::function<void(const std::string &line)> lines;
    std::function<bool(const std::string &path)> query;
    Handle *handle = nullptr;
    bool opened = false;

    // The user pointer the callbacks below take back.
    void *User() { return this; }
    // The callbacks handed to the plug-in, with User() as their user pointer.
    static void Line(void *user, const char *line) {
        auto *state = static_cast<PluginHandleState *>(user);
        if (state->lines) state->lines(line ? line : "");
    }
    static VorlenFlag Ask(void *user, const char *path) {
        auto *state = static_cast<PluginHandleState *>(user);
        return state->query(path ? path : "") ? 1 : 0;
    }

    // The status as the host takes it: true done, false given up; a failure throws with the
    // handle's error text, or "The plug-in's KIND handle failed." when it has none.
    bool Check(VorlenStatus status, ErrorFn error, const char *kind) const {
        if (status == VorlenOk) return true;
        if (status == VorlenNotDone) return false;
        const char *text = error(handle);
        throw HostFailure(text && *text ? text : std::string("The plug-in's ") + kind + " handle failed.");
    }
};

} // namespace vorlen
