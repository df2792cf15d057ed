// Files by the platform's own handles: positional reads and writes, 64-bit sizes and offsets,
// bytes exactly as they lie (never a text mode), not inherited by child processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlen::platform {

enum class FileKind { Plain, Folder, Fifo, Device, Socket, Other };

// What a file that is not plain is, as messages name it: "a folder", "a FIFO", ...
inline const char *KindName(FileKind kind) {
    switch (kind) {
    case FileKind::Folder: return "a folder";
    case FileKind::Fifo: return "a FIFO";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    default: return "not a plain file";
    }
}

struct FileInfo {
    FileKind kind = FileKind::Other;
    uint64_t device = 0;  // the volume; with `file`, the file's identity on this machine
    uint64_t file = 0;    // the file's number on its volume (the inode)
    uint64_t size = 0;    // bytes
    int64_t modified = 0; // last write, in nanoseconds since the platform's epoch
};

class NativeFile {
public:
    NativeFile() = default;
    ~NativeFile();
    NativeFile(NativeFile &&other) noexcept;
    NativeFile &operator=(NativeFile &&other) noexcept;
    NativeFile(const NativeFile &) = delete;
    NativeFile &operator=(const NativeFile &) = delete;

    // Each returns false on failure, leaving the reason for ErrorText().
    // Opens for reading without waiting (a FIFO opens at once) and opens folders too, so that
    // Info() can tell what the path is.
    bool OpenRead(const std::string &path);
    // Creates the file (with the permissions a plain create gives), or empties an existing one.
    bool Create(const std::string &path);
    // Creates the file only when no file has the name; NameTaken() tells that failure apart.
    bool CreateNew(const std::string &path);
    // Creates a file without a name in `folder` (empty: the working folder), which vanishes when
    // closed unless LinkNew names it first. False where the system or the folder's file system
    // offers no such file; the caller then writes under a temporary name.
    bool CreateUnnamed(const std::string &folder);
    // Gives the file CreateUnnamed made the name `path` only when no file or link has it (a link
    // there is never followed); NameTaken() tells that failure apart. The file stays open.
    bool LinkNew(const std::string &path);
    bool IsOpen() const { return handle_ != kNone; }
    bool Info(FileInfo &info) const;
    // Reads up to n bytes at `offset`; the count read (0 at the end), or -1 on failure. Short
    // counts before the end are possible; callers loop.
    int64_t ReadAt(void *dst, size_t n, uint64_t offset) const;
    // Writes up to n bytes at `offset`; the count written, or -1 on failure.
    int64_t WriteAt(const void *src, size_t n, uint64_t offset);
    // Gives the open file the modification time `seconds` after 1970-01-01 00:00 UTC, as
    // SetModifiedTime (platform/file_time.h) gives it by path; later writes change it again.
    bool SetModifiedTime(int64_t seconds);
    // Waits until the written data is on the disk.
    bool Sync();
    // Starts writing the bytes at [offset, offset + n) to the disk without waiting for them, so
    // that a later Sync() has less left to wait for. False where the system offers no such start;
    // nothing is lost then, Sync() writes everything.
    bool StartWriteBack(uint64_t offset, uint64_t n);
    bool Close();

private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone; // a descriptor or a HANDLE
};

// What `path` is, following a link at its end or (followLink false) not.
bool PathInfo(const std::string &path, FileInfo &info, bool followLink);
// Gives `from` the name `to`, replacing a file there (a link there is replaced, not followed),
// also one that other handles hold open wherever the system allows it.
bool RenameReplacing(const std::string &from, const std::string &to);
bool RemoveFile(const std::string &path);
// The names in `folder` ("." and ".." left out), in the order the system lists them; none when
// the folder cannot be read.
std::vector<std::string> FolderNames(const std::string &folder);

// Makes the folder `rel` below the folder `base` and every folder between them that is missing,
// one component at a time, each opened relative to the one before and never through a link (a
// symbolic link or, on Windows, any reparse point such as a junction): a link that stands in the
// way fails the call instead of taking the folders somewhere else. `base` itself may be a link;
// it is the caller's folder. `rel` is relative, its components separated by "/" (empty: `base`
// alone), none of them "." or "..". On failure `problem` says which path is in the way and why,
// such as "\"OUT/a/b\" is a link; nothing is written through links."; nothing is made past it.
bool MakeFoldersBelow(const std::string &base, const std::string &rel, std::string &problem);
// The same checks without making anything: true when every component of `rel` below `base` is a
// folder that is no link. A file is to be written, renamed or removed at base/rel/NAME only after
// this, so that it lands where it is meant to (a link at NAME itself is replaced, not followed).
bool FoldersBelow(const std::string &base, const std::string &rel, std::string &problem);

// Removes base/rel: a file, or a folder with everything in it. No link is followed, neither on
// the way (a link among the folders of `rel` fails the call and removes nothing) nor inside (a
// link there is removed itself, what it points to stays). True when nothing stands at base/rel
// any more, also when nothing stood there; false with `problem` else.
bool RemoveBelow(const std::string &base, const std::string &rel, std::string &problem);

// Gives base/from the name base/to, replacing a file there (a link at `to` is replaced, not
// followed), each opened through the folders of its path below `base` without following a link,
// as MakeFoldersBelow opens them; both folders must exist. False with `problem` else.
bool RenameBelow(const std::string &base, const std::string &from, const std::string &to, std::string &problem);
// Gives the file base/from the second name base/to (a hard link), through the folders as
// RenameBelow opens them; `to` must be free. False with `problem` also where the file system
// keeps no second names; the caller then copies.
bool LinkBelow(const std::string &base, const std::string &from, const std::string &to, std::string &problem);

// A file the platform hides from listings: a name beginning with "." here, the hidden or system
// attribute on Windows.
bool IsHiddenFile(const std::string &path);

// Whether the system takes the file name `name` (one component) for another: a device name such
// as "CON" or "lpt1.txt", or a name ending in a dot or a space, on Windows; never elsewhere.
bool NameAliased(const std::string &name);

// The characters that separate the folders of a path ("/", and "\" on Windows too).
extern const char *const kPathSeparators;

// The running process's number.
long ProcessId();

// The text of the latest failure of a file call on this thread, as the platform words it, and
// whether it was that the name is taken.
std::string ErrorText();
bool NameTaken();

} // namespace vorlen::platform
