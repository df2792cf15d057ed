#include "io/paths.h"

namespace irvane {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t ExtensionStart(std::string_view path) {
    size_t nameStart = path.size() - FileNameOf(path).size();
    size_t dot = path.rfind('.');
    return (dot == std::string_view::npos || dot < nameStart) ? path.size() : dot;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const size_t n = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    const unsigned char d = b(i + 1);
    if (n == 3 && ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0))) return 0; // overlong, surrogate
    if (n == 4 && ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))) return 0;
    return n;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the device name that `name` begins with when Windows takes the whole name for
// that device (CON, aux.txt, LPT1.data, "nul .x": the part before the first dot, spaces after it
// ignored), or 0.
size_t DeviceNameLength(std::string_view name) {
    size_t stem = name.find('.');
    if (stem == std::string_view::npos) stem = name.size();
    size_t end = stem;
    while (end > 0 && name[end - 1] == ' ')
        --end;
    std::string lower;
    for (char c : name.substr(0, end))
        lower.push_back(Lower(c));
    static constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string_view device : kDevices)
        if (lower == device) return end;
    const bool numbered = lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
                          lower[3] >= '0' && lower[3] <= '9';
    return numbered ? end : 0;
}

} // namespace

std::string_view FileNameOf(std::string_view path) {
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1]))
        --i;
    return path.substr(i);
}

std::string SafeOutputName(std::string_view name, std::string_view fallback, bool *renamed) {
    if (renamed) *renamed = false;
    std::string_view last = FileNameOf(name);
    // A drive prefix ("C:name") names another folder on the platforms that have drives.
    if (size_t colon = last.rfind(':'); colon != std::string_view::npos) last = last.substr(colon + 1);
    if (last.empty() || last == "." || last == "..") {
        if (renamed) *renamed = !last.empty();
        return std::string(fallback);
    }
    bool changed = false;
    std::string out;
    out.reserve(last.size());
    for (size_t i = 0; i < last.size();) {
        const auto c = static_cast<unsigned char>(last[i]);
        if (c >= 0x80) {
            if (const size_t n = Utf8Length(last, i)) {
                out.append(last.substr(i, n));
                i += n;
            } else {
                // Control bytes of Latin-1 (0x80-0x9F) as those of ASCII.
                if (c < 0xA0) {
                    out.push_back('_');
                    changed = true;
                } else {
                    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
                ++i;
            }
            continue;
        }
        // Control bytes reach terminals and scripts that list the folder; the others Windows refuses.
        const bool refused =
            c < 0x20 || c == 0x7F || std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
        out.push_back(refused ? '_' : static_cast<char>(c));
        changed = changed || refused;
        ++i;
    }
    // Windows drops trailing dots and spaces from a name, so that "a." would be "a".
    for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) {
        out[i - 1] = '_';
        changed = true;
    }
    if (const size_t device = DeviceNameLength(out)) {
        out.insert(device, "_");
        changed = true;
    }
    if (renamed) *renamed = changed;
    return out;
}

std::string RenamedOutputLine(std::string_view name, std::string_view safe) {
    return "- " + std::string(name) + " is written as " + std::string(safe) +
           ": not a name that every system can hold as a file.";
}

std::string ReplaceExtension(std::string_view path, std::string_view suffix) {
    std::string out(path.substr(0, ExtensionStart(path)));
    out += suffix;
    return out;
}

std::string StemOf(std::string_view path) {
    std::string_view name = FileNameOf(path);
    size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

} // namespace irvane
