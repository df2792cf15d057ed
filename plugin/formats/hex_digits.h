// The digits of the uppercase hexadecimal numbers in log lines and output names.
#pragma once

namespace irvane {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

} // namespace irvane
