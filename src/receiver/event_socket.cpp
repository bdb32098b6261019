#include "receiver/event_socket.h"

#include "base/text.h"

namespace ql::receiver {

EventSocket::EventSocket(std::unique_ptr<platform::DatagramListener> listener) : m_listener(std::move(listener)) {}

std::unique_ptr<EventSocket> EventSocket::open(const std::filesystem::path& path, std::string* error) {
    // The single-instance lock of the data directory guarantees that no other main program listens on it, so a
    // socket file found there is left from an ended run.
    auto listener = platform::DatagramListener::bind(path, error);
    if (!listener)
        return nullptr;
    return std::unique_ptr<EventSocket>(new EventSocket(std::move(listener)));
}

std::vector<EventMessage> EventSocket::readPending() {
    std::vector<EventMessage> events;
    for (const auto& datagram : m_listener->receivePending()) {
        for (const auto& line : text::splitLines(datagram)) {
            if (auto event = parseEventLine(line))
                events.push_back(*event);
        }
    }
    return events;
}

EventSender::EventSender(std::filesystem::path socketPath) : m_sender(std::move(socketPath)) {}

bool EventSender::send(int port, int event) {
    return m_sender.send(formatEventLine(port, event));
}

} // namespace ql::receiver
