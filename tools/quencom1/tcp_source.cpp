/*
 * Serves TCPIP protocols by accepting connections and giving each one a Connection. A Connection
 * either collects one plain packet, ended by the character time, the total time or the peer
 * closing, or runs the HL7 or ASTM link level over its bytes. TcpSource refuses peers outside the
 * allowed subnets or beyond the connection limit, and listens again every 2 s after a failure. On
 * storageFailed it pauses accepting; on storageReady it resumes accepting and resumes every
 * connection. Each stored packet is reported through stored, which remembers the last connection
 * and the control ids of recent packets, so the acknowledgement route can send an acknowledgement
 * back to the connection its packet came from. A connection the peer closed stays listed until its
 * held packets are stored; finished then removes it.
 */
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

// Bytes Qt reads ahead of us per connection; beyond that they wait in the kernel, and the peer is held back.
constexpr qint64 kReadBuffer = 64 * 1024;
// Control ids remembered for routing acknowledgements.
constexpr std::size_t kControlIds = 64;

// The link protocol word of a TCPIP protocol, or empty for plain TCPIP (one packet per connection). With
// "TCPIP-HL7" and "TCPIP-ASTM" the bytes go through the link level of the serial line (receiver/link_protocol.h):
// for HL7 every VT..FS frame is a packet of its own, ending with the line "<FS>" the HL7 converters look for; for
// ASTM the connection runs E1381 (ENQ/ACK/NAK, frame numbers, checksums, ETB/ETX, EOT, time-outs), the answers going
// back on the connection.
std::string_view linkProtocolOf(std::string_view protocol) {
    // The comparison ignores case. Any other protocol string, such as plain "TCPIP", gives an
    // empty result and selects the plain path.
    if (ql::text::iequals(protocol, "TCPIP-HL7"))
        return "HL7";
    if (ql::text::iequals(protocol, "TCPIP-ASTM"))
        return "ASTM";
    return {};
}

std::string describe(const QTcpSocket& socket) {
    return socket.peerAddress().toString().toStdString() + ":" + std::to_string(socket.peerPort());
}

// Field `n` ("|"-separated, the segment name being field 0) of the first line that begins with `segment`.
std::string segmentField(std::string_view text, std::string_view segment, std::size_t n) {
    // Lines end at CR or LF. Skipping one character after the end means a CRLF pair produces an
    // empty line in between, which matches no segment.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Everything up to a VT is cut off, so the first line of a VT-framed message still starts
        // with its segment name.
        if (const auto vt = line.find('\x0b'); vt != std::string_view::npos)
            line.remove_prefix(vt + 1);
        // The name must be followed by '|', so a longer segment name that merely begins with the
        // same letters does not match.
        if (line.substr(0, segment.size()) == segment && line.size() > segment.size() && line[segment.size()] == '|') {
            std::size_t field = 0;
            std::size_t start = 0;
            for (std::size_t i = 0; i <= line.size(); ++i) {
                // Fields end at '|', at FS or at the end of the line; FS also ends the search. For
                // example, "MSA|AA|123" with n = 2 gives "123", and with n = 5 gives an empty
                // string.
                if (i == line.size() || line[i] == '|' || line[i] == '\x1c') {
                    if (field == n)
                        return ql::text::trim(line.substr(start, i - start));
                    if (i == line.size() || line[i] == '\x1c')
                        break;
                    ++field;
                    start = i + 1;
                }
            }
            // Only the first matching line is used: if it has too few fields, the result is empty
            // even when a later line would match.
            return {};
        }
        at = end + 1;
    }
    return {};
}

} // namespace

