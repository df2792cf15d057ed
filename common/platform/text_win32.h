// Text between the program's 8-bit strings, which are UTF-8 on every platform (paths, names, the
// contract's text), and the wide strings of Win32. No ANSI code page is used anywhere: it cannot
// hold most names, and it differs from one machine to the next.
#pragma once

#include <string>

namespace vorlen::platform {

// Bytes that are not UTF-8 become U+FFFD; so do unpaired surrogates on the way back.
std::wstring Widen(const std::string &text);
std::string Narrow(const std::wstring &text);
// The system's message for a Win32 error code, without the line break it ends with.
std::string ErrorMessage(unsigned long code);

} // namespace vorlen::platform
