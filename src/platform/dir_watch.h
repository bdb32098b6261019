#pragma once

// Notification of files that appear in one directory (Linux inotify): a file written and closed there, or moved or
// renamed into it. The descriptor is read without blocking, so a poll loop or a socket notifier can watch it beside
// its other sources. Files that appear in subdirectories are not reported.

#include <filesystem>
#include <functional>
#include <string_view>

namespace ql::platform {

class DirWatch {
public:
    // Watches `dir`; valid() is false when the directory cannot be watched (missing, no inotify, too many watches),
    // and the caller then relies on its timer alone.
    explicit DirWatch(const std::filesystem::path& dir);
    ~DirWatch();
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;

    bool valid() const { return m_fd >= 0; }
    // Descriptor that becomes readable when a notification waits; -1 when not valid.
    int fd() const { return m_fd; }

    // Reads every waiting notification without blocking; true when one names a file that `wanted` accepts. A
    // notification queue that overflowed counts as wanted: files may have appeared that were not reported.
    bool takeAppeared(const std::function<bool(std::string_view)>& wanted);

private:
    int m_fd = -1;
};

} // namespace ql::platform
