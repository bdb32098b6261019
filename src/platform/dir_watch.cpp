/*
 * Opens a non-blocking inotify descriptor on one directory and empties its event queue when asked.
 * If either the init or the watch fails, the constructor leaves the descriptor at -1, and
 * takeAppeared then returns false at once.
 */
#include "platform/dir_watch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace ql::platform {

DirWatch::DirWatch(const std::filesystem::path& dir) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    if (::inotify_add_watch(m_fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

DirWatch::~DirWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DirWatch::takeAppeared(const std::function<bool(std::string_view)>& wanted) {
    if (m_fd < 0)
        return false;
    bool found = false;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0, or an error other than EINTR, ends the drain. Because the descriptor is
        // non-blocking, an empty queue shows up here as EAGAIN.
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            struct inotify_event event {};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(struct inotify_event);
            // Once found is set, wanted is no longer called, but reading goes on, so every queued
            // event is consumed and the descriptor stops being readable.
            if (event.mask & IN_Q_OVERFLOW)
                found = true;
            else if (event.len > 0 && !found && wanted(std::string_view(name, ::strnlen(name, event.len))))
                found = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event.len);
        }
    }
    return found;
}

} // namespace ql::platform
