// The outputs of one run: the calls from one VorlenBeginRun or load to the next, or whatever
// span a caller of the engine chooses. Every FileWriter asks its run before it writes and tells
// it what it wrote, so that no output of a run replaces another one of the same run, no file
// the run reads is replaced, and no file the run did not write is replaced without the run's
// query agreeing. A run is used by one thread at a time; threads that work at once each take
// their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/buffer_pool.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "platform/file.h"

namespace irvane {

// Where a run tells what its writers wrote, as they commit each output: the session's report of
// one call. Used on the run's thread only.
class OutputRecord {
public:
    virtual ~OutputRecord() = default;
    // An output about to be opened at `path` (the folder's path and the name).
    virtual void Opening(const std::string &path) = 0;
    // `path` now holds `bytes` (the checksum always known); `running` for an output that grows
    // over the run and is rewritten whole each time (the texture set dump).
    virtual void Wrote(const std::string &path, const std::string &owner, const WrittenBytes &bytes, bool running) = 0;
    // `path` was given up before it was finished, for the reason `text` (its "! " line's).
    virtual void Refused(Refusal code, const std::string &path, const std::string &text) = 0;
};

class OutputRun {
public:
    // Asked, with the absolute path, before a file the run did not write is replaced; true
    // replaces it. Without a query every such file is replaced.
    using Query = std::function<bool(const std::string &shownPath)>;

    // Log lines of the run's writers (an unfinished output) go to `log`, which must outlive it.
    explicit OutputRun(Diagnostics &log) : log_(&log) {}
    OutputRun(const OutputRun &) = delete;
    OutputRun &operator=(const OutputRun &) = delete;

    // Starts a new run: forgets what the earlier one wrote and listed, keeps `query`. With
    // `keepLooked` the folders looked at for leftovers stay looked at: a handle's runs, one an
    // entry into the same folders for the handle's short life, list each folder once.
    void Begin(Query query = {}, bool keepLooked = false);
    // The run's number; it grows with every Begin.
    uint64_t Number() const { return number_; }
    // The text so far of an output that grows over the run and is rewritten whole each time (the
    // texture set dump): the run keeps one such text, so asking for another path, or a new run,
    // starts it empty.
    std::string &RunningText(const std::string &path);
    Diagnostics &Log() const { return *log_; }

    // The files the running operation reads: no output takes the place of one of them.
    // Notes the file at `path` (when it exists).
    void NoteSource(const std::string &path);
    void NoteSource(const FileIdentity &id);
    bool IsSource(uint64_t device, uint64_t inode) const;
    // Ends the operation: its sources are forgotten.
    void ClearSources() { sources_.clear(); }

    // The innermost OutputOwner key; empty outside every scope.
    const std::string &Owner() const { return owner_; }

    // True when this run already wrote the file now at `path` under the owner key `owner`: the
    // caller may take that output as done and skip the work.
    bool Wrote(const std::string &path, std::string_view owner) const;
    // For FileWriter, with what stands at `path` now (`there`, as PathInfo without following a
    // link tells it). Throws OutputRefused when `path` may not be written: a folder stands
    // there, an earlier output of the run under another owner key is there, or a file the run
    // did not write is there and the query keeps it.
    void Claim(const std::string &path, const vorlen::platform::FileInfo &there, const std::string &owner);
    // The same checks without asking, just before the output takes its name.
    void CheckStillFree(const std::string &path, const vorlen::platform::FileInfo &there,
                        const std::string &owner) const;
    // Notes that `path` now holds the run's output under `owner`, `bytes` as its writer put
    // them, and tells the run's record.
    void NoteWritten(const std::string &path, const std::string &owner, const WrittenBytes &bytes);
    // The same for the file whose identity the writer knows.
    void NoteWritten(uint64_t device, uint64_t file, const std::string &path, const std::string &owner,
                     const WrittenBytes &bytes);
    // Whether the latest writer that linked its file unlooked found the name taken: the next
    // one then looks first, as a run over an earlier extraction meets taken names one after
    // another and a look first costs fewer calls there.
    bool NamesTaken() const { return namesTaken_; }
    void NoteNamesTaken(bool taken) { namesTaken_ = taken; }
    // Where the run tells what it writes (null: nowhere, as at first); the record must outlive
    // its use.
    void SetRecord(OutputRecord *record) { record_ = record; }
    OutputRecord *Record() const { return record_; }
    // Removes the temporary files that earlier writers of `path` left (killed while they
    // wrote): only names of TemporaryName's form, only for this output's name, only those of
    // processes that no longer run (or of this process, when it writes no such temporary now).
    // Each folder is listed once a run, by the folder part of `path` as given.
    void RemoveLeftovers(const std::string &path);

private:
    friend class OutputOwner;
    struct FileKey {
        uint64_t device;
        uint64_t file;
        bool operator==(const FileKey &) const = default;
    };
    struct FileKeyHash {
        size_t operator()(const FileKey &k) const;
    };

