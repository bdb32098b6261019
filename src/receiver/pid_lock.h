#pragma once

// The receiver's presence mark: an exclusive record lock on its pid file in the data directory, held for the
// process's life (the lock dies with the process, so a crashed receiver never looks present). The file holds the
// process id as text. The lock belongs to the open file (an open file description lock), so no other open and close
// of the file in the same process can drop it by accident.

#include <fcntl.h>

#include <filesystem>

namespace ql::receiver {

// The record lock over the whole pid file, as the receiver takes it and the supervision asks for it.
inline struct flock wholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

class PidLock {
public:
    PidLock() = default;
    ~PidLock();
    PidLock(const PidLock&) = delete;
    PidLock& operator=(const PidLock&) = delete;

    // Takes the lock without waiting; false when another process holds it or the file cannot be opened.
    bool acquire(const std::filesystem::path& pidFile);
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace ql::receiver
