#include "display_text.h"

namespace vorlen {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n = c < 0x80                   ? 1
               : (c >= 0xC2 && c <= 0xDF) ? 2
               : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4
                                          : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    if (n == 3) {
        unsigned char d = b(i + 1);
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return 0; // overlong, surrogate
    }
    if (n == 4) {
        unsigned char d = b(i + 1);
        if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) return 0;
    }
    return n;
}

} // namespace

std::string DisplayText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendDisplayText(out, bytes);
    return out;
}

void AppendDisplayText(std::string &out, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        // Plain ASCII, the common case, is copied a run at a time.
        size_t run = i;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80)
            ++run;
        out.append(bytes.data() + i, run - i);
        i = run;
        if (i == bytes.size()) break;
        if (size_t n = Utf8Length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            auto c = static_cast<unsigned char>(bytes[i++]);
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

std::string TerminalText(std::string_view bytes) {
    const std::string shown = DisplayText(bytes);
    std::string out;
    out.reserve(shown.size());
    auto escape = [&](unsigned char value) {
        static const char digits[] = "0123456789abcdef";
        switch (value) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            out += digits[value >> 4];
            out += digits[value & 0xF];
        }
    };
    for (size_t i = 0; i < shown.size(); ++i) {
        auto c = static_cast<unsigned char>(shown[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls: C2 followed by the code point's own byte.
            escape(static_cast<unsigned char>(shown[++i]));
        } else {
            out.push_back(shown[i]);
        }
    }
    return out;
}

void AppendTerminalText(std::string &out, std::string_view bytes) {
    // Printable ASCII, the common case, stands for itself; the rest begins on a character
    // boundary, so it can be converted on its own.
    size_t plain = 0;
    while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) >= 0x20 &&
           static_cast<unsigned char>(bytes[plain]) < 0x7F)
        ++plain;
    out.append(bytes.data(), plain);
    if (plain < bytes.size()) out += TerminalText(bytes.substr(plain));
}

} // namespace vorlen
