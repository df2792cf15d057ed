/*
 * Keeps the books of one run's outputs: which files it wrote and under which owner key, which
 * files it reads, and which leftover temporaries may go. A writer claims its path first, checks
 * again just before the output takes its name, and then notes the result, which also goes to the
 * run's record when one is set. Files are matched by device and file number, not by spelling. Run
 * state has no lock of its own; the process-wide set of live temporaries has one, since runs on
 * several threads share it.
 */
#include "io/output_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/byte_source.h"
#include "engine/xxh64.h"
#include "io/file_stream.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace irvane {
namespace {

namespace platform = vorlen::platform;

// Temporary names keep this much of the output's name, so that they stay within name limits.
constexpr size_t kTemporaryNameKeeps = 128;

// The temporaries this process writes now, by every run on every thread.
struct LiveTemporaries {
    std::mutex lock;
    // Full names as TemporaryName builds them, compared as text; RemoveLeftovers joins folder and
    // listed name the same way.
    std::set<std::string> names;
};

LiveTemporaries &Live() {
    // A local static is built on first use, once even when several threads arrive together.
    static LiveTemporaries live;
    return live;
}

bool IsLive(const std::string &temp) {
    LiveTemporaries &live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    return live.names.count(temp) != 0;
}

// The separator stays with the folder, so FolderOf(path) + NameOf(path) is the path again:
// "a/b.tga" gives "a/" and "b.tga", and a bare name gives an empty folder.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string &path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllOf(std::string_view text, bool hex) {
    // An empty field is no number; refusing it here also means that std::stol in ParseTemporary
    // gets at least one digit.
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
    // The output name may hold dots but the tail has none, so the last dot divides them:
    // ".a.tga.12-0-ff-1.part" gives the output "a.tga" and process 12.
    const size_t dot = body.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view tail = std::string_view(body).substr(dot + 1);
    std::string_view parts[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth field runs to the end, so a dash too many lands in it and fails the digit
        // check.
        const size_t dash = i < 3 ? tail.find('-', start) : tail.size();
        if (dash == std::string_view::npos) return false;
        parts[i] = tail.substr(start, dash - start);
        start = dash + 1;
    }
    // Nine digits at most keep the process number within a 32-bit long, so std::stol can't throw
    // for range.
    if (!AllOf(parts[0], false) || !AllOf(parts[1], false) || !AllOf(parts[2], true) || !AllOf(parts[3], false) ||
        parts[0].size() > 9)
        return false;
    output = body.substr(0, dot);
    pid = std::stol(std::string(parts[0]));
    return true;
}

std::string Quoted(const std::string &path) { return "\"" + path + "\""; }

} // namespace

size_t OutputRun::FileKeyHash::operator()(const FileKey &k) const {
    // Multiplying by an odd constant maps different file numbers to different 64-bit values, so
    // files of one device stay distinct up to std::hash.
    return std::hash<uint64_t>()(k.file * 0x9E3779B97F4A7C15ull ^ k.device);
}

// Sources, the owner key and the record aren't reset here: they end with ClearSources, the
// OutputOwner scope and SetRecord.
void OutputRun::Begin(Query query, bool keepLooked) {
    ++number_;
    namesTaken_ = false;
    query_ = std::move(query);
    written_.clear();
    if (!keepLooked) leftovers_.clear();
    runningPath_.clear();
    runningText_.clear();
}

std::string &OutputRun::RunningText(const std::string &path) {
    if (path != runningPath_) {
        runningPath_ = path;
        runningText_.clear();
    }
    return runningText_;
}

void OutputRun::NoteSource(const std::string &path) {
    platform::FileInfo info;
    if (!path.empty() && platform::PathInfo(path, info, true))
        NoteSource(FileIdentity{info.device, info.file, info.size, info.modified});
}

void OutputRun::NoteSource(const FileIdentity &id) {
    // A file noted twice keeps its first entry; size and time play no part in the match.
    if (!IsSource(id.device, id.inode)) sources_.push_back(id);
}

