#include "platform/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace ql::platform {

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Result InstanceLock::acquire(const std::filesystem::path& dataDir) {
    if (m_fd >= 0)
        return Result::Acquired;
    auto path = dataDir / kInstanceLockFile;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::Failed;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::HeldByOther : Result::Failed;
    }
    // The pid is for people looking at the directory; the lock itself is what counts.
    if (::ftruncate(fd, 0) == 0) {
        std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] auto n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    m_fd = fd;
    return Result::Acquired;
}

void InstanceLock::release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace ql::platform
