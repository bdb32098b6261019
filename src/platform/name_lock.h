#pragma once

// The cross-process lock that guards the allocation of new packet base names, shared with the port receiver, and
// the file that holds the last packet number. The lock is an exclusive flock on "Quenlark.flag" in the data
// directory; it dies with its process, so a crashed owner never blocks a later start. The owner text written into
// the file is for diagnostics only.

#include "platform/clock.h"
#include "platform/file_lock.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace ql::platform {

inline constexpr const char* kNameLockFile = "Quenlark.flag";
inline constexpr const char* kNameCounterFile = "Quenlark.last";

class NameLock {
public:
    explicit NameLock(std::filesystem::path dataDir);
    ~NameLock();
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

    // Up to `attempts` tries, `interval` apart (waiting through the clock, so events keep running).
    bool acquire(Clock& clock, std::string_view owner, int attempts = 50,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(20));
    void release();
    bool held() const { return m_lock.held(); }

private:
    FileLock m_lock;
};

} // namespace ql::platform
