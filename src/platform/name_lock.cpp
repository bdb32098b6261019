#include "platform/name_lock.h"

#include "platform/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace ql::platform {

NameLock::NameLock(std::filesystem::path dataDir) : m_path(std::move(dataDir) / kNameLockFile) {}

NameLock::~NameLock() {
    release();
}

bool NameLock::acquire(Clock& clock, std::string_view owner, int attempts, std::chrono::milliseconds interval) {
    if (m_fd >= 0)
        return true;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    for (int i = 0; i < attempts; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            if (::ftruncate(fd, 0) == 0) {
                std::string text(owner);
                [[maybe_unused]] auto n = ::pwrite(fd, text.data(), text.size(), 0);
            }
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        clock.wait(interval);
    }
    ::close(fd);
    return false;
}

void NameLock::release() {
    if (m_fd < 0)
        return;
    if (::ftruncate(m_fd, 0) == 0) {
        static const char kFree[] = "nil";
        [[maybe_unused]] auto n = ::pwrite(m_fd, kFree, sizeof kFree - 1, 0);
    }
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace ql::platform
