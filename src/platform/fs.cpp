/*
 * Wraps POSIX file calls: whole reads, atomic replacement, staged writes published later, syncing,
 * directory listing, stamps and group sharing. Replacement runs writeTemporary, then writeNewFile
 * (exclusive create, exact mode, optional fsync), then publishStagedFile (rename, then a directory
 * sync when durable); a failed step unlinks the temporary. syncFd and syncFileSystem count every
 * sync and can be switched off together through setSyncsSkipped. Create, rename, append, write,
 * move and remove are reported one at a time to an optional hook. Temporary names start with the
 * writer's pid, which removeStaleTemporaryFiles uses to spare writes still running.
 */
#include "platform/fs.h"
#include "platform/staged_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace ql::platform {

// Returns nullopt when the open fails or a read fails with anything but EINTR. An empty file gives
// an empty string.
std::optional<std::string> readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Read in large pieces until the end: a packet or settings file takes one read and the one that finds the end.
    std::string data;
    std::array<char, 64 * 1024> piece;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n > 0) {
            data.append(piece.data(), static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return data;
}

namespace {

// Loops because write may take fewer bytes than asked. EINTR retries the same remaining bytes.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// "<pid>_<random>_<counter>": the random part is drawn once per process (opening the random device for every write
// cost more than the write of a small file); the counter keeps the names of one process apart.
std::string randomSuffix() {
    // Example: pid 4321, a drawn value of 77 and the third call in the process give "4321_77_2".
    // The drawn value lies in 0..999999.
    static std::atomic<unsigned> counter{0};
    static const unsigned drawn = std::random_device{}() % 1000000u;
    return std::to_string(::getpid()) + "_" + std::to_string(drawn) + "_" + std::to_string(counter++);
}

} // namespace

namespace {

// Atomic, so setFileOperationHook and the file operations exchange the pointer without taking the
// mutex.
std::atomic<FileOperationHook> g_hook{nullptr};
std::mutex g_hookMutex; // file operations run on several threads; the hook sees them one at a time
std::atomic<std::uint64_t> g_syncs{0};
std::atomic<bool> g_syncsSkipped{false};

// The hook pointer is loaded once, so a hook cleared after that load still sees this one call.
void visible(std::string_view operation, const fs::path& path) {
    if (FileOperationHook hook = g_hook.load(); hook != nullptr) {
        std::lock_guard lock(g_hookMutex);
        hook(operation, path);
    }
}

// The count rises even when syncs are skipped, so syncCount tells how many syncs were asked for. A
// skipped sync reports success.
int syncFd(int fd) {
    ++g_syncs;
    return g_syncsSkipped ? 0 : ::fsync(fd);
}

// The bytes as the new file `tmp`, created exclusively and never through a link, with exactly `mode`; synced when
// `durable`. False (and no file) when any step fails.
bool writeNewFile(const fs::path& tmp, std::string_view bytes, unsigned mode, bool durable) {
    visible("create", tmp);
    // O_EXCL makes a name that already exists fail instead of reusing that file. O_NOFOLLOW
    // refuses a symbolic link at tmp.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    // The mode exactly, whatever the umask.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && (!durable || syncFd(fd) == 0);
    // The close result counts too, because a write error can first appear there. The file is
    // closed whether or not the earlier steps succeeded.
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// The bytes under a new temporary name beside `target` (see writeNewFile). nullopt when any step fails.
std::optional<fs::path> writeTemporary(const fs::path& target, std::string_view bytes, unsigned mode, bool durable) {
    fs::path tmp = temporaryNameFor(target);
    if (!writeNewFile(tmp, bytes, mode, durable))
        return std::nullopt;
    return tmp;
}

// rename replaces `to` in one step when both names are on one file system. The temporary lies
// beside the target, so they share a directory.
bool renameOver(const fs::path& from, const fs::path& to) {
    visible("rename", to);
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Temporary file renamed over the target. With `durable` the file and the rename are synced to disk first.
bool replaceFile(const fs::path& target, std::string_view bytes, unsigned mode, bool durable) {
    auto tmp = writeTemporary(target, bytes, mode, durable);
    if (!tmp)
        return false;
    return publishStagedFile(*tmp, target, durable);
}

} // namespace

bool writeFileAtomic(const fs::path& target, std::string_view bytes, unsigned mode) {
    return replaceFile(target, bytes, mode, true);
}

bool writeFileAtomicUnsynced(const fs::path& target, std::string_view bytes, unsigned mode) {
    return replaceFile(target, bytes, mode, false);
}

// Unlike writeNewFile, this writes straight to the final name and reports nothing to the hook. It
// uses fdatasync, which bypasses the sync counter and the skip switch.
bool writeNewFileSynced(const fs::path& path, std::string_view bytes, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

std::optional<fs::path> stageFile(const fs::path& target, std::string_view bytes, unsigned mode) {
    return writeTemporary(target, bytes, mode, true);
}

std::optional<fs::path> stageFileUnsynced(const fs::path& target, std::string_view bytes, unsigned mode) {
    return writeTemporary(target, bytes, mode, false);
}

// Example: a/b.ldt becomes a/b.ldt.4321_77_2.part, the shape isTemporaryFileName accepts.
fs::path temporaryNameFor(const fs::path& target) {
    fs::path tmp = target;
    tmp += "." + randomSuffix() + ".part";
    return tmp;
}

bool stageFileUnsyncedAs(const fs::path& tmp, std::string_view bytes, unsigned mode) {
    return writeNewFile(tmp, bytes, mode, false);
}

// When all the directories lie on one device, a single syncfs through the first file covers every
// file and directory there. Otherwise each file is fsynced and then its directory, stopping at the
// first failure.
bool syncStagedFiles(const std::vector<fs::path>& files) {
    if (files.empty())
        return true;
    // Whether they share one file system, from their directories (a group's files lie in a few), each looked at once.
    std::vector<fs::path> dirs;
    for (const auto& file : files)
        if (std::find(dirs.begin(), dirs.end(), file.parent_path()) == dirs.end())
            dirs.push_back(file.parent_path());
    struct stat first {};
    // A file given without a directory part has an empty parent, which stands for the working
    // directory ".".
    bool oneFileSystem = ::stat(dirs.front().empty() ? "." : dirs.front().c_str(), &first) == 0;
    for (std::size_t i = 1; oneFileSystem && i < dirs.size(); ++i) {
        struct stat st {};
        oneFileSystem = ::stat(dirs[i].empty() ? "." : dirs[i].c_str(), &st) == 0 && st.st_dev == first.st_dev;
    }
    if (oneFileSystem)
        return syncFileSystem(files.front());
    for (const auto& file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = syncFd(fd) == 0;
        ::close(fd);
        if (!ok || !syncDirectory(file.parent_path()))
            return false;
    }
    return true;
}

// A failed rename unlinks the staged file, so no .part is left behind. The directory sync result
// is ignored, so true means only that the rename succeeded.
bool publishStagedFile(const fs::path& staged, const fs::path& target, bool durable) {
    if (!renameOver(staged, target)) {
        ::unlink(staged.c_str());
        return false;
    }
    if (durable)
        syncDirectory(target.parent_path());
    return true;
}

bool syncDirectory(const fs::path& path) {
    const fs::path dir = path.empty() ? fs::path(".") : path;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    bool ok = syncFd(dfd) == 0;
    ::close(dfd);
    return ok;
}

bool syncFileSystem(const fs::path& path) {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ++g_syncs;
    // syncfs flushes the whole file system holding path, not only that file. When syncs are
    // skipped this is true without a call.
    bool ok = g_syncsSkipped || ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

void setFileOperationHook(FileOperationHook hook) {
    g_hook = hook;
}

std::uint64_t syncCount() {
    return g_syncs.load();
}

void setSyncsSkipped(bool skipped) {
    g_syncsSkipped = skipped;
}

// Accepts a name ending in ".<digits>_<digits>_<digits>.part" with something before that dot, the
// shape temporaryNameFor makes. Example: "x.ldt.12_5_0.part" passes. "x.12_5.part" fails because
// parts is 1. ".12_5_0.part" fails because the dot is at 0. "x.12__0.part" fails at the second
// underscore, where digits is 0.
bool isTemporaryFileName(std::string_view fileName) {
    constexpr std::string_view kEnd = ".part";
    if (fileName.size() <= kEnd.size() || fileName.substr(fileName.size() - kEnd.size()) != kEnd)
        return false;
    std::string_view rest = fileName.substr(0, fileName.size() - kEnd.size());
    std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string_view suffix = rest.substr(dot + 1);
    int parts = 0;
    std::size_t digits = 0;
    for (char c : suffix) {
        if (c == '_') {
            if (digits == 0)
                return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 2 && digits > 0;
}

std::vector<fs::path> removeStaleTemporaryFiles(const fs::path& dir) {
    std::vector<fs::path> removed;
    for (const auto& file : regularFiles(dir)) {
        const std::string name = file.filename().string();
        if (!isTemporaryFileName(name))
            continue;
        // The writer's process id leads the suffix; a write in flight (the receiver's, say) is left alone.
        const std::string suffix = name.substr(name.rfind('.', name.size() - 6) + 1);
        const long pid = std::strtol(suffix.c_str(), nullptr, 10);
        // A file is removed only when kill with signal 0 fails with ESRCH, meaning no such process
        // exists. EPERM means the process exists under another user, and its file stays.
        if (pid > 0 && pid <= std::numeric_limits<pid_t>::max() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH && removeFile(file))
            removed.push_back(file);
    }
    return removed;
}

bool appendFile(const fs::path& path, std::string_view bytes) {
    visible("append", path);
    // O_APPEND places each write at the current end of the file. A new file gets kPrivateFileMode,
    // subject to the umask, because no fchmod follows.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// The file is truncated before writing, so a failed or interrupted write leaves it short or empty,
// unlike writeFileAtomic.
bool writeFileInPlace(const fs::path& path, std::string_view bytes, unsigned mode) {
    visible("write", path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool isCharacterDevice(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// An unreadable directory gives an empty list. is_regular_file follows links, and an entry whose
// status cannot be read is skipped.
std::vector<fs::path> regularFiles(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return {};
    for (const auto& entry : it) {
        std::error_code fec;
        if (entry.is_regular_file(fec))
            found.push_back(entry.path());
    }
    return found;
}

std::vector<std::string> regularFileNames(const fs::path& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return names;
    const int dfd = ::dirfd(d);
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        // Some file systems report DT_UNKNOWN, and a link's own type says nothing of its target,
        // so those entries are stat'ed through the directory descriptor. fstatat with flags 0
        // follows links.
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // What the entry is (or, for a link, points to) takes a look of its own.
            struct stat st {};
            regular = ::fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// The fallback writes the target atomically, so it is complete or absent. If removing the source
// fails, the file exists in both places and false is returned.
bool moveFileInto(const fs::path& from, const fs::path& toDir) {
    std::error_code ec;
    fs::path target = toDir / from.filename();
    visible("move", target);
    fs::rename(from, target, ec);
    if (!ec)
        return true;
    // Different file system: copy under a temporary name, rename, then delete the source.
    auto bytes = readFile(from);
    if (!bytes || !writeFileAtomic(target, *bytes))
        return false;
    return fs::remove(from, ec);
}

bool removeFile(const fs::path& path) {
    visible("remove", path);
    // A file that is not there counts as removed (remove reports no error then).
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
}

bool renameFile(const fs::path& from, const fs::path& to) {
    visible("rename", to);
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool shareDirectoryWithGroup(const fs::path& dir, const std::string& group) {
    struct group entry {};
    struct group* found = nullptr;
    std::array<char, 16384> buffer{};
    if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    struct stat st {};
    // A uid of -1 leaves the owner unchanged. The setgid bit then makes entries created in the
    // directory take its group. The mask 07777 keeps the existing permission and special bits.
    if (::chown(dir.c_str(), static_cast<uid_t>(-1), found->gr_gid) != 0 || ::stat(dir.c_str(), &st) != 0)
        return false;
    return ::chmod(dir.c_str(), (st.st_mode & 07777) | S_ISGID) == 0;
}

// An empty path gives false, and an existing directory gives true without further work. Otherwise
// it walks up, collecting each level that does not exist, then creates them outermost first.
// symlink_status counts a dangling link as existing. Example: with /a present and dir /a/b/c,
// missing holds /a/b/c and /a/b, and /a/b is made first.
bool makeDirs(const fs::path& dir, unsigned mode) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec))
        return !dir.empty();
    // The missing levels, outermost first.
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A path with a trailing slash, such as "a/b/", has an empty filename. Its parent "a/b"
        // names the same directory and is created in its place.
        if (it->filename().empty())
            continue;
        // EEXIST is accepted, so a directory made meanwhile by another process does not fail the
        // call. The final is_directory check decides the result.
        if (::mkdir(it->c_str(), static_cast<mode_t>(mode)) == 0)
            ::chmod(it->c_str(), static_cast<mode_t>(mode)); // the mode exactly, whatever the umask
        else if (errno != EEXIST)
            return false;
    }
    return fs::is_directory(dir, ec);
}

std::optional<fs::file_time_type> modificationTime(const fs::path& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return t;
}

std::optional<std::int64_t> modificationTimeSeconds(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

// Example: 3 s and 250 ns give 3000000250.
std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.modifiedNs = nanoseconds(st.st_mtim);
    s.changedNs = nanoseconds(st.st_ctim);
    return s;
}

} // namespace

std::optional<FileStamp> fileStamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

// settled says whether the last status change lies safely before now. A whole-second ctime, as
// from a file system with coarse timestamps, needs at least two seconds' distance; any other ctime
// needs only to be strictly earlier. Example: ctime 100.0 s with now 101.5 s is not settled, while
// ctime 100.3 s with now 100.4 s is. Without a clock reading, settled keeps its default.
std::optional<StampedFile> readFileStamped(const fs::path& path) {
    // The time is taken before the file is looked at: a change after that gets a later status change time.
    struct timespec now {};
    const bool haveNow = ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<StampedFile> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        StampedFile file;
        file.stamp = stampOf(st);
        const std::int64_t changed = file.stamp.changedNs;
        if (haveNow)
            file.settled = changed % kNsPerSecond == 0 ? nanoseconds(now) - changed >= 2 * kNsPerSecond
                                                       : changed < nanoseconds(now);
        // The buffer starts at the stat size and grows by 4096 while reads keep returning data. A
        // file that grows during the read is read to its end, and one that shrinks is cut to what
        // was read.
        file.bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        bool ok = true;
        for (;;) {
            if (got == file.bytes.size())
                file.bytes.resize(got + 4096);
            ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        file.bytes.resize(got);
        if (ok)
            out = std::move(file);
    }
    ::close(fd);
    return out;
}

// f_bavail counts the blocks available to unprivileged users, and f_frsize is the block size they
// are counted in.
std::optional<std::uint64_t> freeSpace(const fs::path& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

// Resolves the /proc/self/exe link. An empty path means it could not be read.
fs::path executablePath() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe;
}

// Example: "dir" becomes "dir/", "dir\" is left as is, and an empty string becomes "/".
std::string withSlash(std::string_view dir) {
    std::string out(dir);
    if (out.empty() || (out.back() != '/' && out.back() != '\\'))
        out += '/';
    return out;
}

} // namespace ql::platform
