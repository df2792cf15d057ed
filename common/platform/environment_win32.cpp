#include <cstdlib>

#include "platform/environment.h"

namespace vorlen::platform {

// The C runtime's copy, which getenv reads; it passes the change on to the Win32 environment.
void SetEnvironment(const std::string &name, const std::string &value) { _putenv_s(name.c_str(), value.c_str()); }

void UnsetEnvironment(const std::string &name) { _putenv_s(name.c_str(), ""); }

} // namespace vorlen::platform
