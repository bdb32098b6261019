#include "gui/raise_channel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace ql::gui {

namespace {

// The one request; anything else on the socket is ignored.
constexpr char kRequest[] = "raise\n";
constexpr qint64 kRequestSize = sizeof kRequest - 1;

QString socketName(const std::filesystem::path& dataDir) {
    return QString::fromStdString(raiseSocketPath(dataDir).string());
}

} // namespace

std::filesystem::path raiseSocketPath(const std::filesystem::path& dataDir) {
    return dataDir / "quenlark.raise";
}

RaiseListener::RaiseListener(std::function<void()> raise, QObject* parent)
    : QObject(parent), m_raise(std::move(raise)) {}

RaiseListener::~RaiseListener() = default;

bool RaiseListener::listen(const std::filesystem::path& dataDir) {
    delete m_server;
    m_server = new QLocalServer(this);
    // Only the owner's own user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = socketName(dataDir);
    // This process holds the instance lock: a socket file left by an ended run is stale.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &RaiseListener::accept);
    return true;
}

void RaiseListener::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < kRequestSize)
                return;
            const QByteArray request = socket->read(kRequestSize);
            socket->disconnectFromServer();
            if (request == QByteArray(kRequest, kRequestSize) && m_raise)
                m_raise();
        });
    }
}

bool askRunningInstanceToRaise(const std::filesystem::path& dataDir, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketName(dataDir));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRequest, kRequestSize);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

} // namespace ql::gui
