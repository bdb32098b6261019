#pragma once

// Local datagram sockets bound to a path in the file system: one side binds and reads without blocking from a plain
// descriptor (for a poll loop or a socket notifier), the other sends fire and forget. A path longer than the socket
// address allows (deep directories) is reached through an open descriptor of its directory.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ql::platform {

class DatagramListener {
public:
    // Binds a socket at `path`, replacing a stale socket file there (never another kind of file). Only the owner
    // may send to it. nullptr on failure, with the reason in `error`.
    static std::unique_ptr<DatagramListener> bind(const std::filesystem::path& path, std::string* error = nullptr);
    // Closes the socket and removes its file.
    ~DatagramListener();
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    int fd() const { return m_fd; }
    const std::filesystem::path& path() const { return m_path; }

    // Every datagram queued so far (each cut at 512 bytes), in arrival order. Never blocks.
    std::vector<std::string> receivePending();

private:
    DatagramListener(int fd, int dirFd, std::filesystem::path path);
    int m_fd = -1;
    int m_dirFd = -1;
    std::filesystem::path m_path;
};

class DatagramSender {
public:
    explicit DatagramSender(std::filesystem::path target);
    ~DatagramSender();
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;

    // Sends one datagram without blocking; false when it was not delivered whole (nobody listening, queue full).
    bool send(std::string_view bytes);

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    int m_dirFd = -1;
};

} // namespace ql::platform
