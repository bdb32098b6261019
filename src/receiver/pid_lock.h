#pragma once

// The receiver's presence mark: an exclusive record lock on its pid file in the data directory, held for the
// process's life (the lock dies with the process, so a crashed receiver never looks present). The file holds the
// process id as text. The lock belongs to the open file (an open file description lock), so no other open and close
// of the file in the same process can drop it by accident, and the supervision can ask for it without taking it.

#include "platform/file_lock.h"

#include <filesystem>
#include <memory>

namespace ql::receiver {

class PidLock {
public:
    PidLock() = default;
    PidLock(const PidLock&) = delete;
    PidLock& operator=(const PidLock&) = delete;

    // Takes the lock without waiting; false when another process holds it or the file cannot be opened.
    bool acquire(const std::filesystem::path& pidFile);
    bool held() const;

private:
    std::unique_ptr<platform::FileLock> m_lock;
};

} // namespace ql::receiver
