// The plug-in started as the host starts it, with its log lines collected for a test.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"
#include "vorlen_plugin.h"

namespace testing_support {

// Every line the plug-in logged through CollectPluginLog.
inline std::vector<std::string> &PluginLog() {
    static std::vector<std::string> lines;
    return lines;
}
inline void CollectPluginLog(const char *line) { PluginLog().emplace_back(line); }
inline void IgnoreLine(const char *) {}

// Calls VorlenInfo with `log` as the host's log callback and no busy window.
inline void StartPlugin(LogCallback log = &CollectPluginLog) {
    int32_t archiveTags, dataTags, version;
    const char *typeName, *fileFilter, *displayName;
    VorlenInfo(&archiveTags, &dataTags, &version, &typeName, &fileFilter, log, 0, &displayName);
    // As a library just loaded: whether runs are the host's is for each test to say.
    irvane::ForgetHostRuns();
}

} // namespace testing_support
