#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// Bytes from a plug-in as UTF-8 for display: valid UTF-8 sequences stay, every other byte is
// taken as a Latin-1 character.
std::string DisplayText(std::string_view bytes);
// The same text appended to `out`.
void AppendDisplayText(std::string &out, std::string_view bytes);

// DisplayText for a terminal: control characters (C0, DEL and C1) written as escapes, "\n",
// "\r", "\t" or "\xHH", so that no text from a file moves the cursor, starts a line or sends
// a control sequence.
std::string TerminalText(std::string_view bytes);
// The same text appended to `out`.
void AppendTerminalText(std::string &out, std::string_view bytes);

} // namespace vorlen
