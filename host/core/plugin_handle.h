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
inline std::vector<VorlenReplacement>
ContractReplacements(const std::vector<std::pair<int32_t, std::string>> &replacements) {
    std::vector<VorlenReplacement> out;
    out.reserve(replacements.size());
    for (const auto &[index, path] : replacements)
        out.push_back(VorlenReplacement{index, path.c_str()});
    return out;
}

// What a call of a handle wrote, or did not write and why, as the plug-in reported it.
struct PluginOutcome {
    int32_t refusal = VorlenWritten; // VorlenWritten, or a VorlenRefused... code (unknown ones as Other)
    int32_t kind = 0;                // an output's VorlenOutput... kind
    std::string path;                // relative to the call's folder, "/" between folders; a rebuild's as named
    uint64_t size = 0;
    uint64_t xxh64 = 0; // of the bytes as the plug-in wrote them
    std::string text;   // why it was refused
    int32_t index = -1; // the item the call was for; -1 for a rebuild
    std::string itemName;
    uint32_t itemType = 0;
    uint64_t itemSize = 0;

    bool Written() const { return refusal == VorlenWritten; }
};

template <class Handle> struct PluginHandleState {
    using ErrorFn = const char *(*)(Handle *);

    DLL_record plugin;
    std::function<void(const std::string &line)> lines;
    std::function<bool(const std::string &path)> query;
    Handle *handle = nullptr;
    bool opened = false;
    std::vector<PluginOutcome> outcomes; // of the latest call that writes
    bool outcomesLost = false;
    bool reporting = false; // the plug-in reports this handle's outcomes
    // Why the latest call gave up, from a plug-in that gives reasons; empty otherwise.
    mutable std::string reason;

    // The user pointer the callbacks below take back.
    void *User() { return this; }
    // The callbacks handed to the plug-in, with User() as their user pointer.
    static void Line(void *user, const char *line) {
        auto *state = static_cast<PluginHandleState *>(user);
        if (state->lines) state->lines(line ? line : "");
    }
    static void Outcome(void *user, const VorlenOutcome *o) {
        auto *state = static_cast<PluginHandleState *>(user);
        if (!o) return;
        auto text = [](const char *t) { return std::string(t ? t : ""); };
        const int32_t refusal = o->refusal < VorlenWritten || o->refusal > VorlenRefusedUnsupported
                                    ? static_cast<int32_t>(VorlenRefusedOther)
                                    : o->refusal;
        // Nothing may be thrown back through the plug-in.
        try {
            state->outcomes.push_back(PluginOutcome{refusal, o->kind, text(o->path), o->size, o->xxh64, text(o->text),
                                                    o->index, text(o->itemName), o->itemType, o->itemSize});
        } catch (...) {
            state->outcomesLost = true;
        }
    }

    // Starts a call that writes: its outcomes replace the latest call's.
    void BeginCall() {
        outcomes.clear();
        outcomesLost = false;
    }
    // After it: outcomes that could not be kept fail the call rather than leave a short list.
    void EndCall() const {
        if (outcomesLost) throw HostFailure("Out of memory for the plug-in's outcomes.");
    }
    static VorlenFlag Ask(void *user, const char *path) {
        auto *state = static_cast<PluginHandleState *>(user);
        return state->query(path ? path : "") ? 1 : 0;
    }

    // The status as the host takes it: true done, false given up; a failure throws with the
    // handle's error text, or "The plug-in's KIND handle failed." when it has none.
    bool Check(VorlenStatus status, ErrorFn error, const char *kind) const {
        reason.clear();
        if (status == VorlenOk) return true;
        if (status == VorlenNotDone) {
            NoteReason(error(handle));
            return false;
        }
        const char *text = error(handle);
        throw HostFailure(text && *text ? text : std::string("The plug-in's ") + kind + " handle failed.");
    }
    // The error text after VorlenNotDone, when the plug-in gives reasons.
    void NoteReason(const char *text) const {
        if (Offers(plugin, Feature::Reasons) && text) reason = text;
    }
};

} // namespace vorlen
