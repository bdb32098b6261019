#pragma once

// Serial exchange protocols: the line of COM n (the device of [settings] device1 when set, else /dev/ttyS<n-1>)
// with the baud rate, parity, data bits, stop bits and handshake of word 1. The bytes go through the link level of
// the exchange protocol (receiver/link_protocol.h); its answers are written back, its packets handed to the
// receiver, its events posted. A line that cannot be opened (or that vanishes) is reported with the init error
// event and opened again every 2 s. Acknowledgement files are sent while no message is under way.
//
// Packets are stored before the analyser is answered (receiver/link_protocol.h, LinkStorage). A packet that could
// not be stored and could not be refused on the line is held here, and reading stops until it is stored: the bytes
// wait in the serial driver, whose flow control holds the analyser back. ASTM keeps reading, to refuse ENQs.

#include "receiver/link_protocol.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <deque>
#include <string>
#include <string_view>

namespace quencom1 {

class Receiver;

class SerialSource : public QObject {
    Q_OBJECT
public:
    explicit SerialSource(Receiver& receiver);
    // At the receiver's end: what the link holds that counts as received is handed over.
    ~SerialSource() override;
    void start();

private slots:
    void open();
    void read();
    void tick();
    void portError(QSerialPort::SerialPortError error);

private:
    void tryOpen();
    bool configure(const ql::receiver::SerialLine& line);
    void handle(ql::receiver::LinkOutput& out);
    void schedule();
    bool write(std::string_view bytes);
    void fail(const std::string& why, int event);
    std::int64_t nowMs() const;
    ql::receiver::LinkProtocol newLink();
    void storeHeld();
    bool reading() const;

    Receiver& m_receiver;
    std::string m_device;
    QSerialPort m_port;
    ql::receiver::LinkProtocol m_link;
    std::deque<ql::receiver::LinkPacket> m_held; // not stored yet, answer still due
    QTimer m_retry;
    QTimer m_deadline;
    bool m_wasBusy = false;
    bool m_opening = false;
};

} // namespace quencom1
