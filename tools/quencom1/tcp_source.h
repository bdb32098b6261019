#pragma once

// TCPIP protocols: a TCP server on the port of word 1 ("Port:22001"). Each connection's data is one packet, ended
// by the peer closing the connection or by the character time-out; the total time-out ends a packet that keeps
// running; a packet of control characters only is not stored. "TCPIP-HL7" and "TCPIP-ASTM" run the serial line's
// link level on each connection instead. Acknowledgement files go to the latest connection while it is open.

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <string>

namespace quencom1 {

class Receiver;

class TcpSource : public QObject {
    Q_OBJECT
public:
    explicit TcpSource(Receiver& receiver);
    void start();

private slots:
    void listen();
    void accept();

private:
    Receiver& m_receiver;
    QTcpServer m_server;
    QTimer m_retry;
    QPointer<QTcpSocket> m_latest;
};

} // namespace quencom1