// One connection: collects the bytes of the packet that is arriving, or runs the link level over them.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, Receiver& receiver, TcpSource& source)
        : QObject(&source), m_socket(socket), m_receiver(receiver), m_source(source), m_peer(describe(*socket)) {
        // The socket becomes a child of the connection and is deleted with it, while the
        // connection itself is a child of the source.
        socket->setParent(this);
        socket->setReadBufferSize(kReadBuffer);
        const Timing timing = receiver.timing();
        if (const auto link = linkProtocolOf(receiver.arguments().protocol); !link.empty()) {
            // Link packets are stored at once through storeNow, which also reports them to the
            // source for acknowledgement routing. Packets the link cannot store come back in its
            // output and are held.
            m_link.emplace(receiver.linkConfig(link),
                           ql::receiver::LinkStorage{[this](const ql::receiver::LinkPacket& p) { return storeNow(p); },
                                                     [this] { return m_receiver.ready(); }});
            m_linkTimer.setSingleShot(true);
            connect(&m_linkTimer, &QTimer::timeout, this, [this] {
                ql::receiver::LinkOutput out;
                m_link->tick(m_receiver.tickMs(), out);
                handle(out);
            });
        }
        // These two timers serve only the plain path: read restarts the character timer on each
        // chunk and starts the total timer on the first chunk of a packet. Both end the packet
        // through finish, and the total time also posts a time-out event.
        m_charTimer.setSingleShot(true);
        m_charTimer.setInterval(timing.charTimeMs);
        m_totalTimer.setSingleShot(true);
        m_totalTimer.setInterval(timing.totalTimeoutMs);
        connect(&m_charTimer, &QTimer::timeout, this, [this] { finish(); });
        connect(&m_totalTimer, &QTimer::timeout, this, [this] {
            m_receiver.post(ql::receiver::EventTimeout);
            finish();
        });
        // An idle time of 0 turns this timer off. Otherwise it restarts on every chunk read and on
        // resume, and when it expires the socket is aborted.
        if (const int idle = receiver.limits().idleSeconds; idle > 0) {
            m_idleTimer.setSingleShot(true);
            m_idleTimer.setInterval(idle * 1000);
            connect(&m_idleTimer, &QTimer::timeout, this, [this, idle] {
                std::cerr << "quencom1: connection from " << m_peer << " idle for " << idle << " s, closed\n";
                m_socket->abort();
            });
            m_idleTimer.start();
        }
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { closed(); });
    }

    ~Connection() override {
        // At the receiver's end: what counts as received is stored now.
        if (!m_done) {
            if (m_link) {
                ql::receiver::LinkOutput out;
                m_link->flush(out);
                m_receiver.report(out);
                for (auto& packet : out.packets)
                    m_held.push_back(std::move(packet));
            } else {
                finish();
            }
        }
        std::size_t lost = 0;
        for (const auto& packet : m_held)
            lost += m_receiver.store(packet.text, packet.raw) ? 0 : 1;
        if (lost > 0)
            std::cerr << "quencom1: " << lost << " packet(s) from " << m_peer
                      << " received but never acknowledged could not be stored\n";
    }

    // This returns false once the peer has closed, whatever the socket state says.
    bool open() const { return !m_done && m_socket->state() == QAbstractSocket::ConnectedState; }
    bool linkBusy() const { return m_link && m_link->busy(); }
    bool write(std::string_view bytes) {
        const auto size = static_cast<qint64>(bytes.size());
        return open() && m_socket->write(bytes.data(), size) == size;
    }

    // Storing works again: the held packets first, then what waited in the buffers.
    void resume() {
        // Storing stops at the first failure, which keeps the order. Each stored packet is
        // reported to the source, and its answer goes out only after it is on disk.
        while (!m_held.empty()) {
            const auto& packet = m_held.front();
            if (!m_receiver.store(packet.text, packet.raw))
                return;
            m_source.stored(this, packet.text);
            if (!packet.answer.empty())
                write(packet.answer);
            m_held.pop_front();
        }
        // Once a closed connection has stored everything it held, it asks the source to remove it,
        // and this call must return because the connection is removed right after.
        if (m_done) {
            m_source.finished(this);
            return;
        }
        if (m_idleTimer.interval() > 0)
            m_idleTimer.start();
        read();
    }

