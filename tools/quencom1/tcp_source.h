#pragma once

// TCPIP protocols: a TCP server on the port of word 1 ("Port:22001"). Each connection's data is one packet, ended
// by the peer closing the connection or by the character time-out; the total time-out ends a packet that keeps
// running; a packet of control characters only is not stored. "TCPIP-HL7" and "TCPIP-ASTM" run the serial line's
// link level on each connection instead.
//
// Limits (receiver.h, Limits): the listening address, the peers allowed, the largest packet (a connection sending
// more is closed and its data dropped), the idle time after which a connection is closed, and the number of
// connections at once. Every refusal and close for a limit is logged on standard error.
//
// While packets cannot be stored the server accepts no connection and the connections read nothing more; the packet
// that could not be stored is held by its connection and stored when storing works again.
//
// An acknowledgement file goes back on the connection its packet came from: the connection of the packet whose
// HL7 message control id the acknowledgement names (MSA-2), else of the last packet stored. When that connection has
// closed, the acknowledgement is dropped and logged, never sent to another peer.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quencom1 {

class Receiver;
class Connection;

class TcpSource : public QObject {
    Q_OBJECT
public:
    explicit TcpSource(Receiver& receiver);
    ~TcpSource() override;
    void start();

    // From the connections: a packet of `from` was stored (its text names the HL7 control id, if any); `from`
    // closed and holds nothing any more.
    void stored(Connection* from, std::string_view packetText);
    void finished(Connection* connection);

private slots:
    void listen();
    void accept();
    void resume();

private:
    bool allowed(const QHostAddress& peer) const;
    int openConnections() const;

    Receiver& m_receiver;
    QTcpServer m_server;
    QTimer m_retry;
    std::vector<std::pair<QHostAddress, int>> m_allowed; // subnets; empty: any peer
    std::vector<Connection*> m_connections;              // children of this object
    QPointer<Connection> m_lastStored;
    std::deque<std::pair<std::string, QPointer<Connection>>> m_byControlId; // the latest packets' control ids
    QPointer<Connection> m_ackTarget;
};

} // namespace quencom1
