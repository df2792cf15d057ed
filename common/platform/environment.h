// The process's environment variables, as getenv sees them in every module of the process.
#pragma once

#include <string>

namespace vorlen::platform {

void SetEnvironment(const std::string &name, const std::string &value);
void UnsetEnvironment(const std::string &name);

} // namespace vorlen::platform
