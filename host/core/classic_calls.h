// Where the lines and items of the contract's classic callbacks go. Those callbacks carry no user
// pointer and a plug-in keeps its log callback from VorlenInfo on, so the one command that calls
// a classic export names itself here for as long as it runs: the least shared state the contract
// allows, one pointer under a lock.
#pragma once

#include <string>
#include <string_view>

namespace vorlen {

class ClassicTarget {
public:
    virtual ~ClassicTarget() = default;
    virtual void Line(std::string_view line) = 0;
    // An item of the list that a classic load fills; `page` is kArchives or kDatafiles.
    virtual void Item(int page, std::string_view line) = 0;
};

// While it lives, the classic callbacks below reach `target`; the target before it comes back
// when it ends. Lines that come while no target is named are dropped.
class ClassicScope {
public:
    explicit ClassicScope(ClassicTarget &target);
    ~ClassicScope();
    ClassicScope(const ClassicScope &) = delete;
    ClassicScope &operator=(const ClassicScope &) = delete;

private:
    ClassicTarget *previous_;
};

// The callbacks handed to classic plug-ins.
void ClassicLogLine(const char *line);
void ClassicArchiveItem(const char *line);
void ClassicDataItem(const char *line);

// Runs `body` with `folder` as the working folder and returns to the one before: where a classic
// extraction writes. The host's only change of the working folder; plug-ins with handles are
// given their folder instead. False, without running it, when the folder cannot be entered.
bool InWorkingFolder(const std::string &folder, void (*body)(void *), void *context);

template <class Body> bool InWorkingFolder(const std::string &folder, Body &&body) {
    return InWorkingFolder(
        folder, [](void *b) { (*static_cast<Body *>(b))(); }, &body);
}

} // namespace vorlen
