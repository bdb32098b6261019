#pragma once

// One program instance per data directory: an exclusive flock on "quenlark.lock" in the data directory, held for the
// life of the process. It dies with its process, so a crashed instance never blocks a later start.

#include "platform/file_lock.h"

#include <filesystem>
#include <memory>

namespace ql::platform {

inline constexpr const char* kInstanceLockFile = "quenlark.lock";

class InstanceLock {
public:
    enum class Result { Acquired, HeldByOther, Failed };

    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting. Failed: the lock file cannot be opened (directory missing or not writable).
    Result acquire(const std::filesystem::path& dataDir);
    void release();
    bool held() const;

private:
    std::unique_ptr<FileLock> m_lock;
};

} // namespace ql::platform