private:
    bool reading() const {
        const bool astm = m_link && m_link->config().kind == ql::receiver::LinkKind::Astm;
        // Apart from ASTM, reading stops while packets are held or the receiver is not ready. The
        // bytes then wait in the kernel, which holds the peer back.
        return astm || (m_held.empty() && m_receiver.ready());
    }

    bool storeNow(const ql::receiver::LinkPacket& packet) {
        if (!m_receiver.store(packet.text, packet.raw))
            return false;
        m_source.stored(this, packet.text);
        return true;
    }

    void read() {
        if (m_done || !reading())
            return;
        // readAll returns at most the 64 KiB read buffer. When more is available, another read is
        // queued on the event loop instead of relying on a new readyRead.
        const QByteArray bytes = m_socket->readAll();
        if (bytes.isEmpty())
            return;
        if (m_idleTimer.interval() > 0)
            m_idleTimer.start();
        const std::string_view chunk(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (m_link) {
            ql::receiver::LinkOutput out;
            m_link->receive(chunk, m_receiver.tickMs(), out);
            handle(out);
            if (m_socket->bytesAvailable() > 0)
                QTimer::singleShot(0, this, [this] { read(); });
            return;
        }
        // The limit is checked before appending. For example, with a 16 MiB limit, 16 MiB minus 10
        // bytes already collected plus a 64 KiB chunk is refused: everything collected is
        // discarded and the connection is aborted.
        if (m_data.size() + chunk.size() > m_receiver.limits().maxPacket) {
            std::cerr << "quencom1: packet from " << m_peer << " larger than " << m_receiver.limits().maxPacket
                      << " bytes refused, connection closed\n";
            m_receiver.post(ql::receiver::EventError);
            m_data.clear();
            m_data.shrink_to_fit();
            m_charTimer.stop();
            m_totalTimer.stop();
            m_socket->abort();
            return;
        }
        // The first chunk of a packet reports that receiving has begun and starts the total time,
        // measured from that first byte.
        if (m_data.empty()) {
            m_receiver.post(ql::receiver::EventReceiving);
            m_totalTimer.start();
        }
        m_data.append(chunk);
        m_charTimer.start();
        if (m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { read(); });
    }

    void handle(ql::receiver::LinkOutput& out) {
        // The reply is written before anything else, and the result of the write is not checked.
        if (!out.reply.empty() && open())
            m_socket->write(out.reply.data(), static_cast<qint64>(out.reply.size()));
        m_receiver.report(out);
        for (auto& packet : out.packets)
            m_held.push_back(std::move(packet));
        // The delay to the link's deadline is clamped to between 0 and 24 h, so a deadline already
        // past fires on the next event-loop turn.
        if (const auto due = m_link->deadline())
            m_linkTimer.start(static_cast<int>(std::clamp<std::int64_t>(*due - m_receiver.tickMs(), 0, 86400000)));
        else
            m_linkTimer.stop();
        if (!m_link->busy())
            m_receiver.deliverAck();
    }

    // Plain TCPIP: the packet ends (character time, total time, the peer's close).
    void finish() {
        if (m_link) {
            ql::receiver::LinkOutput out;
            m_link->flush(out);
            handle(out);
            return;
        }
        // Swapping moves the collected bytes out and leaves m_data empty, ready for the next
        // packet on the same connection.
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
        // If storing fails, the whole packet is held as both text and raw, with no answer due.
        if (m_receiver.store(packet))
            m_source.stored(this, packet);
        else
            m_held.push_back(ql::receiver::LinkPacket{packet, packet, {}});
    }

    void closed() {
        if (m_done)
            return;
        // Bytes still buffered are read first, so the packet ends complete. This read does nothing
        // while packets are held or storing fails.
        read();
        finish();
        m_done = true;
        m_idleTimer.stop();
        m_linkTimer.stop();
        // With packets still held, removal waits for resume to store them.
        if (m_held.empty())
            m_source.finished(this);
    }

    QTcpSocket* m_socket;
    Receiver& m_receiver;
    TcpSource& m_source;
    std::string m_peer;
    std::string m_data;
    std::deque<ql::receiver::LinkPacket> m_held; // not stored yet, answer still due
    QTimer m_charTimer;
    QTimer m_totalTimer;
    QTimer m_idleTimer;
    std::optional<ql::receiver::LinkProtocol> m_link;
    QTimer m_linkTimer;
    bool m_done = false; // the peer has closed
};

TcpSource::TcpSource(Receiver& receiver) : m_receiver(receiver) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(2000);
    connect(&m_retry, &QTimer::timeout, this, &TcpSource::listen);
    connect(&m_server, &QTcpServer::newConnection, this, &TcpSource::accept);
    connect(&m_receiver, &Receiver::storageReady, this, &TcpSource::resume);
    connect(&m_receiver, &Receiver::storageFailed, this, [this] { m_server.pauseAccepting(); });
    for (const auto& entry : m_receiver.limits().allowed) {
        auto subnet = QHostAddress::parseSubnet(QString::fromStdString(entry));
        // For example, a malformed entry gives a null address and is skipped.
        if (subnet.first.isNull()) {
            // A bad entry allows nobody rather than everybody.
            std::cerr << "quencom1: allowed peer \"" << entry << "\" not understood, ignored\n";
            continue;
        }
        m_allowed.push_back(subnet);
    }
    // An all-ones /32 subnet keeps m_allowed non-empty, so allowed() does not fall back to letting
    // everyone in.
    if (m_allowed.empty() && !m_receiver.limits().allowed.empty())
        m_allowed.emplace_back(QHostAddress(QStringLiteral("255.255.255.255")), 32); // nobody at all
}

TcpSource::~TcpSource() {
    // Closing the server first stops new connections. The connections are then deleted directly,
    // not with deleteLater, so their destructors run and store what they hold while m_receiver
    // exists.
    m_server.close();
    // The connections store what they hold while the receiver still exists.
    for (Connection* c : m_connections)
        delete c;
}

