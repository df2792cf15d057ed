/*
 * Carries out the platform's file operations with POSIX calls. NativeFile owns one descriptor in
 * handle_ and reads or writes at explicit offsets, while free functions act on whole paths. The
 * functions ending in Below take a base folder and a "/"-separated relative path: they check its
 * components as text, open folder after folder by descriptor without following links below base,
 * then act on the last name inside the folder reached. A failed call leaves its reason in errno,
 * so ErrorText() and NameTaken() must be asked before another call changes it; the Below functions
 * put the reason into problem as text.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/file.h"

namespace vorlen::platform {
namespace {

// A symbolic link, seen when the caller used lstat, matches none of the tests and comes out as
// Other.
void Describe(const struct stat &st, FileInfo &info) {
    info.kind = S_ISREG(st.st_mode)                          ? FileKind::Plain
                : S_ISDIR(st.st_mode)                        ? FileKind::Folder
                : S_ISFIFO(st.st_mode)                       ? FileKind::Fifo
                : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileKind::Device
                : S_ISSOCK(st.st_mode)                       ? FileKind::Socket
                                                             : FileKind::Other;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.file = static_cast<uint64_t>(st.st_ino);
    info.size = static_cast<uint64_t>(st.st_size);
    // Nanoseconds since 1970: 2 s and 5 ns give 2000000005.
    info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

const char *const kPathSeparators = "/";

// An error from close is lost here; a writer that needs to know of it calls Close() first.
NativeFile::~NativeFile() {
    if (IsOpen()) ::close(static_cast<int>(handle_));
}

NativeFile::NativeFile(NativeFile &&other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

NativeFile &NativeFile::operator=(NativeFile &&other) noexcept {
    if (this != &other) {
        if (IsOpen()) ::close(static_cast<int>(handle_));
        // Taking the handle out of other leaves one owner, so the descriptor is not closed twice.
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

bool NativeFile::OpenRead(const std::string &path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so Info() can then tell what
    // the path is. The old file is given up after the new one has opened: on failure this object
    // still holds what it held.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::Create(const std::string &path) {
    // An existing file is emptied by the open itself, before anything is written. The mode 0666 is
    // cut down by the process's umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::CreateNew(const std::string &path) {
    // O_EXCL makes the look and the creation one step: of two callers racing for a name, one gets
    // it and the other fails with EEXIST, which NameTaken() reports. A link at path counts as
    // taken, even one that points nowhere.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
}

bool NativeFile::CreateUnnamed(const std::string &folder) {
#ifdef O_TMPFILE
    // The file has no name and vanishes when closed unless LinkNew() names it first. O_EXCL must
    // stay out here, since with O_TMPFILE it forbids that later link. The folder decides the file
    // system, and a hard link cannot leave it.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    *this = NativeFile();
    handle_ = fd;
    return true;
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return false;
#endif
}

// Gives the open file a name without replacing anything: linkat fails with EEXIST when path is
// taken.
bool NativeFile::LinkNew(const std::string &path) {
#ifdef AT_EMPTY_PATH
    // AT_EMPTY_PATH needs no path walk through /proc, but older kernels grant it only with a
    // capability: the first refusal sends every later link through the descriptor's /proc entry.
    static std::atomic<bool> emptyPathRefused{false};
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(static_cast<int>(handle_), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
        // ENOENT is ambiguous: the kernel refused the empty path, or the folder of path is not
        // there. The attempt through /proc below tells them apart.
        if (errno != ENOENT) return false;
    }
#endif
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(handle_));
    // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the file behind
    // it instead of the entry itself.
    if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
#ifdef AT_EMPTY_PATH
        // Set after a success here, which shows that the empty path was the trouble; a missing
        // target folder fails both ways and leaves the flag clear. Relaxed order is enough, as a
        // thread that misses the flag just makes one more failing call.
        emptyPathRefused.store(true, std::memory_order_relaxed);
#endif
        return true;
    }
    return false;
}

bool NativeFile::Info(FileInfo &info) const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return false;
    Describe(st, info);
    return true;
}

// May return fewer bytes than asked, and 0 at the end of the file, so callers that need all n must
// loop. pread leaves the descriptor's own position alone, so reads at different offsets do not
// disturb each other.
int64_t NativeFile::ReadAt(void *dst, size_t n, uint64_t offset) const {
    for (;;) {
        ssize_t got = ::pread(static_cast<int>(handle_), dst, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

int64_t NativeFile::WriteAt(const void *src, size_t n, uint64_t offset) {
    for (;;) {
        ssize_t put = ::pwrite(static_cast<int>(handle_), src, n, static_cast<off_t>(offset));
        // A short write is returned as it is; the caller goes on from offset + put.
        if (put >= 0) return put;
        if (errno != EINTR) return -1;
    }
}

bool NativeFile::Sync() { return ::fsync(static_cast<int>(handle_)) == 0; }

// Starts writing dirty pages in the range without waiting for them to reach the disk. True is no
// promise that the data would survive a crash; that takes Sync().
bool NativeFile::StartWriteBack(uint64_t offset, uint64_t n) {
#ifdef __linux__
    return ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(offset), static_cast<off_t>(n),
                             SYNC_FILE_RANGE_WRITE) == 0;
#else
    (void)offset;
    (void)n;
    return false;
#endif
}

bool NativeFile::Close() {
    if (!IsOpen()) return true;
    // handle_ is cleared before the result is known, so a failed close is not repeated by the
    // destructor on a number that another open may have been given meanwhile.
    return ::close(static_cast<int>(std::exchange(handle_, kNone))) == 0;
}

bool PathInfo(const std::string &path, FileInfo &info, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    Describe(st, info);
    return true;
}

// On one file system the switch is atomic: others see the old file or the new one at the name.
// Across file systems rename fails and nothing is copied.
bool RenameReplacing(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> FolderNames(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    // A folder that cannot be opened gives the same empty list as one with nothing in it.
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

namespace {

// Names the path up to a component for messages: base "out", rel "a/b/c" and end 3 give "out/a/b".
// An empty base adds no slash, which would make the path absolute.
std::string Joined(const std::string &base, const std::string &rel, size_t end) {
    std::string path = base;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + rel.substr(0, end);
}

// Whether every "/"-separated component of `rel` names a folder of its own, never one above.
bool PlainComponents(const std::string &base, const std::string &rel, std::string &problem) {
    for (size_t start = 0; start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string name = rel.substr(start, end - start);
        // An empty name comes from a leading or doubled slash. For "a/../b" the second round has
        // start 2 and end 4, and the message shows "a/..". An empty rel has no components and
        // passes.
        if (name.empty() || name == "." || name == "..") {
            problem = "\"" + rel.substr(0, end) + "\" is no folder name below \"" + base + "\".";
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The folder base/rel opened from `opened`, the folder base/rel's first `from` characters name,
// each component after them without following a link: `opened` itself when none follows it
// (`opened` is never closed here); -1 with `problem` else, and `missing` set when only a
// component that is not there stopped it.
int WalkFolderFrom(int opened, const std::string &base, const std::string &rel, size_t from, bool make,
                   std::string &problem, bool &missing) {
    missing = false;
    int folder = opened;
    const auto leave = [&] {
        if (folder != opened) ::close(folder);
    };
    // A nonzero from is the index of the slash after the part already opened: rel "a/b/c" with
    // from 1 starts at 2, with "b". When from is the whole length the loop does not run and opened
    // comes back.
    for (size_t start = from == 0 ? 0 : from + 1; start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string name = rel.substr(start, end - start);
        const std::string shown = Joined(base, rel, end);
        // A folder that is there is opened without a make, which would lock its parent for writing.
        int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            // EEXIST is no failure: someone else made the name since the open above, and the
            // second open finds out whether it is a folder.
            if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
                problem = "Cannot make the folder \"" + shown + "\": " + ErrorText();
                leave();
                return -1;
            }
            next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // Missing is what the open found: another thread may make the folder right after it.
            missing = errno == ENOENT;
            // Taken before fstatat, which may overwrite errno. The look after it just picks a
            // clearer message, since the open's own error does not plainly tell a link from a
            // file.
            const std::string error = ErrorText();
            struct stat st {};
            const bool there = !missing && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            problem = there && S_ISLNK(st.st_mode)    ? "\"" + shown + "\" is a link; nothing is written through links."
                      : there && !S_ISDIR(st.st_mode) ? "\"" + shown + "\" is no folder."
                                                      : "Cannot open the folder \"" + shown + "\": " + error;
            leave();
            return -1;
        }
        // The parent is closed once its child is open, so at most one descriptor besides opened is
        // held between rounds.
        leave();
        folder = next;
        start = end + 1;
    }
    return folder;
}

// The folder base/rel opened, each component below base without following a link; -1 with
// `problem` else, and `missing` set when only a component that is not there stopped it.
int OpenFolderBelow(const std::string &base, const std::string &rel, bool make, std::string &problem, bool &missing) {
    missing = false;
    if (!PlainComponents(base, rel, problem)) return -1;
    // The base itself may be a link, as O_NOFOLLOW is left out; the ban on links starts below it.
    const int top = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        problem = "Cannot open the folder \"" + base + "\": " + ErrorText();
        return -1;
    }
    const int folder = WalkFolderFrom(top, base, rel, 0, make, problem, missing);
    // With an empty rel the walk returns top itself, which then belongs to the caller. Otherwise,
    // on failure too, top is closed here.
    if (folder != top) ::close(top);
    return folder;
}

bool WalkFoldersBelow(const std::string &base, const std::string &rel, bool make, std::string &problem) {
    bool missing = false;
    const int folder = OpenFolderBelow(base, rel, make, problem, missing);
    if (folder < 0) return false;
    ::close(folder);
    return true;
}

// Removes `name` in `folder` and, when it is a folder, everything in it; links are removed, never
// followed. False, leaving the rest, at the first thing that cannot go.
bool RemoveAt(int folder, const std::string &name, const std::string &shown, std::string &problem) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Something already gone counts as removed, here and at the unlinkat below, so that two
        // removals may overlap.
        if (errno == ENOENT) return true;
        problem = "Cannot remove \"" + shown + "\": " + ErrorText();
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // On success the listing owns inner and closedir closes it; on failure inner is still ours
        // to close, after the message has read errno.
        DIR *listing = inner < 0 ? nullptr : ::fdopendir(inner);
        if (!listing) {
            problem = "Cannot remove \"" + shown + "\": " + ErrorText();
            if (inner >= 0) ::close(inner);
            return false;
        }
        // The names are gathered before the first removal, because readdir need not give a steady
        // listing of a folder that changes under it.
        std::vector<std::string> names;
        while (const dirent *entry = ::readdir(listing)) {
            const std::string n = entry->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        bool ok = true;
        for (const std::string &n : names)
            ok = ok && RemoveAt(::dirfd(listing), n, shown + "/" + n, problem);
        ::closedir(listing);
        if (!ok) return false;
    }
    // AT_REMOVEDIR demands an empty folder, so an entry added since the listing makes this fail
    // instead of being lost.
    if (::unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        problem = "Cannot remove \"" + shown + "\": " + ErrorText();
        return false;
    }
    return true;
}

} // namespace

bool MakeFoldersBelow(const std::string &base, const std::string &rel, std::string &problem) {
    return WalkFoldersBelow(base, rel, true, problem);
}

bool FoldersBelow(const std::string &base, const std::string &rel, std::string &problem) {
    return WalkFoldersBelow(base, rel, false, problem);
}

// Splits rel at its last slash: "a/b/c" opens "a/b" below base and removes "c" in it. The check
// covers the whole of rel, so the last name cannot be ".." either.
bool RemoveBelow(const std::string &base, const std::string &rel, std::string &problem) {
    const size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (!PlainComponents(base, rel, problem)) return false;
    if (rel.empty()) {
        problem = "No path below \"" + base + "\" to remove.";
        return false;
    }
    bool missing = false;
    const int folder = OpenFolderBelow(base, parent, false, problem, missing);
    // A parent folder that is not there means there is nothing to remove, which is success; a link
    // or a file in its place is a failure.
    if (folder < 0) return missing;
    const bool removed = RemoveAt(folder, name, Joined(base, rel, rel.size()), problem);
    ::close(folder);
    return removed;
}

namespace {

// base/from renamed to, or (link) given the second name base/to, through folders opened below base.
bool TwoNamesBelow(const std::string &base, const std::string &from, const std::string &to, bool link,
                   std::string &problem) {
    auto split = [](const std::string &rel) {
        const size_t slash = rel.rfind('/');
        return slash == std::string::npos
                   ? std::pair<std::string, std::string>{"", rel}
                   : std::pair<std::string, std::string>{rel.substr(0, slash), rel.substr(slash + 1)};
    };
    const auto [fromFolder, fromName] = split(from);
    const auto [toFolder, toName] = split(to);
    if (!PlainComponents(base, from, problem) || !PlainComponents(base, to, problem)) return false;
    // Catches an empty path and one that ends in a slash, which the component check lets through.
    if (fromName.empty() || toName.empty()) {
        problem = "No file below \"" + base + "\" to rename.";
        return false;
    }
    // The folders both paths share are opened once: a work folder's file goes to its parent.
    size_t shared = 0;
    for (size_t i = 0; i <= std::min(fromFolder.size(), toFolder.size()); ++i) {
        const bool endFrom = i == fromFolder.size() || fromFolder[i] == '/';
        const bool endTo = i == toFolder.size() || toFolder[i] == '/';
        // shared moves on where both paths end a component at the same index. "a/b" and "a/c"
        // share 1, the "a"; "ab" and "a" share 0, as just one of them ends at index 1.
        if (endFrom && endTo) shared = i;
        if (endFrom != endTo || (i < fromFolder.size() && i < toFolder.size() && fromFolder[i] != toFolder[i])) break;
    }
    bool missing = false;
    const int common = OpenFolderBelow(base, fromFolder.substr(0, shared), false, problem, missing);
    if (common < 0) return false;
    // Either walk returns common itself when its path has no folders past the shared ones, hence
    // the comparisons in closeAll that keep it from being closed twice.
    const int source = WalkFolderFrom(common, base, fromFolder, shared, false, problem, missing);
    const int target = source < 0 ? -1 : WalkFolderFrom(common, base, toFolder, shared, false, problem, missing);
    const auto closeAll = [&] {
        if (source >= 0 && source != common) ::close(source);
        if (target >= 0 && target != common) ::close(target);
        ::close(common);
    };
    if (target < 0) {
        closeAll();
        return false;
    }
    // The two differ when the new name exists: linkat refuses it, renameat replaces it. With flags
    // 0 a link at the old name is itself given the second name, not the file it points to.
    const bool done = link ? ::linkat(source, fromName.c_str(), target, toName.c_str(), 0) == 0
                           : ::renameat(source, fromName.c_str(), target, toName.c_str()) == 0;
    if (!done)
        problem = "Cannot give \"" + Joined(base, from, from.size()) + "\" " + (link ? "also " : "") + "the name \"" +
                  Joined(base, to, to.size()) + "\": " + ErrorText();
    closeAll();
    return done;
}

} // namespace

bool RenameBelow(const std::string &base, const std::string &from, const std::string &to, std::string &problem) {
    return TwoNamesBelow(base, from, to, false, problem);
}

bool LinkBelow(const std::string &base, const std::string &from, const std::string &to, std::string &problem) {
    return TwoNamesBelow(base, from, to, true, problem);
}

// Goes by the last component alone: "a/.b" is hidden, ".a/b" is not, and a path that ends in a
// slash is not.
bool IsHiddenFile(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return start < path.size() && path[start] == '.';
}

bool NameAliased(const std::string &) { return false; }

long ProcessId() { return static_cast<long>(::getpid()); }

namespace {

// strerror_r comes in two forms: the GNU one returns its text, the POSIX one fills the buffer.
[[maybe_unused]] std::string ErrorTextOf(const char *text, const char *) { return text; }
// The type strerror_r returns picks the overload, so the same call builds with either form.
[[maybe_unused]] std::string ErrorTextOf(int failed, const char *buffer) {
    return failed == 0 ? std::string(buffer) : std::string("Unknown error");
}

} // namespace

// Not strerror, whose buffer threads writing files at once would share.
std::string ErrorText() {
    const int code = errno;
    char buffer[256] = {};
    return ErrorTextOf(strerror_r(code, buffer, sizeof buffer), buffer);
}

// Meant for right after a failed CreateNew() or LinkNew(), while errno is still theirs.
bool NameTaken() { return errno == EEXIST; }

} // namespace vorlen::platform
