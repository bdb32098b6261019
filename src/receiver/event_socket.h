#pragma once

// The local datagram socket on which the port receiver reports its events to the main program, one line
// "port event" per datagram. The main program binds it in the data directory and reads it without blocking from a
// plain descriptor: the headless loop polls the descriptor, the window watches it with a socket notifier. The
// receiver sends fire and forget: when nobody listens, the event is dropped.

#include "platform/local_socket.h"
#include "receiver/receiver_contract.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ql::receiver {

class EventSocket {
public:
    // Binds the socket at `path`, replacing a stale socket file left by an ended run. Only the owner may send to it.
    // nullptr on failure, with the reason in `error`.
    static std::unique_ptr<EventSocket> open(const std::filesystem::path& path, std::string* error = nullptr);
    EventSocket(const EventSocket&) = delete;
    EventSocket& operator=(const EventSocket&) = delete;

    int fd() const { return m_listener->fd(); }
    const std::filesystem::path& path() const { return m_listener->path(); }

    // Every event queued so far; malformed lines are skipped. Never blocks.
    std::vector<EventMessage> readPending();

private:
    explicit EventSocket(std::unique_ptr<platform::DatagramListener> listener);
    std::unique_ptr<platform::DatagramListener> m_listener;
};

class EventSender {
public:
    explicit EventSender(std::filesystem::path socketPath);

    // Sends one event; false when it could not be delivered (nobody listening, queue full).
    bool send(int port, int event);

private:
    platform::DatagramSender m_sender;
};

} // namespace ql::receiver
