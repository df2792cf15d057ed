// Text between the 8-bit strings of the contract, the command line and std::filesystem (all in the
// process's ANSI code page) and the wide strings of Win32.
#pragma once

#include <string>

namespace vorlen::platform {

std::wstring Widen(const std::string &text);
std::string Narrow(const std::wstring &text);
// The system's message for a Win32 error code, without the line break it ends with.
std::string ErrorMessage(unsigned long code);

} // namespace vorlen::platform
