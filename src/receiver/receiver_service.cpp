#include "receiver/receiver_service.h"

#include "receiver/receiver_contract.h"

namespace ql::receiver {

ReceiverService::ReceiverService(Settings& settings, UiPort& ui, Clock& clock, RunningState& run)
    : m_socketPath(run.paths.dataDir / kEventSocketName), m_processes(run.paths.dataDir),
      m_supervisor(settings, ui, clock, run, m_processes, m_socketPath) {}

bool ReceiverService::open(std::string* error) {
    m_socket = EventSocket::open(m_socketPath, error);
    m_supervisor.start();
    return m_socket != nullptr;
}

void ReceiverService::readEvents() {
    if (!m_socket)
        return;
    for (const auto& event : m_socket->readPending())
        m_supervisor.handleEvent(event.port, event.event);
}

void ReceiverService::shutdown() {
    m_supervisor.writeShutdownJob();
    m_socket.reset();
}

} // namespace ql::receiver
