// The real plug-in, loaded once per test program as the host loads it (IRVANE_PATH).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "dll_handler.h"

namespace testing_support {

inline const std::vector<vorlen::DLL_record> &RealPlugins() {
    static const std::vector<vorlen::DLL_record> plugins = [] {
        static vorlen::TDLLhandler registry;
        std::string selector, filter;
        if (!registry.LoadPlugin(IRVANE_PATH, selector, filter, nullptr, 0))
            throw std::runtime_error("cannot load the plug-in");
        vorlen::DLL_record record;
        registry.CurrentPlugin(record);
        return std::vector<vorlen::DLL_record>{record};
    }();
    return plugins;
}

inline const vorlen::DLL_record &RealPlugin() { return RealPlugins().front(); }

} // namespace testing_support
