#include "tcp_source.h"

#include "base/text.h"
#include "config/port_parameter.h"
#include "receiver.h"
#include "receiver/link_protocol.h"

#include <QTcpSocket>

#include <algorithm>
#include <iostream>
#include <optional>

namespace quencom1 {

namespace {

// One connection: collects the bytes of the packet that is arriving. With "TCPIP-HL7" and "TCPIP-ASTM" the bytes go
// through the link level of the serial line instead (receiver/link_protocol.h): for HL7 every VT..FS frame is a
// packet of its own, ending with the line "<FS>" the HL7 converters look for; for ASTM the connection runs E1381
// (ENQ/ACK/NAK, frame numbers, checksums, ETB/ETX, EOT, time-outs), the answers going back on the connection.
//
// The link protocol word of a TCPIP protocol, or empty for plain TCPIP (one packet per connection).
std::string_view linkProtocolOf(std::string_view protocol) {
    if (ql::text::iequals(protocol, "TCPIP-HL7"))
        return "HL7";
    if (ql::text::iequals(protocol, "TCPIP-ASTM"))
        return "ASTM";
    return {};
}

class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, Receiver& receiver) : QObject(socket), m_socket(socket), m_receiver(receiver) {
        const Timing timing = receiver.timing();
        if (const auto link = linkProtocolOf(receiver.arguments().protocol); !link.empty()) {
            m_link.emplace(ql::receiver::linkConfigFor(link, timing.totalTimeoutMs, timing.charTimeMs));
            m_linkTimer.setSingleShot(true);
            connect(&m_linkTimer, &QTimer::timeout, this, [this] {
                ql::receiver::LinkOutput out;
                m_link->tick(m_receiver.tickMs(), out);
                handle(out);
            });
        }
        m_charTimer.setSingleShot(true);
        m_charTimer.setInterval(timing.charTimeMs);
        m_totalTimer.setSingleShot(true);
        m_totalTimer.setInterval(timing.totalTimeoutMs);
        connect(&m_charTimer, &QTimer::timeout, this, [this] { finish(); });
        connect(&m_totalTimer, &QTimer::timeout, this, [this] {
            m_receiver.post(ql::receiver::EventTimeout);
            finish();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            read();
            finish();
            m_socket->deleteLater();
        });
    }

private:
    void read() {
        const QByteArray bytes = m_socket->readAll();
        if (bytes.isEmpty())
            return;
        if (m_link) {
            ql::receiver::LinkOutput out;
            m_link->receive(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                            m_receiver.tickMs(), out);
            handle(out);
            return;
        }
        if (m_data.empty()) {
            m_receiver.post(ql::receiver::EventReceiving);
            m_totalTimer.start();
        }
        m_data.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        m_charTimer.start();
    }

    void handle(ql::receiver::LinkOutput& out) {
        if (!out.reply.empty() && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(out.reply.data(), static_cast<qint64>(out.reply.size()));
        m_receiver.deliver(out);
        if (const auto due = m_link->deadline())
            m_linkTimer.start(static_cast<int>(std::clamp<std::int64_t>(*due - m_receiver.tickMs(), 0, 86400000)));
        else
            m_linkTimer.stop();
    }

    void finish() {
        if (m_link) {
            ql::receiver::LinkOutput out;
            m_link->flush(out);
            handle(out);
            return;
        }
        m_charTimer.stop();
        m_totalTimer.stop();
        std::string packet;
        packet.swap(m_data);
        // A bare ENQ or EOT (a sender probing, or speaking ASTM to a plain port) is no packet.
        if (ql::receiver::onlyControlCharacters(packet)) {
            if (!packet.empty())
                std::cerr << "quencom1: " << packet.size() << " control character(s) without data ignored\n";
            return;
        }
        m_receiver.submit(packet);
    }

    QTcpSocket* m_socket;
    Receiver& m_receiver;
    std::string m_data;
    QTimer m_charTimer;
    QTimer m_totalTimer;
    std::optional<ql::receiver::LinkProtocol> m_link;
    QTimer m_linkTimer;
};

} // namespace

TcpSource::TcpSource(Receiver& receiver) : m_receiver(receiver) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(2000);
    connect(&m_retry, &QTimer::timeout, this, &TcpSource::listen);
    connect(&m_server, &QTcpServer::newConnection, this, &TcpSource::accept);
}

void TcpSource::start() {
    m_receiver.setAckLink([this] { return m_latest && m_latest->state() == QAbstractSocket::ConnectedState; },
                          [this](std::string_view bytes) {
                              const auto size = static_cast<qint64>(bytes.size());
                              return m_latest && m_latest->write(bytes.data(), size) == size;
                          });
    listen();
}

void TcpSource::listen() {
    const auto port = ql::config::tcpPort(m_receiver.arguments().word1);
    if (port && m_server.listen(QHostAddress::Any, static_cast<quint16>(*port))) {
        std::cerr << "quencom1: listening on TCP port " << *port << '\n';
        m_receiver.post(ql::receiver::EventReady);
        return;
    }
    std::cerr << "quencom1: cannot listen on " << m_receiver.arguments().word1 << ": "
              << m_server.errorString().toStdString() << '\n';
    m_receiver.post(ql::receiver::EventInitError);
    m_retry.start();
}

void TcpSource::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_receiver.post(ql::receiver::EventPacket);
        new Connection(socket, m_receiver);
        m_latest = socket;
    }
    m_receiver.deliverAck();
}

} // namespace quencom1
