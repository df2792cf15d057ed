/*
 * Finds and removes what ended processes left behind, and reads and writes whole files. The sweep
 * walks a folder tree, takes a process number out of each name that has the right form, and
 * deletes the item only when that process is gone and the spare set does not protect it. Nothing
 * is kept between calls: the name alone carries the owner, so the code that builds names and the
 * code that parses them must agree.
 */
#include "temp_names.h"

#include <filesystem>
#include <vector>

#include "dll_handler.h"
#include "host_files.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace vorlen {
namespace {

namespace fs = std::filesystem;

// Empty text fails, so a doubled or trailing dash in a name is refused. Hex takes lower-case
// letters only.
bool AllDigits(std::string_view text, bool hex) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Nine digits at most, so the largest value, 999999999, fits even a 32-bit long. `pid` is left
// alone on failure.
bool ParsePid(std::string_view text, long &pid) {
    if (!AllDigits(text, false) || text.size() > 9) return false;
    pid = 0;
    for (char c : text)
        pid = pid * 10 + (c - '0');
    return true;
}

// The pid of a work folder's name, or false.
bool ParseWorkFolder(const std::string &name, long &pid) {
    const std::string prefix = kWorkFolderPrefix;
    if (name.rfind(prefix, 0) != 0) return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const size_t dash = rest.find('-');
    return dash != std::string_view::npos && AllDigits(rest.substr(dash + 1), false) &&
           ParsePid(rest.substr(0, dash), pid);
}

// This process's own number never counts as dead, so a sweep spares its own files.
bool Dead(long pid) { return pid != platform::ProcessId() && !platform::ProcessAlive(pid); }

} // namespace

// ".a.dds.1234-7-2.part" loses its first dot and suffix, splits at the last dot left, and gives
// pid 1234 from "1234-7-2". With four parts the third may be hex.
bool ParseTemporaryName(const std::string &name, long &pid) {
    constexpr std::string_view kSuffix = ".part";
    if (name.size() < 2 + kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix)) return false;
    const std::string_view body = std::string_view(name).substr(1, name.size() - 1 - kSuffix.size());
    const size_t dot = body.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view tail = body.substr(dot + 1);
    std::vector<std::string_view> parts;
    // Stops at five parts, enough to refuse a longer tail.
    for (size_t start = 0; parts.size() < 5;) {
        const size_t dash = tail.find('-', start);
        parts.push_back(tail.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (parts.size() != 3 && parts.size() != 4) return false;
    for (size_t i = 1; i < parts.size(); ++i)
        if (!AllDigits(parts[i], i == 2 && parts.size() == 4)) return false;
    return ParsePid(parts[0], pid);
}

void WriteFileWhole(const std::string &path, const std::string &bytes) {
    OutputFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

bool ReadWholeFile(const std::string &path, std::string &bytes) {
    platform::NativeFile file;
    if (!file.OpenRead(path)) return false;
    bytes.clear();
    char buffer[1 << 16];
    while (true) {
        // Reads on from what has been gathered, so a short read is no end; only 0 is. A failure
        // part-way leaves the bytes read so far.
        const int64_t got = file.ReadAt(buffer, sizeof buffer, bytes.size());
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

int RemoveLeftovers(const std::string &folder, const std::set<std::string> &spare, bool subfolders) {
    auto holdsSpared = [&](const std::string &rel) {
        // The slash keeps "a" from matching "ab/x"; the first path not below "a/" settles it.
        const auto below = spare.lower_bound(rel + "/");
        return below != spare.end() && below->starts_with(rel + "/");
    };
    int removed = 0;
    std::vector<std::pair<fs::path, std::string>> pending{{platform::FsPath(folder), ""}};
    while (!pending.empty()) {
        // Copied, not referenced, since the pop destroys the element.
        const auto [at, atRel] = pending.back();
        pending.pop_back();
        for (const std::string &name : platform::FolderNames(platform::Utf8Path(at))) {
            const fs::path full = at / platform::FsPath(name);
            const std::string rel = atRel.empty() ? name : atRel + "/" + name;
            platform::FileInfo info;
            if (!platform::PathInfo(platform::Utf8Path(full), info, false)) continue;
            long pid = 0;
            if (info.kind == platform::FileKind::Folder) {
                // A work folder that fails this test is still walked as an ordinary one when
                // `subfolders` is set.
                if (ParseWorkFolder(name, pid) && Dead(pid) && !holdsSpared(rel)) {
                    std::error_code ec;
                    fs::remove_all(full, ec);
                    removed += ec ? 0 : 1;
                } else if (subfolders) {
                    pending.emplace_back(full, rel);
                }
            } else if (info.kind == platform::FileKind::Plain && ParseTemporaryName(name, pid) && Dead(pid) &&
                       !spare.count(rel)) {
                removed += platform::RemoveFile(platform::Utf8Path(full)) ? 1 : 0;
            }
        }
    }
    return removed;
}

std::string WorkFolderName(int worker) {
    return kWorkFolderPrefix + std::to_string(platform::ProcessId()) + "-" + std::to_string(worker);
}

} // namespace vorlen
