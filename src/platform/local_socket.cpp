#include "platform/local_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ql::platform {

namespace {

// A socket address for `path`. A path longer than the address field allows (deep data directories) is reached
// through an open descriptor of its directory: "/proc/self/fd/<n>/<name>".
bool makeAddress(const std::filesystem::path& path, int& dirFd, sockaddr_un& addr, socklen_t& len) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string target = path.string();
    if (target.size() >= sizeof addr.sun_path) {
        if (dirFd < 0)
            dirFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return false;
        target = "/proc/self/fd/" + std::to_string(dirFd) + "/" + path.filename().string();
        if (target.size() >= sizeof addr.sun_path)
            return false;
    }
    std::memcpy(addr.sun_path, target.data(), target.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + target.size() + 1);
    return true;
}

void removeSocketFile(const std::filesystem::path& path, int dirFd) {
    if (dirFd >= 0)
        ::unlinkat(dirFd, path.filename().c_str(), 0);
    else
        ::unlink(path.c_str());
}

} // namespace

DatagramListener::DatagramListener(int fd, int dirFd, std::filesystem::path path)
    : m_fd(fd), m_dirFd(dirFd), m_path(std::move(path)) {}

std::unique_ptr<DatagramListener> DatagramListener::bind(const std::filesystem::path& path, std::string* error) {
    auto fail = [&](const char* what) -> std::unique_ptr<DatagramListener> {
        if (error)
            *error = std::string(what) + " " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    };
    int dirFd = -1;
    sockaddr_un addr;
    socklen_t len = 0;
    if (!makeAddress(path, dirFd, addr, len))
        return fail("cannot address");
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (dirFd >= 0)
            ::close(dirFd);
        return fail("cannot create socket");
    }
    // A socket file of an ended run would make the bind fail. Only a socket is removed, never another file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        removeSocketFile(path, dirFd);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        auto result = fail("cannot bind");
        ::close(fd);
        if (dirFd >= 0)
            ::close(dirFd);
        return result;
    }
    if (dirFd >= 0)
        ::fchmodat(dirFd, path.filename().c_str(), 0600, 0);
    else
        ::chmod(path.c_str(), 0600);
    return std::unique_ptr<DatagramListener>(new DatagramListener(fd, dirFd, path));
}

DatagramListener::~DatagramListener() {
    ::close(m_fd);
    removeSocketFile(m_path, m_dirFd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

std::vector<std::string> DatagramListener::receivePending() {
    std::vector<std::string> datagrams;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        datagrams.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return datagrams;
}

DatagramSender::DatagramSender(std::filesystem::path target) : m_path(std::move(target)) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

DatagramSender::~DatagramSender() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

bool DatagramSender::send(std::string_view bytes) {
    if (m_fd < 0 || m_path.empty())
        return false;
    sockaddr_un addr;
    socklen_t len = 0;
    if (!makeAddress(m_path, m_dirFd, addr, len))
        return false;
    for (;;) {
        const ssize_t n =
            ::sendto(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), len);
        if (n >= 0)
            return static_cast<std::size_t>(n) == bytes.size();
        if (errno != EINTR)
            return false;
    }
}

} // namespace ql::platform
