// The unpack manifest, OUT/vorlen-manifest.tsv: one row per output with its source, size and
// XXH64, which a rerun uses to skip what is whole and pack uses to find what the user changed.
// UTF-8 text: "# vorlen-manifest 1", a line of column names, then tab-separated rows; tab,
// line feed, carriage return and backslash in values are written \t \n \r \\. Other lines
// beginning with "#" are notes: "# failed" lines name the archive entries whose work failed, so
// that a rerun does them again; "# archive" lines give each archive's size and XXH64 as the run
// read it, so that a pack into the game can tell an archive changed since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

inline constexpr const char *kManifestName = "vorlen-manifest.tsv";

struct ManifestRow {
    std::string path; // relative to OUT, "/" separators
    uint64_t size = 0;
    uint64_t xxh64 = 0;
    std::string kind;       // "entry" or "resource"
    std::string source;     // the archive's absolute path
    std::string archiveRel; // the archive's path relative to its PATH root, "/" separators
    int32_t entryIndex = 0;
    std::string entryName;
    std::optional<int32_t> itemIndex; // resources only
    std::string itemName;
    std::optional<uint32_t> type; // resources only
    int line = 0;                 // its line in the text it was read from; 0 when not read
    bool operator==(const ManifestRow &) const = default;
};

// An archive entry whose work (extraction or its datafile's conversion) did not all succeed.
struct ManifestFailure {
    std::string archiveRel;
    int32_t entryIndex = 0;
    bool operator==(const ManifestFailure &) const = default;
};

// A game archive whole, as the unpack read it.
struct ManifestArchive {
    std::string archiveRel;
    uint64_t size = 0;
    uint64_t xxh64 = 0;
    bool operator==(const ManifestArchive &) const = default;
};

struct Manifest {
    std::vector<ManifestRow> rows;
    std::vector<ManifestFailure> failed;
    std::vector<ManifestArchive> archives;
};

// The fields of one line of a tab-separated table, as they stand (an empty line is one field).
std::vector<std::string_view> SplitTabs(std::string_view line);
std::string EscapeField(const std::string &value);
// False for a backslash followed by anything but t, n, r or a backslash, or a lone one at the end.
bool UnescapeField(std::string_view text, std::string &value);

// True for a path that names a file inside whatever folder it is taken relative to: names between
// single "/", none of them empty, "." or ".." (nor only dots and spaces), none that the system
// takes for another (platform::NameAliased: "CON" on Windows), and no backslash, colon (a drive
// letter) or NUL anywhere.
bool InsideRelativePath(const std::string &path);

std::string ManifestText(const Manifest &manifest);
// Parses a manifest's text; throws HostFailure naming the line when it is not one: a number
// that is not one, a path or archive that is not InsideRelativePath, a source that is not a path
// from a root ("/x" will do on Windows too) without "." or "..", an entry row with resource
// columns or a resource row without its item index and type.
Manifest ParseManifest(const std::string &text);

// Writes `manifest` to `path` whole: under a temporary name in its folder, then renamed. Throws
// HostFailure when it cannot.
void WriteManifest(const std::string &path, const Manifest &manifest);
// The manifest at `path`; nothing when there is no file; throws HostFailure when it cannot be
// read or is not a manifest.
std::optional<Manifest> ReadManifest(const std::string &path);

} // namespace vorlen
