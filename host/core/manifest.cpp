/*
 * Converts a Manifest to tab-separated text and back. ManifestText escapes the free text values,
 * so that a tab or line feed inside one cannot split a row; ParseManifest cuts each line at its
 * tabs first and undoes the escapes only afterwards. The parser throws HostFailure at the first
 * line that breaks a rule, so a caller gets a complete Manifest or none. The pack record uses the
 * same escape pair and InsideRelativePath, so a change to them alters that format as well.
 */
#include "manifest.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "dll_handler.h"
#include "platform/file.h"
#include "temp_names.h"
#include "xxh64.h"

namespace vorlen {
namespace {

// Compared with the whole first line, so even a carriage return before the line feed makes the
// parser refuse the text.
constexpr const char *kFirstLine = "# vorlen-manifest 1";
constexpr const char *kColumns =
    "path\tsize\txxh64\tkind\tsource\tarchive\tentry_index\tentry_name\titem_index\titem_name\ttype";
// Must agree with kColumns and with the field numbers 0 to 10 in ParseManifest, whose message
// spells out the 11 itself.
constexpr size_t kColumnCount = 11;
constexpr const char *kFailedNote = "# failed\t";
constexpr const char *kArchiveNote = "# archive\t";

// The whole text must be one number: "12x", "+5", " 5", "0x1f" and a value too large for T all
// give false. After a false, value may have changed already, as "12x" leaves 12 in it.
template <class T> bool ParseUnsigned(std::string_view text, T &value, int base = 10) {
    if (text.empty()) return false;
    const char *end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && at == end;
}

// Reads through an unsigned type so that "-1" fails, and stops at 2147483647 so that the cast
// cannot turn negative. On false, value is untouched.
bool ParseIndex(std::string_view text, int32_t &value) {
    uint32_t v = 0;
    if (!ParseUnsigned(text, v) || v > 0x7FFFFFFF) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// "", ".", "..", and what Windows reads as one of them ("...", ". ").
bool StandsOrClimbs(std::string_view name) { return name.find_first_not_of(". ") == std::string_view::npos; }

// From a root (a drive's on Windows, whose "/x" a manifest of another system may hold), and no
// part of it climbs or stands still, so that it names the file it seems to whatever the working
// folder.
bool PlainAbsolutePath(const std::string &path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const std::filesystem::path p(path);
    // On Windows "C:x" has a drive but no root directory and would depend on that drive's current
    // folder, so it fails here.
    if (!p.has_root_directory()) return false;
    for (const std::filesystem::path &part : p.relative_path())
        if (part == "." || part == "..") return false;
    return true;
}

// Padded with zeros because the parser accepts exactly 8 digits: 0x1F becomes "0000001f". The
// ninth byte holds the terminator.
std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

} // namespace

bool InsideRelativePath(const std::string &path) {
    // The length 3 is given because the set itself contains a NUL, at which a plain literal would
    // end.
    if (path.empty() || path.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) return false;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view name =
            std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty name counts as standing still, so this one test also refuses "/x" (empty first
        // name), "a//b" (empty middle) and "a/" (empty last).
        if (StandsOrClimbs(name) || platform::NameAliased(std::string(name))) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

std::string EscapeField(const std::string &value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // Without this, a value holding a backslash followed by "t" would come back as a tab.
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// The views point into the caller's text, which must outlive them. N tabs give N + 1 fields, empty
// ones included; entry rows rely on this, as their last three columns are empty.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool UnescapeField(std::string_view text, std::string &value) {
    if (text.find('\\') == std::string_view::npos) {
        value.assign(text); // the common case, read at once
        return true;
    }
    value.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        // Steps onto the letter after the backslash; the loop's own step then passes it. On a
        // false return, value holds only the part decoded so far.
        if (++i == text.size()) return false;
        switch (text[i]) {
        case 't': value += '\t'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        default: return false;
        }
    }
    return true;
}

std::string ManifestText(const Manifest &manifest) {
    std::string text = std::string(kFirstLine) + "\n" + kColumns + "\n";
    for (const ManifestRow &r : manifest.rows) {
        // Item index and type are tested for presence, not value: item 0 is written "0" and type 0
        // "00000000", while absent ones leave the column empty but keep its tab.
        text += EscapeField(r.path) + '\t' + std::to_string(r.size) + '\t' + Hex16(r.xxh64) + '\t' +
                EscapeField(r.kind) + '\t' + EscapeField(r.source) + '\t' + EscapeField(r.archiveRel) + '\t' +
                std::to_string(r.entryIndex) + '\t' + EscapeField(r.entryName) + '\t' +
                (r.itemIndex ? std::to_string(*r.itemIndex) : "") + '\t' + EscapeField(r.itemName) + '\t' +
                (r.type ? Hex8(*r.type) : "") + '\n';
    }
    for (const ManifestFailure &f : manifest.failed)
        text += kFailedNote + EscapeField(f.archiveRel) + '\t' + std::to_string(f.entryIndex) + '\n';
    for (const ManifestArchive &a : manifest.archives)
        text += kArchiveNote + EscapeField(a.archiveRel) + '\t' + std::to_string(a.size) + '\t' + Hex16(a.xxh64) + '\n';
    return text;
}

Manifest ParseManifest(const std::string &text) {
    Manifest manifest;
    manifest.rows.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    size_t start = 0;
    int number = 0;
    // Holds number by reference, so the message names the line being read when it is called. It
    // only builds the exception; the caller must throw it.
    auto bad = [&](const std::string &why) {
        return HostFailure("The manifest is damaged at line " + std::to_string(number) + ": " + why + ".");
    };
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed is still parsed; start then lies past the end and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1) {
            if (line != kFirstLine) throw bad("it does not begin with \"" + std::string(kFirstLine) + "\"");
            continue;
        }
        if (number == 2) {
            if (line != kColumns) throw bad("the column names are not this program's");
            continue;
        }
        // Both known notes begin with "#" and must be tried before the general skip of such lines
        // below, or they would be lost silently.
        if (line.rfind(kFailedNote, 0) == 0) {
            const std::vector<std::string_view> f = SplitTabs(line.substr(std::string_view(kFailedNote).size()));
            ManifestFailure failure;
            if (f.size() != 2 || !UnescapeField(f[0], failure.archiveRel) || !ParseIndex(f[1], failure.entryIndex))
                throw bad("a note of a failure is not an archive and an entry index");
            manifest.failed.push_back(std::move(failure));
            continue;
        }
        if (line.rfind(kArchiveNote, 0) == 0) {
            const std::vector<std::string_view> f = SplitTabs(line.substr(std::string_view(kArchiveNote).size()));
            ManifestArchive archive;
            if (f.size() != 3 || !UnescapeField(f[0], archive.archiveRel) || !ParseUnsigned(f[1], archive.size) ||
                f[2].size() != 16 || !ParseUnsigned(f[2], archive.xxh64, 16))
                throw bad("a note of an archive is not its path, size and checksum");
            manifest.archives.push_back(std::move(archive));
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string_view> f = SplitTabs(line);
        // Must come before any field is indexed.
        if (f.size() != kColumnCount) throw bad(std::to_string(f.size()) + " columns in place of 11");
        ManifestRow r;
        // Columns 8 and 10 are left out here because they must be empty in an entry row; they are
        // read once the kind is known. The checksum's length is tested separately, since the
        // number parser would also take fewer digits.
        bool ok = UnescapeField(f[0], r.path) && ParseUnsigned(f[1], r.size) && f[2].size() == 16 &&
                  ParseUnsigned(f[2], r.xxh64, 16) && UnescapeField(f[3], r.kind) && UnescapeField(f[4], r.source) &&
                  UnescapeField(f[5], r.archiveRel) && ParseIndex(f[6], r.entryIndex) &&
                  UnescapeField(f[7], r.entryName) && UnescapeField(f[9], r.itemName);
        const bool resource = r.kind == "resource";
        if (!ok || (r.kind != "entry" && !resource)) throw bad("a value is not valid");
        if (!InsideRelativePath(r.path)) throw bad("the path does not lie inside the folder");
        if (!InsideRelativePath(r.archiveRel)) throw bad("the archive does not lie inside the folder");
        if (!PlainAbsolutePath(r.source)) throw bad("the source is not an absolute path");
        if (r.entryName.empty()) throw bad("the entry has no name");
        // Each != fires when the kind and the presence of a column disagree. A resource may have
        // an empty item name; an entry may not have one at all.
        if (resource != !f[8].empty() || resource != !f[10].empty() || (!resource && !r.itemName.empty()))
            throw bad(resource ? "a resource without its item index and type" : "an entry with a resource's columns");
        if (resource) {
            int32_t item = 0;
            uint32_t type = 0;
            if (!ParseIndex(f[8], item)) throw bad("the item index is not a number");
            if (f[10].size() != 8 || !ParseUnsigned(f[10], type, 16)) throw bad("the type is not 8 hexadecimal digits");
            r.itemIndex = item;
            r.type = type;
        }
        r.line = number;
        manifest.rows.push_back(std::move(r));
    }
    // Empty text ends here with number 0. The two heading lines alone are a valid manifest without
    // rows.
    if (number < 2) throw bad("it ends before its column names");
    return manifest;
}

void WriteManifest(const std::string &path, const Manifest &manifest) { WriteFileWhole(path, ManifestText(manifest)); }

std::optional<Manifest> ReadManifest(const std::string &path) {
    platform::FileInfo info;
    // Pack turns this empty result into its own message, distinct from that of a damaged manifest.
    if (!platform::PathInfo(path, info, true)) return std::nullopt;
    std::string text;
    if (!ReadWholeFile(path, text)) throw HostFailure("Cannot read \"" + path + "\". " + platform::ErrorText());
    return ParseManifest(text);
}

} // namespace vorlen
