#include <cstdlib>

#include "platform/environment.h"
#include "platform/text_win32.h"

namespace vorlen::platform {

// The C runtime's wide copy, which _wgetenv reads (and getenv in the code page's form); it passes
// the change on to the Win32 environment. Wide, so that a value beyond the ANSI code page stays.
void SetEnvironment(const std::string &name, const std::string &value) {
    _wputenv_s(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnvironment(const std::string &name) { _wputenv_s(Widen(name).c_str(), L""); }

} // namespace vorlen::platform
