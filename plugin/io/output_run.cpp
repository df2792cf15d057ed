#include "io/output_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/file_stream.h"
#include "platform/file.h"
#include "platform/process.h"

namespace irvane {
namespace {

namespace platform = vorlen::platform;

// Temporary names keep this much of the output's name, so that they stay within name limits.
constexpr size_t kTemporaryNameKeeps = 128;

struct FileKey {
    uint64_t device;
    uint64_t file;
    bool operator==(const FileKey &) const = default;
};

struct FileKeyHash {
    size_t operator()(const FileKey &k) const { return std::hash<uint64_t>()(k.file * 0x9E3779B97F4A7C15ull ^ k.device); }
};

struct Run {
    uint64_t number = 0;
    ReplaceQuery query = nullptr;
    void *user = nullptr;
    // The files the run wrote, by identity, so that another spelling of a name (a case that the
    // file system folds, a link to a folder) still finds them; with the owner key of each.
    std::unordered_map<FileKey, std::string, FileKeyHash> written;
    // Per folder, listed once a run: the temporary files there that may be leftovers, by the
    // output name they were for.
    std::map<std::string, std::unordered_map<std::string, std::vector<std::string>>> leftovers;
};

Run &Current() {
    static Run run;
    return run;
}

std::string &OwnerKey() {
    static std::string key;
    return key;
}

// The temporaries this process writes now.
std::set<std::string> &ActiveTemporaries() {
    static std::set<std::string> temps;
    return temps;
}

void StartRun(ReplaceQuery query, void *user) {
    Run &run = Current();
    ++run.number;
    run.query = query;
    run.user = user;
    run.written.clear();
    run.leftovers.clear();
}

std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string &path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllOf(std::string_view text, bool hex) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The output name and process number of a temporary name of TemporaryName's form, or false.
bool ParseTemporary(const std::string &name, std::string &output, long &pid) {
    constexpr std::string_view kSuffix = ".part";
    if (name.size() < 2 + kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix)) return false;
    const std::string body = name.substr(1, name.size() - 1 - kSuffix.size());
    const size_t dot = body.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view tail = std::string_view(body).substr(dot + 1);
    std::string_view parts[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dash = i < 3 ? tail.find('-', start) : tail.size();
        if (dash == std::string_view::npos) return false;
        parts[i] = tail.substr(start, dash - start);
        start = dash + 1;
    }
    if (!AllOf(parts[0], false) || !AllOf(parts[1], false) || !AllOf(parts[2], true) || !AllOf(parts[3], false) ||
        parts[0].size() > 9)
        return false;
    output = body.substr(0, dot);
    pid = std::stol(std::string(parts[0]));
    return true;
}

std::string Quoted(const std::string &path) { return "\"" + path + "\""; }

void CheckFree(const platform::FileInfo &info, const std::string &path, const std::string &owner) {
    if (info.kind == platform::FileKind::Folder)
        throw OutputRefused("Not writing " + Quoted(path) + ": a folder has that name.");
    const Run &run = Current();
    auto it = run.written.find({info.device, info.file});
    if (it != run.written.end() && (owner.empty() || it->second != owner))
        throw OutputRefused("Not writing " + Quoted(path) + ": an earlier item of this run wrote a file of that name.");
}

} // namespace

void BeginRun(ReplaceQuery query, void *user) { StartRun(query, user); }

void BeginRunAtLoad() { StartRun(nullptr, nullptr); }

uint64_t RunNumber() { return Current().number; }

OutputOwner::OutputOwner(std::string key) : previous_(std::exchange(OwnerKey(), std::move(key))) {}

OutputOwner::~OutputOwner() { OwnerKey() = std::move(previous_); }

const std::string &OutputOwner::Current() { return OwnerKey(); }

std::string DatafileItemKey(int32_t index, std::string_view form) {
    return "datafile item " + std::to_string(index) + " as " + std::string(form);
}

bool RunWrote(const std::string &path, std::string_view owner) {
    platform::FileInfo info;
    if (owner.empty() || !platform::PathInfo(path, info, false)) return false;
    const Run &run = irvane::Current();
    auto it = run.written.find({info.device, info.file});
    return it != run.written.end() && it->second == owner;
}

void ClaimOutput(const std::string &path, const platform::FileInfo &there, const std::string &owner) {
    CheckFree(there, path, owner);
    const Run &run = Current();
    if (run.written.count({there.device, there.file}) || !run.query) return;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    const std::string shown = ec ? path : full.lexically_normal().string();
    if (!run.query(run.user, shown.c_str()))
        throw OutputRefused("Not writing " + Quoted(path) + ": a file of that name is there already and is kept.");
}

void CheckOutputStillFree(const std::string &path, const platform::FileInfo &there, const std::string &owner) {
    CheckFree(there, path, owner);
}

void NoteWritten(const std::string &path, const std::string &owner) {
    platform::FileInfo info;
    if (platform::PathInfo(path, info, false)) Current().written[{info.device, info.file}] = owner;
}

std::string TemporaryName(const std::string &path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld-%u-%llx-%u.part", platform::ProcessId(), counter++, tick, attempt);
    return FolderOf(path) + "." + NameOf(path).substr(0, kTemporaryNameKeeps) + tail;
}

void NoteTemporary(const std::string &temp, bool active) {
    if (active)
        ActiveTemporaries().insert(temp);
    else
        ActiveTemporaries().erase(temp);
}

void RemoveLeftovers(const std::string &path) {
    const std::string folder = FolderOf(path);
    auto &byOutput = Current().leftovers;
    auto listed = byOutput.find(folder);
    if (listed == byOutput.end()) {
        listed = byOutput.emplace(folder, std::unordered_map<std::string, std::vector<std::string>>()).first;
        for (const std::string &name : platform::FolderNames(folder)) {
            std::string output;
            long pid = 0;
            if (ParseTemporary(name, output, pid)) listed->second[output].push_back(name);
        }
    }
    auto found = listed->second.find(NameOf(path).substr(0, kTemporaryNameKeeps));
    if (found == listed->second.end()) return;
    const long self = platform::ProcessId();
    for (const std::string &name : found->second) {
        std::string output;
        long pid = 0;
        ParseTemporary(name, output, pid);
        const std::string temp = folder + name;
        const bool ours = pid == self && ActiveTemporaries().count(temp);
        if (ours || (pid != self && platform::ProcessAlive(pid))) continue;
        platform::FileInfo info;
        if (platform::PathInfo(temp, info, false) && info.kind == platform::FileKind::Plain) platform::RemoveFile(temp);
    }
    listed->second.erase(found);
}

} // namespace irvane
