/*
 * Routes the classic callbacks, which carry no context, to the one ClassicTarget named at the
 * moment. ClassicScope swaps its target into a process-wide slot and puts the previous one back on
 * destruction, so scopes must end in reverse order of their creation. InWorkingFolder does the
 * same kind of swap for the working folder.
 */
#include "classic_calls.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "host_ui.h"
#include "platform/path_text.h"

namespace vorlen {
namespace {

struct Slot {
    std::mutex lock;
    ClassicTarget *target = nullptr;
};

Slot &TheSlot() {
    static Slot slot;
    return slot;
}

// Reading the old target and storing the new one under one lock keeps another thread from slipping
// in between.
ClassicTarget *Exchange(ClassicTarget *target) {
    Slot &slot = TheSlot();
    std::lock_guard<std::mutex> hold(slot.lock);
    ClassicTarget *before = slot.target;
    slot.target = target;
    return before;
}

// Only the pointer is read under the lock; the call on it comes after release, so a target may
// open a scope itself without deadlock. The target must stay alive until such calls are over.
ClassicTarget *Current() {
    Slot &slot = TheSlot();
    std::lock_guard<std::mutex> hold(slot.lock);
    return slot.target;
}

} // namespace

ClassicScope::ClassicScope(ClassicTarget &target) : previous_(Exchange(&target)) {}

ClassicScope::~ClassicScope() { Exchange(previous_); }

void ClassicLogLine(const char *line) {
    if (ClassicTarget *target = Current(); target && line) target->Line(line);
}

void ClassicArchiveItem(const char *line) {
    if (ClassicTarget *target = Current(); target && line) target->Item(kArchives, line);
}

void ClassicDataItem(const char *line) {
    if (ClassicTarget *target = Current(); target && line) target->Item(kDatafiles, line);
}

bool InWorkingFolder(const std::string &folder, void (*body)(void *), void *context) {
    if (folder.empty()) {
        body(context);
        return true;
    }
    std::error_code ec;
    const std::filesystem::path before = std::filesystem::current_path(ec);
    if (ec) return false;
    std::filesystem::current_path(platform::FsPath(folder), ec);
    if (ec) return false;
    // Returns to the old folder from a destructor, so it also happens when body throws. Errors are
    // swallowed there because a destructor must not throw.
    struct Back {
        const std::filesystem::path &to;
        ~Back() {
            std::error_code ignored;
            std::filesystem::current_path(to, ignored);
        }
    } back{before};
    body(context);
    return true;
}

} // namespace vorlen
