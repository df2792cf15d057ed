/*
 * Changes the process's environment through setenv and unsetenv; setting a name replaces its
 * earlier value.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace vorlen::platform {

void SetEnvironment(const std::string &name, const std::string &value) { setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvironment(const std::string &name) { unsetenv(name.c_str()); }

} // namespace vorlen::platform
