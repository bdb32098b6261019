#include "receiver/pid_lock.h"

#include "platform/process.h"

#include <string>

namespace ql::receiver {

bool PidLock::acquire(const std::filesystem::path& pidFile) {
    if (m_lock && m_lock->held())
        return true;
    m_lock = std::make_unique<platform::FileLock>(pidFile, platform::LockKind::Record);
    if (m_lock->tryLock() != platform::LockResult::Acquired)
        return false;
    m_lock->setText(std::to_string(platform::currentProcessId()) + "\n");
    return true;
}

bool PidLock::held() const {
    return m_lock && m_lock->held();
}

} // namespace ql::receiver
