#pragma once

// File operations of the pipeline. Contents are bytes. Every file another program reads appears whole: it is
// written under a temporary name in the same directory, flushed and renamed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::platform {

namespace fs = std::filesystem;

std::optional<std::string> readFile(const fs::path& path);

// Files and directories hold patient data: private to the user running the program unless a caller asks for more.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirMode = 0700;

// Temporary file "<name>.<random>.part" in the target's directory, created exclusively and never through a link, with
// exactly `mode`; fsync, rename over the target. Returns false (and leaves no temporary file behind) when any step
// fails.
bool writeFileAtomic(const fs::path& target, std::string_view bytes, unsigned mode = kPrivateFileMode);

// The same without fsync of the file and of its directory: after a crash the target holds the old contents, the new
// ones, or (on some file systems) nothing. Only for files the program rebuilds or can do without (stage files,
// temporary inputs of a tool), never for a file whose loss could lose or repeat a packet.
bool writeFileAtomicUnsynced(const fs::path& target, std::string_view bytes, unsigned mode = kPrivateFileMode);

// The first half of writeFileAtomic: the bytes under a new temporary name in the target's directory, synced to disk.
// The caller publishes it with publishStagedFile (or removes it); nullopt when it could not be written.
std::optional<fs::path> stageFile(const fs::path& target, std::string_view bytes, unsigned mode = kPrivateFileMode);
// Renames a staged file over its target; with `durable` the directory entry is synced too.
bool publishStagedFile(const fs::path& staged, const fs::path& target, bool durable = true);

// Syncs a directory's entries (renames and new files in it) to disk.
bool syncDirectory(const fs::path& dir);
// Syncs everything written on the file system that holds `path`: one call after a batch of unsynced writes.
bool syncFileSystem(const fs::path& path);
// Writes `bytes` into the new file `path` (created exclusively, never through a link, with exactly `mode`) and syncs
// its contents to disk; no rename. For a caller that puts several files in place by rename and then syncs their
// directory once (syncDirectory). False, with nothing left behind, when any step fails.
bool writeNewFileSynced(const fs::path& path, std::string_view bytes, unsigned mode = kPrivateFileMode);

// Whether `fileName` is a temporary name of writeFileAtomic ("<name>.<pid>_<n>_<n>.part").
bool isTemporaryFileName(std::string_view fileName);
// Removes the temporary files of atomic writes in `dir` whose writing process no longer runs (left by a crash).
// Returns the removed files.
std::vector<fs::path> removeStaleTemporaryFiles(const fs::path& dir);

// Appends bytes, creating the file (private, never through a link) when missing.
bool appendFile(const fs::path& path, std::string_view bytes);

// Writes `bytes` as the whole of `path` in place (created with `mode` when missing, never through a link), without
// temporary name or sync: a reader, or a crash, may meet the file cut. Only for records the program writes again
// whenever they could be incomplete.
bool writeFileInPlace(const fs::path& path, std::string_view bytes, unsigned mode = kPrivateFileMode);

// Test hooks. The hook, when set, is called before every file operation that changes what another reader of the
// directory sees (a temporary file created, a rename, a removal, an append), so that a test can stop the process at
// any of them; operations on several threads reach it one at a time. `syncCount` counts the fsync/syncfs calls made so
// far; with `setSyncsSkipped(true)` they are counted but not made (a test that stops its process, and never the
// machine, does not need them).
using FileOperationHook = void (*)(std::string_view operation, const fs::path& path);
void setFileOperationHook(FileOperationHook hook);
std::uint64_t syncCount();
void setSyncsSkipped(bool skipped);

// Whether `path` names an existing character device (a serial port node).
bool isCharacterDevice(const fs::path& path);

// The regular files of `dir`, in the order the file system gives them. Missing directory: empty list.
std::vector<fs::path> regularFiles(const fs::path& dir);
// The names of the regular files in `dir` (a link counts by what it points to), in directory order; empty when the
// directory cannot be read. Cheaper than regularFiles for a large directory of which few files are wanted.
std::vector<std::string> regularFileNames(const fs::path& dir);

// Moves `from` into `toDir` under the same name, replacing a file of that name there. Falls back to copy+delete
// across file systems.
bool moveFileInto(const fs::path& from, const fs::path& toDir);
// Removes a file (or an empty directory). True when it is gone, also when it was not there.
bool removeFile(const fs::path& path);
// Renames `from` to `to` in one step, replacing a file of that name (same file system only).
bool renameFile(const fs::path& from, const fs::path& to);
bool exists(const fs::path& path);

// Creates the directory with every missing level, each with `mode`; true when it exists afterwards.
bool makeDirs(const fs::path& dir, unsigned mode = kPrivateDirMode);
// Hands the directory `dir` to the group `group` and sets its set-group-ID bit, so that every file created in it
// from then on (temporary files of atomic writes included) belongs to that group too. False when the group is
// unknown or the directory could not be changed (the caller must be a member of the group).
bool shareDirectoryWithGroup(const fs::path& dir, const std::string& group);

std::optional<fs::file_time_type> modificationTime(const fs::path& path);
// Modification time as seconds since the Unix epoch, for formatting.
std::optional<std::int64_t> modificationTimeSeconds(const fs::path& path);

// What tells one version of a file from another without reading it: identity (device and inode; a file replaced by
// a rename is another inode), size, and modification and status change times in nanoseconds.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` (one stat); nullopt when it does not exist or cannot be asked.
std::optional<FileStamp> fileStamp(const fs::path& path);

struct StampedFile {
    std::string bytes;
    FileStamp stamp;
    // Whether every later change of the file is bound to give another stamp. Not yet while the status change time
    // lies in the current tick of the clock the file system takes its times from (a change within the same tick
    // could leave every field as it is), nor for two seconds on a file system that stores whole seconds only.
    bool settled = false;
};
// The contents of `path` with the stamp of the very file that was read.
std::optional<StampedFile> readFileStamped(const fs::path& path);

// Free bytes on the file system that holds `path`.
std::optional<std::uint64_t> freeSpace(const fs::path& path);

// The path of the running program's executable; empty when it cannot be found.
fs::path executablePath();

// Path text with a final "/" (directory values).
std::string withSlash(std::string_view dir);

} // namespace ql::platform