void TcpSource::start() {
    m_receiver.setAckLink(
        [this](std::string_view ack) {
            // The connection of the packet the acknowledgement answers, else of the last packet stored.
            QPointer<Connection> target = m_lastStored;
            // Field 2 of MSA, as segmentField counts fields, is compared with field 9 of MSH
            // recorded in stored.
            const std::string id = segmentField(ack, "MSA", 2);
            if (!id.empty()) {
                // The search runs from newest to oldest, so a repeated control id is routed to the
                // most recent connection that used it.
                for (auto it = m_byControlId.rbegin(); it != m_byControlId.rend(); ++it)
                    if (it->first == id) {
                        target = it->second;
                        break;
                    }
            }
            // The send closure writes to whichever connection the last route call picked. A
            // QPointer becomes null once its connection is deleted, which leads to Drop.
            m_ackTarget = target;
            if (!target || !target->open())
                return Receiver::AckRoute::Drop;
            return target->linkBusy() ? Receiver::AckRoute::Wait : Receiver::AckRoute::Send;
        },
        [this](std::string_view bytes) { return m_ackTarget && m_ackTarget->write(bytes); });
    listen();
}

void TcpSource::listen() {
    // An unusable port in word 1 leaves port empty, so listen is not tried and the failure path
    // runs.
    const auto port = ql::config::tcpPort(m_receiver.arguments().word1);
    const std::string& address = m_receiver.limits().listen;
    const QHostAddress host =
        address.empty() ? QHostAddress(QHostAddress::Any) : QHostAddress(QString::fromStdString(address));
    // An address that cannot be parsed is reported once and is not retried.
    if (host.isNull()) {
        std::cerr << "quencom1: listening address \"" << address << "\" not understood\n";
        m_receiver.post(ql::receiver::EventInitError);
        return;
    }
    if (port && m_server.listen(host, static_cast<quint16>(*port))) {
        std::cerr << "quencom1: listening on TCP port " << *port << " ("
                  << (address.empty() ? std::string("every interface") : address) << ")\n";
        m_receiver.post(ql::receiver::EventReady);
        return;
    }
    std::cerr << "quencom1: cannot listen on " << m_receiver.arguments().word1 << ": "
              << m_server.errorString().toStdString() << '\n';
    m_receiver.post(ql::receiver::EventInitError);
    m_retry.start();
}

bool TcpSource::allowed(const QHostAddress& peer) const {
    if (m_allowed.empty())
        return true;
    // A peer of an IPv4 address reaches a dual-stack server as an IPv4-mapped IPv6 address.
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    const QHostAddress plain = isV4 ? QHostAddress(v4) : peer;
    return std::any_of(m_allowed.begin(), m_allowed.end(),
                       [&](const auto& subnet) { return plain.isInSubnet(subnet.first, subnet.second); });
}

int TcpSource::openConnections() const {
    // Connections whose peer has closed but which still hold packets do not count toward the
    // limit.
    return static_cast<int>(
        std::count_if(m_connections.begin(), m_connections.end(), [](const Connection* c) { return c->open(); }));
}

void TcpSource::accept() {
    // All pending connections are handled in one go. Refused sockets are aborted and deleted
    // later.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const std::string peer = describe(*socket);
        if (!allowed(socket->peerAddress())) {
            std::cerr << "quencom1: connection from " << peer << " refused: not an allowed peer\n";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (openConnections() >= m_receiver.limits().maxConnections) {
            std::cerr << "quencom1: connection from " << peer << " refused: " << m_receiver.limits().maxConnections
                      << " connections open already\n";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_receiver.post(ql::receiver::EventPacket);
        m_connections.push_back(new Connection(socket, m_receiver, *this));
    }
}

// Only non-empty control ids are kept, up to the 64 newest. The 65th entry pushes out the oldest,
// and the last connection that stored anything is always remembered as the fallback.
void TcpSource::stored(Connection* from, std::string_view packetText) {
    m_lastStored = from;
    if (std::string id = segmentField(packetText, "MSH", 9); !id.empty()) {
        m_byControlId.emplace_back(std::move(id), QPointer<Connection>(from));
        if (m_byControlId.size() > kControlIds)
            m_byControlId.pop_front();
    }
}

void TcpSource::finished(Connection* connection) {
    std::erase(m_connections, connection);
    // deleteLater is used because this is called from inside the connection's own resume or
    // closed, which are still running.
    connection->deleteLater();
}

void TcpSource::resume() {
    m_server.resumeAccepting();
    // The list is copied because resume can call finished, which erases from m_connections during
    // the loop.
    const std::vector<Connection*> connections = m_connections;
    for (Connection* c : connections)
        c->resume();
    // Acknowledgements that waited while storing failed can be routed again now.
    m_receiver.deliverAck();
}

} // namespace quencom1
