#include "platform/name_lock.h"

#include <string>

namespace ql::platform {

NameLock::NameLock(std::filesystem::path dataDir) : m_lock(std::move(dataDir) / kNameLockFile, LockKind::WholeFile) {}

NameLock::~NameLock() {
    release();
}

bool NameLock::acquire(Clock& clock, std::string_view owner, int attempts, std::chrono::milliseconds interval) {
    if (m_lock.held())
        return true;
    if (m_lock.tryLock(clock, attempts, interval) != LockResult::Acquired)
        return false;
    m_lock.setText(owner);
    return true;
}

void NameLock::release() {
    if (!m_lock.held())
        return;
    m_lock.setText("nil");
    m_lock.release();
}

} // namespace ql::platform
