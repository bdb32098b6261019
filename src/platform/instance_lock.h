#pragma once

// One program instance per data directory: an exclusive flock on "quenlark.lock" in the data directory, held for the
// life of the process. It dies with its process, so a crashed instance never blocks a later start.

#include <filesystem>

namespace ql::platform {

inline constexpr const char* kInstanceLockFile = "quenlark.lock";

class InstanceLock {
public:
    enum class Result { Acquired, HeldByOther, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting. Failed: the lock file cannot be opened (directory missing or not writable).
    Result acquire(const std::filesystem::path& dataDir);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace ql::platform
