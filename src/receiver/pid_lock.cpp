#include "receiver/pid_lock.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace ql::receiver {

PidLock::~PidLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PidLock::acquire(const std::filesystem::path& pidFile) {
    if (m_fd >= 0)
        return true;
    const int fd = ::open(pidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct flock lock = wholeFileWriteLock();
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] auto n = ::pwrite(fd, text.data(), text.size(), 0);
    }
    return true;
}

} // namespace ql::receiver