bool OutputRun::IsSource(uint64_t device, uint64_t inode) const {
    for (const FileIdentity &f : sources_)
        if (f.device == device && f.inode == inode) return true;
    return false;
}

bool OutputRun::Wrote(const std::string &path, std::string_view owner) const {
    platform::FileInfo info;
    // Without an owner key nothing shows that two outputs are the same one, so the answer is
    // false.
    if (owner.empty() || !platform::PathInfo(path, info, false)) return false;
    auto it = written_.find({info.device, info.file});
    return it != written_.end() && it->second == owner;
}

void OutputRun::CheckStillFree(const std::string &path, const platform::FileInfo &info,
                               const std::string &owner) const {
    if (info.kind == platform::FileKind::Folder)
        throw OutputRefused("Not writing " + Quoted(path) + ": a folder has that name.", Refusal::NotWritable, path);
    // A file the run didn't write passes here; only Claim puts it to the query. With an empty
    // owner even an earlier output that had no key either is a collision.
    auto it = written_.find({info.device, info.file});
    if (it != written_.end() && (owner.empty() || it->second != owner))
        throw OutputRefused("Not writing " + Quoted(path) + ": an earlier item of this run wrote a file of that name.",
                            Refusal::Collision, path);
}

void OutputRun::Claim(const std::string &path, const platform::FileInfo &there, const std::string &owner) {
    CheckStillFree(path, there, owner);
    // What is in written_ has just passed the check under the same key, so it is the run's own
    // output and is replaced without a question.
    if (written_.count({there.device, there.file}) || !query_) return;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(platform::FsPath(path), ec);
    // If no absolute path can be made, the query sees the path as given.
    const std::string shown = ec ? path : platform::Utf8Path(full.lexically_normal());
    if (!query_(shown))
        throw OutputRefused("Not writing " + Quoted(path) + ": a file of that name is there already and is kept.",
                            Refusal::Kept, path);
}

void OutputRun::NoteWritten(const std::string &path, const std::string &owner, const WrittenBytes &bytes) {
    platform::FileInfo info;
    if (platform::PathInfo(path, info, false)) {
        // A later write under the same identity replaces the owner key.
        written_[{info.device, info.file}] = owner;
        if (record_) Tell(info.device, info.file, path, owner, bytes);
    }
}

void OutputRun::NoteWritten(uint64_t device, uint64_t file, const std::string &path, const std::string &owner,
                            const WrittenBytes &bytes) {
    written_[{device, file}] = owner;
    if (record_) Tell(device, file, path, owner, bytes);
}

void OutputRun::Tell(uint64_t device, uint64_t file, const std::string &path, const std::string &owner,
                     WrittenBytes bytes) {
    if (!bytes.hashed) {
        // Bytes written again behind the end: the file is read once more, and only while it is
        // still the one written.
        const FileSource written(path);
        // The identity comes from the opened file, so the bytes hashed below belong to the file
        // that was compared.
        const FileIdentity id = written.Identity();
        if (id.device != device || id.inode != file)
            throw IoError("\"" + path + "\" was replaced while it was written.");
        // The extra byte keeps the buffer from being empty for an empty file. A 10-byte file gets
        // 11 bytes, a large one 1 MiB and one.
        std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(id.size, 1 << 20)) + 1);
        Xxh64 hash;
        uint64_t at = 0;
        while (size_t got = written.ReadAt(at, chunk.data(), chunk.size())) {
            hash.Update(chunk.data(), got);
            at += got;
        }
        // The size told is the count of bytes read, not the size seen at opening, so it always
        // fits the checksum.
        bytes = WrittenBytes{at, hash.Digest(), true};
    }
    record_->Wrote(path, owner, bytes, !runningPath_.empty() && path == runningPath_);
}

