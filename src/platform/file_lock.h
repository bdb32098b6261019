#pragma once

// An advisory lock on a file, shared with other processes. The file is opened (created when missing) close-on-exec,
// so a started child never inherits it, and the lock dies with the process that holds it, so a crashed holder never
// blocks a later start.
//
// Two kinds, because the files are shared with other programs that lock them one way or the other and the two kinds
// do not see each other on Linux: a whole-file flock, and a record lock over the whole file that belongs to the open
// file (an open file description lock), so that no other open and close of the same file in the process drops it.

#include "platform/clock.h"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace ql::platform {

enum class LockKind {
    WholeFile, // flock(2)
    Record,    // fcntl(2) open file description lock over the whole file
};

enum class LockMode { Exclusive, Shared };

enum class LockResult {
    Acquired,
    Busy,   // another holder has it
    Failed, // the file cannot be opened, or the lock call failed for another reason
};

class FileLock {
public:
    explicit FileLock(std::filesystem::path path, LockKind kind = LockKind::WholeFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // One attempt without waiting. Acquired at once when this object already holds the lock.
    LockResult tryLock(LockMode mode = LockMode::Exclusive);
    // Up to `attempts` tries, each failed one followed by a wait of `interval` through the clock (so events keep
    // running). Stops early when the lock call fails for another reason than a busy lock.
    LockResult tryLock(Clock& clock, int attempts, std::chrono::milliseconds interval,
                       LockMode mode = LockMode::Exclusive);
    // Waits as long as another holder has it. False when the file cannot be opened or the lock call fails.
    bool lock(LockMode mode = LockMode::Exclusive);
    // Unlocks and closes the file; nothing when not held.
    void release();

    bool held() const { return m_locked; }
    const std::filesystem::path& path() const { return m_path; }

    // Replaces the file's contents while the lock is held (a process id or an owner text for people looking at the
    // directory; the lock itself is what counts). False when not held or the write fails.
    bool setText(std::string_view text);

private:
    bool open();
    void close();
    int attempt(LockMode mode, bool wait);

    std::filesystem::path m_path;
    LockKind m_kind;
    int m_fd = -1;
    bool m_locked = false;
};

// Whether some open of `path` other than this question holds a record lock (LockKind::Record, exclusive or shared)
// on it. Only asks, never takes the lock; a missing file is not locked. flock offers no such question, which is why
// a presence mark that others ask about is a record lock.
bool recordLockHeldElsewhere(const std::filesystem::path& path);

} // namespace ql::platform
