#pragma once

// The receiver link of a running program: the event socket in the data directory, the process control and the
// supervision, wired together. The shell calls `tick()` every kSupervisionIntervalMs and `readEvents()` whenever
// `eventFd()` is readable (poll in the headless loop, a socket notifier in the window).

#include "receiver/event_socket.h"
#include "receiver/process_control.h"
#include "receiver/supervisor.h"

#include <memory>
#include <string>

namespace ql::receiver {

class ReceiverService {
public:
    ReceiverService(Settings& settings, UiPort& ui, Clock& clock, RunningState& run);

    // Binds the event socket and starts the supervision (alarm latch cleared, start wait begins). Returns false
    // when the socket cannot be bound (the reason in `error`); the supervision runs all the same, without events.
    bool open(std::string* error = nullptr);

    // Descriptor to watch for incoming events; -1 when the socket is not open.
    int eventFd() const { return m_socket ? m_socket->fd() : -1; }
    // Handles every event queued on the socket.
    void readEvents();
    void tick() { m_supervisor.tick(); }
    // Shutdown: writes the kill job "wm_quit" so the receiver quits, and closes the socket.
    void shutdown();

    Supervisor& supervisor() { return m_supervisor; }
    const std::filesystem::path& eventSocketPath() const { return m_socketPath; }

private:
    std::filesystem::path m_socketPath;
    LinuxProcessControl m_processes;
    Supervisor m_supervisor;
    std::unique_ptr<EventSocket> m_socket;
};

} // namespace ql::receiver
