#include "platform/instance_lock.h"

#include "platform/process.h"

#include <string>

namespace ql::platform {

InstanceLock::Result InstanceLock::acquire(const std::filesystem::path& dataDir) {
    if (m_lock && m_lock->held())
        return Result::Acquired;
    m_lock = std::make_unique<FileLock>(dataDir / kInstanceLockFile, LockKind::WholeFile);
    switch (m_lock->tryLock()) {
    case LockResult::Acquired:
        break;
    case LockResult::Busy:
        return Result::HeldByOther;
    case LockResult::Failed:
        return Result::Failed;
    }
    // The pid is for people looking at the directory; the lock itself is what counts.
    m_lock->setText(std::to_string(currentProcessId()) + "\n");
    return Result::Acquired;
}

void InstanceLock::release() {
    if (m_lock)
        m_lock->release();
}

bool InstanceLock::held() const {
    return m_lock && m_lock->held();
}

} // namespace ql::platform
