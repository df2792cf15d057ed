#include "io/paths.h"

namespace irvane {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t ExtensionStart(std::string_view path) {
    size_t nameStart = path.size() - FileNameOf(path).size();
    size_t dot = path.rfind('.');
    return (dot == std::string_view::npos || dot < nameStart) ? path.size() : dot;
}

} // namespace

std::string_view FileNameOf(std::string_view path) {
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1]))
        --i;
    return path.substr(i);
}

std::string SafeOutputName(std::string_view name, std::string_view fallback) {
    std::string_view last = FileNameOf(name);
    // A drive prefix ("C:name") names another folder on the platforms that have drives.
    if (size_t colon = last.rfind(':'); colon != std::string_view::npos) last = last.substr(colon + 1);
    if (last.empty() || last == "." || last == "..") return std::string(fallback);
    // Control bytes in a file name reach terminals and scripts that list the folder.
    std::string out(last);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return out;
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