void OutputRun::RemoveLeftovers(const std::string &path) {
    const std::string folder = FolderOf(path);
    auto listed = leftovers_.find(folder);
    if (listed == leftovers_.end()) {
        // The entry is made even when no name parses, so a folder without leftovers isn't listed
        // again.
        listed = leftovers_.emplace(folder, std::unordered_map<std::string, std::vector<std::string>>()).first;
        for (const std::string &name : platform::FolderNames(folder)) {
            std::string output;
            long pid = 0;
            if (ParseTemporary(name, output, pid)) listed->second[output].push_back(name);
        }
    }
    // Temporary names hold only the first 128 bytes of the output's name, so the lookup must cut
    // it the same way.
    auto found = listed->second.find(NameOf(path).substr(0, kTemporaryNameKeeps));
    if (found == listed->second.end()) return;
    const long self = platform::ProcessId();
    for (const std::string &name : found->second) {
        std::string output;
        long pid = 0;
        // The name parsed when it was listed, so only the process number is of interest here.
        ParseTemporary(name, output, pid);
        const std::string temp = folder + name;
        const bool ours = pid == self && IsLive(temp);
        // A temporary under this process's number but not in the live set is finished with, or
        // comes from an ended process that had the same number. Under another number, a running
        // process is enough to keep it.
        if (ours || (pid != self && platform::ProcessAlive(pid))) continue;
        platform::FileInfo info;
        if (platform::PathInfo(temp, info, false) && info.kind == platform::FileKind::Plain) platform::RemoveFile(temp);
    }
    // Later outputs of this name skip the work until the folder is listed anew; temporaries kept
    // above are forgotten too.
    listed->second.erase(found);
}

OutputOwner::OutputOwner(OutputRun &run, std::string key)
    : run_(run), previous_(std::exchange(run.owner_, std::move(key))) {}

// Puts back the key that the constructor swapped out, so scopes must end in the reverse order of
// their start, and before the run does.
OutputOwner::~OutputOwner() { run_.owner_ = std::move(previous_); }

OutputFolder::OutputFolder(OutputRun &run, std::string folder) : run_(run), folder_(std::move(folder)) {
    // An empty folder must stay empty: with a slash added, names would land in the root instead of
    // the working folder.
    if (!folder_.empty() && folder_.find_last_of(platform::kPathSeparators) != folder_.size() - 1) folder_ += '/';
}

std::string OutputFolder::PathOf(const std::string &name) const {
    if (folder_.empty() || platform::FsPath(name).has_root_path()) return name;
    return folder_ + name;
}

// DatafileItemOfKey reads this text back, so the two must change together.
std::string DatafileItemKey(int32_t index, std::string_view form) {
    return "datafile item " + std::to_string(index) + " as " + std::string(form);
}

int32_t DatafileItemOfKey(std::string_view key) {
    constexpr std::string_view kLead = "datafile item ";
    if (!key.starts_with(kLead)) return -1;
    int64_t index = 0;
    size_t at = kLead.size();
    // The bound stops the loop at the first value above INT32_MAX, long before int64_t could
    // overflow: 2147483648 ends it and gives -1. For "datafile item 12 as TGA" it stops at " as
    // TGA" with 12.
    for (; at < key.size() && key[at] >= '0' && key[at] <= '9' && index <= INT32_MAX; ++at)
        index = index * 10 + (key[at] - '0');
    if (at == kLead.size() || index > INT32_MAX || !key.substr(at).starts_with(" as ")) return -1;
    return static_cast<int32_t>(index);
}

// The process number separates processes, the counter the calls within one, and the clock a later
// process given the same number. ParseTemporary must accept whatever form is printed here, or
// leftovers are no longer found.
std::string TemporaryName(const std::string &path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld-%u-%llx-%u.part", platform::ProcessId(), counter++, tick, attempt);
    return FolderOf(path) + "." + NameOf(path).substr(0, kTemporaryNameKeeps) + tail;
}

// Both calls need the same spelling of `temp`; erasing a name that isn't in the set does nothing.
void NoteTemporary(const std::string &temp, bool active) {
    LiveTemporaries &live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    if (active)
        live.names.insert(temp);
    else
        live.names.erase(temp);
}

} // namespace irvane
