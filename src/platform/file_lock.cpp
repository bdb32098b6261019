/*
 * Implements FileLock over either flock or an open file description record lock, chosen by the
 * kind given at construction. Each locking path opens the file lazily through open() and makes its
 * attempts through attempt(). A busy or failed result closes the descriptor again, so after a
 * failure the object holds neither descriptor nor lock. release() unlocks before closing, and the
 * destructor runs it.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ql::platform {

namespace {

// The record lock over the whole file; l_pid stays 0, as open file description locks require.
struct flock wholeFileRecord(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// EWOULDBLOCK and EAGAIN are what a non-blocking flock reports for a taken lock. EACCES is
// accepted as well, because a record lock call may report a conflict with it.
bool busy(int err) {
    return err == EWOULDBLOCK || err == EAGAIN || err == EACCES;
}

} // namespace

FileLock::FileLock(std::filesystem::path path, LockKind kind) : m_path(std::move(path)), m_kind(kind) {}

FileLock::~FileLock() {
    release();
}

bool FileLock::open() {
    if (m_fd < 0)
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

void FileLock::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}

// 0 when taken, else the errno of the lock call.
int FileLock::attempt(LockMode mode, bool wait) {
    // With wait true both calls block (no LOCK_NB, F_OFD_SETLKW). A signal then gives EINTR, which
    // lock() retries.
    int rc;
    if (m_kind == LockKind::WholeFile) {
        const int op = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
        rc = ::flock(m_fd, op);
    } else {
        struct flock lock = wholeFileRecord(mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK);
        rc = ::fcntl(m_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    }
    if (rc == 0) {
        m_locked = true;
        return 0;
    }
    return errno;
}

LockResult FileLock::tryLock(LockMode mode) {
    if (m_locked)
        return LockResult::Acquired;
    if (!open())
        return LockResult::Failed;
    for (;;) {
        const int err = attempt(mode, false);
        if (err == 0)
            return LockResult::Acquired;
        if (err == EINTR)
            continue;
        close();
        return busy(err) ? LockResult::Busy : LockResult::Failed;
    }
}

LockResult FileLock::tryLock(Clock& clock, int attempts, std::chrono::milliseconds interval, LockMode mode) {
    if (m_locked)
        return LockResult::Acquired;
    if (!open())
        return LockResult::Failed;
    // Stays Busy when every attempt found the lock taken. With attempts of 0 or less no try is
    // made, and the result is Busy. An EINTR uses up an attempt and a wait like a busy lock.
    LockResult result = LockResult::Busy;
    for (int i = 0; i < attempts; ++i) {
        const int err = attempt(mode, false);
        if (err == 0)
            return LockResult::Acquired;
        if (!busy(err) && err != EINTR) {
            result = LockResult::Failed;
            break;
        }
        clock.wait(interval);
    }
    close();
    return result;
}

bool FileLock::lock(LockMode mode) {
    if (m_locked)
        return true;
    if (!open())
        return false;
    for (;;) {
        const int err = attempt(mode, true);
        if (err == 0)
            return true;
        if (err != EINTR) {
            close();
            return false;
        }
    }
}

void FileLock::release() {
    if (m_locked && m_fd >= 0) {
        if (m_kind == LockKind::WholeFile) {
            ::flock(m_fd, LOCK_UN);
        } else {
            struct flock lock = wholeFileRecord(F_UNLCK);
            ::fcntl(m_fd, F_OFD_SETLK, &lock);
        }
    }
    close();
}

bool FileLock::setText(std::string_view text) {
    // Truncating first means a shorter text leaves no tail of the previous one. pwrite writes at
    // offset 0 without depending on the file offset.
    if (!m_locked || ::ftruncate(m_fd, 0) != 0)
        return false;
    return ::pwrite(m_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// Opens a descriptor of its own. F_OFD_GETLK reports a lock held through any other open file
// description. A write-lock query conflicts with read and write locks alike, so either mode is
// found. A failed open, including a missing file, gives false.
bool recordLockHeldElsewhere(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = wholeFileRecord(F_WRLCK);
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    return asked && lock.l_type != F_UNLCK;
}

} // namespace ql::platform