    void Tell(uint64_t device, uint64_t file, const std::string &path, const std::string &owner, WrittenBytes bytes);

    Diagnostics *log_;
    OutputRecord *record_ = nullptr;
    uint64_t number_ = 0;
    bool namesTaken_ = false;
    Query query_;
    std::string owner_;
    std::string runningPath_, runningText_;
    std::vector<FileIdentity> sources_;
    // The files the run wrote, by identity, so that another spelling of a name (a case that the
    // file system folds, a link to a folder) still finds them; with the owner key of each.
    std::unordered_map<FileKey, std::string, FileKeyHash> written_;
    // Per folder, listed once a run (or for all runs, see Begin): the temporary files there that
    // may be leftovers, by the output name they were for.
    std::map<std::string, std::unordered_map<std::string, std::vector<std::string>>> leftovers_;
};

// The owner key of the outputs written while the scope lives: "datafile item 12 as TGA". An
// output written again under the same key is the same output (a texture that a second mesh of
// the run links, a dump rewritten with more lines) and replaces the earlier one; written under
// another key, or under none, it collides with the earlier one and is refused. Scopes nest; the
// innermost key counts.
class OutputOwner {
public:
    OutputOwner(OutputRun &run, std::string key);
    ~OutputOwner();
    OutputOwner(const OutputOwner &) = delete;
    OutputOwner &operator=(const OutputOwner &) = delete;

private:
    OutputRun &run_;
    std::string previous_;
};

// The outputs of one operation as files of `folder` (empty: the working folder), under `run`.
// A name that is a path of its own (the rebuilt archive beside its original) is taken as it is.
class OutputFolder {
public:
    OutputFolder(OutputRun &run, std::string folder = {});
    // `owner` as FileWriter takes it.
    FileWriter Open(const std::string &name, Durability durability = Durability::Cached, std::string owner = {},
                    NameLook look = NameLook::First) {
        const std::string path = PathOf(name);
        if (OutputRecord *record = run_.Record()) record->Opening(path);
        return FileWriter(run_, path, durability, std::move(owner), look);
    }
    std::string &RunningText(const std::string &name) { return run_.RunningText(PathOf(name)); }
    std::string PathOf(const std::string &name) const;
    OutputRun &Run() const { return run_; }
    // True when the outputs go to a folder the caller chose rather than the working folder.
    bool HasFolder() const { return !folder_.empty(); }

private:
    OutputRun &run_;
    std::string folder_;
};

// A file of an OutputFolder whose bytes are also kept in memory, while they stay within the
// budget, for a caller that reads them next. The bytes go into the kept buffer first and to the
// file from there, a large piece at a time, so that keeping them costs no copy more than the
// file's own buffer would.
class KeepingWriter {
public:
    KeepingWriter(OutputRun &run, const std::string &path, Durability durability, std::string owner, NameLook look,
                  EntryBytes &kept, bool &whole, uint64_t budget)
        : file_(run, path, durability, std::move(owner), look), kept_(kept), whole_(whole), budget_(budget) {
        kept_.clear();
        whole_ = false;
    }
    void Write(const void *src, size_t n) {
        if (keeping_ && n > budget_ - kept_.size()) Drop();
        if (!keeping_) {
            file_.Write(src, n);
            return;
        }
        const auto *bytes = static_cast<const uint8_t *>(src);
        kept_.insert(kept_.end(), bytes, bytes + n);
        if (kept_.size() - passed_ >= kPiece) PassOn();
    }
    void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
    // Room for the next n bytes, for a decoder to write them in place, or null when they are not
    // kept (then they go through Write); Commit(n) takes them once written.
    uint8_t *Space(size_t n) {
        if (keeping_ && n > budget_ - kept_.size()) Drop();
        if (!keeping_) return nullptr;
        kept_.resize(kept_.size() + n);
        return kept_.data() + kept_.size() - n;
    }
    void Commit(size_t) {
        if (kept_.size() - passed_ >= kPiece) PassOn();
    }
    // The size the output will have, when known before its bytes: kept in one buffer, or not
    // at all when it is over the budget.
    void Expect(uint64_t size) {
        if (size > budget_)
            Drop();
        else if (keeping_ && kept_.capacity() < size)
            kept_.reserve(static_cast<size_t>(size));
    }
    void SetModifiedTime(int64_t seconds) { file_.SetModifiedTime(seconds); }
    const std::string &TimeError() const { return file_.TimeError(); }
    void Abandon(Refusal code, std::string cause) { file_.Abandon(code, std::move(cause)); }
    void Close() {
        if (keeping_) PassOn();
        file_.Close();
        whole_ = keeping_;
    }
    const std::string &Path() const { return file_.Path(); }

private:
    // The file's own buffer: a piece goes to the file without a copy while it is in the cache.
    static constexpr size_t kPiece = size_t{256} << 10;
    void PassOn() {
        if (kept_.size() > passed_) file_.Write(kept_.data() + passed_, kept_.size() - passed_);
        passed_ = kept_.size();
    }
    // The buffer stays for the next entry; what it holds so far goes to the file first.
    void Drop() {
        if (!keeping_) return;
        PassOn();
        keeping_ = false;
        kept_.clear();
    }
    FileWriter file_;
    EntryBytes &kept_;
    bool &whole_;
    uint64_t budget_;
    size_t passed_ = 0;
    bool keeping_ = true;
};

// The outputs of an OutputFolder, the latest one's bytes kept in memory as well (KeepingWriter),
// in `buffer` as given.
class KeepingOutputs {
public:
    KeepingOutputs(OutputRun &run, std::string folder, uint64_t budget, EntryBytes buffer)
        : folder_(run, std::move(folder)), budget_(budget), kept_(std::move(buffer)) {}
    KeepingOutputs(const KeepingOutputs &) = delete;
    KeepingOutputs &operator=(const KeepingOutputs &) = delete;
    KeepingWriter Open(const std::string &name, Durability durability = Durability::Cached, std::string owner = {},
                       NameLook look = NameLook::First) {
        path_ = folder_.PathOf(name);
        if (OutputRecord *record = folder_.Run().Record()) record->Opening(path_);
        return KeepingWriter(folder_.Run(), path_, durability, std::move(owner), look, kept_, whole_, budget_);
    }
    std::string &RunningText(const std::string &name) { return folder_.RunningText(name); }
    bool HasFolder() const { return folder_.HasFolder(); }
    // The latest output's path, and whether its bytes were written whole within the budget.
    const std::string &Path() const { return path_; }
    bool Kept() const { return whole_; }
    // The buffer, with the latest output's bytes when Kept().
    EntryBytes TakeBuffer() { return std::move(kept_); }

private:
    OutputFolder folder_;
    uint64_t budget_;
    std::string path_;
    EntryBytes kept_;
    bool whole_ = false;
};

// The owner key of item `index` of the loaded datafile written in the form `form`:
// DatafileItemKey(12, "TGA") is "datafile item 12 as TGA".
std::string DatafileItemKey(int32_t index, std::string_view form);
// The item of a key DatafileItemKey made; -1 for any other key.
int32_t DatafileItemOfKey(std::string_view key);

// A temporary name for the output `path` in its folder, which no other writer uses:
// ".NAME.PID-COUNTER-CLOCK-ATTEMPT.part".
std::string TemporaryName(const std::string &path, unsigned attempt);
// Tells that this process writes the temporary `temp` now, or (false) no longer does. The set
// is the process's, shared by every run and thread (under a lock): a run must not take another
// run's temporary in the same folder for a leftover.
void NoteTemporary(const std::string &temp, bool active);

} // namespace irvane
