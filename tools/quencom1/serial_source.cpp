/*
 * Drives one serial line for the receiver. It opens the device named by the settings, configures
 * it from word 1, feeds every byte read into the link level and then acts on the link's output: it
 * writes the reply, passes log lines and events to the receiver, and queues the packets the link
 * hands back in m_held. storeHeld runs on each storageReady signal and empties that queue in
 * order, sending each answer only after its packet is on disk. A failed open or a lost device
 * resets the link and tries to open again after 2 s. A single-shot deadline timer calls tick, so
 * the link's time-outs fire even when no bytes arrive.
 */
#include "serial_source.h"

#include "base/serial_ports.h"
#include "base/settings.h"
#include "receiver.h"
#include "receiver/receiver_contract.h"

#include <iostream>

namespace quencom1 {

using namespace ql;

namespace {

// Bytes Qt takes from the driver ahead of us; beyond that they stay in the driver (flow control) while we hold a
// packet.
constexpr qint64 kReadBuffer = 4096;

} // namespace

// Each packet is stored at once through the receiver, and the link asks the receiver whether it is
// ready. fail builds a fresh link too, so a message that was half received before the line dropped
// is discarded.
receiver::LinkProtocol SerialSource::newLink() {
    return receiver::LinkProtocol(
        m_receiver.linkConfig(m_receiver.arguments().protocol),
        receiver::LinkStorage{[this](const receiver::LinkPacket& p) { return m_receiver.store(p.text, p.raw); },
                              [this] { return m_receiver.ready(); }});
}

// m_link is built by newLink, which uses m_receiver, so m_receiver must be declared before m_link,
// and it is.
SerialSource::SerialSource(Receiver& receiver) : m_receiver(receiver), m_link(newLink()) {
    m_port.setReadBufferSize(kReadBuffer);
    connect(&m_receiver, &Receiver::storageReady, this, &SerialSource::storeHeld);
    m_retry.setSingleShot(true);
    m_retry.setInterval(2000);
    connect(&m_retry, &QTimer::timeout, this, &SerialSource::open);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &SerialSource::tick);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialSource::read);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialSource::portError);
}

SerialSource::~SerialSource() {
    // At the receiver's end: what the link holds that counts as received is stored now.
    receiver::LinkOutput out;
    m_link.flush(out);
    m_receiver.report(out);
    for (auto& packet : out.packets)
        m_held.push_back(std::move(packet));
    // This is the last chance to store these packets: any store that fails now is only counted and
    // reported, because nothing remains to retry it.
    std::size_t lost = 0;
    for (const auto& packet : m_held)
        lost += m_receiver.store(packet.text, packet.raw) ? 0 : 1;
    if (lost > 0)
        std::cerr << "quencom1: " << lost << " packet(s) received but never acknowledged could not be stored\n";
}

bool SerialSource::reading() const {
    // While packets are held, reading stops and the bytes pile up in the driver, where flow
    // control holds the analyser back. ASTM keeps reading so its link can keep refusing new ENQs.
    return m_held.empty() || m_link.config().kind == receiver::LinkKind::Astm;
}

void SerialSource::storeHeld() {
    while (!m_held.empty()) {
        const auto& packet = m_held.front();
        // Storing stops at the first packet that still fails, which keeps the packets in order.
        // The rest wait for the next storageReady.
        if (!m_receiver.store(packet.text, packet.raw))
            return;
        if (!packet.answer.empty() && !write(packet.answer))
            std::cerr << "quencom1: cannot send the answer to " << m_device << '\n';
        m_held.pop_front();
    }
    // read is called directly because bytes that stayed buffered while reading was paused may not
    // raise readyRead again.
    if (m_port.isOpen())
        read(); // what waited in the buffers meanwhile
}

void SerialSource::start() {
    Settings settings(m_receiver.dataDir() / "Quenlark.ini", m_receiver.dataDir());
    m_device = ports::serialDevicePath(m_receiver.port(), settings.text(Key::Device1));
    // One line, one analyser: every acknowledgement goes to it, once no message is under way.
    m_receiver.setAckLink(
        [this](std::string_view) {
            // The acknowledgement's bytes are ignored. It waits while the port is closed or while
            // the link is in the middle of a message.
            return m_port.isOpen() && !m_link.busy() ? Receiver::AckRoute::Send : Receiver::AckRoute::Wait;
        },
        [this](std::string_view bytes) { return write(bytes); });
    open();
}

std::int64_t SerialSource::nowMs() const {
    return m_receiver.tickMs();
}

void SerialSource::fail(const std::string& why, int event) {
    std::cerr << "quencom1: " << why << '\n';
    if (m_port.isOpen())
        m_port.close();
    // Replacing the link drops any message in progress, but m_held is kept, so held packets still
    // get stored and answered after reopening.
    m_link = newLink();
    m_wasBusy = false;
    m_deadline.stop();
    m_receiver.post(event);
    m_retry.start();
}

void SerialSource::open() {
    // Errors while opening and setting up are reported once, by tryOpen, as the init error.
    m_opening = true;
    tryOpen();
    m_opening = false;
}

void SerialSource::tryOpen() {
    const auto line = receiver::parseSerialLine(m_receiver.arguments().word1);
    if (!line) {
        fail("serial settings \"" + m_receiver.arguments().word1 + "\" not understood", receiver::EventInitError);
        return;
    }
    if (m_device.empty()) {
        fail("no serial device for port " + std::to_string(m_receiver.port()), receiver::EventInitError);
        return;
    }
    m_port.setPortName(QString::fromStdString(m_device));
    if (!m_port.open(QIODevice::ReadWrite)) {
        fail("cannot open " + m_device + ": " + m_port.errorString().toStdString(), receiver::EventInitError);
        return;
    }
    if (!configure(*line)) {
        fail("cannot set " + m_receiver.arguments().word1 + " on " + m_device + ": " +
                 m_port.errorString().toStdString(),
             receiver::EventInitError);
        return;
    }
    m_port.clear(); // whatever lay in the buffers belongs to no packet of ours
    std::cerr << "quencom1: " << m_device << " open with " << m_receiver.arguments().word1 << '\n';
    m_receiver.post(receiver::EventReady);
    // Acknowledgements that waited while the line was closed can go out now.
    m_receiver.deliverAck();
}

bool SerialSource::configure(const receiver::SerialLine& line) {
    // Parity 'e' means even, 'o' odd, and any other letter none. Handshake 'x' means software, 'h'
    // hardware, and anything else none. Any stop-bit count other than 2 gives one stop bit. The &&
    // chain stops at the first setter that fails, so errorString still describes that failure in
    // tryOpen's message.
    const auto parity = line.parity == 'e'   ? QSerialPort::EvenParity
                        : line.parity == 'o' ? QSerialPort::OddParity
                                             : QSerialPort::NoParity;
    const auto flow = line.handshake == 'x'   ? QSerialPort::SoftwareControl
                      : line.handshake == 'h' ? QSerialPort::HardwareControl
                                              : QSerialPort::NoFlowControl;
    return m_port.setBaudRate(line.baud) && m_port.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits)) &&
           m_port.setParity(parity) &&
           m_port.setStopBits(line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
           m_port.setFlowControl(flow);
}

void SerialSource::read() {
    if (!reading())
        return;
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    receiver::LinkOutput out;
    m_link.receive(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), nowMs(), out);
    handle(out);
}

void SerialSource::tick() {
    receiver::LinkOutput out;
    m_link.tick(nowMs(), out);
    handle(out);
}

bool SerialSource::write(std::string_view bytes) {
    if (!m_port.isOpen())
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    // A partial write counts as a failure.
    return m_port.write(bytes.data(), size) == size;
}

void SerialSource::handle(receiver::LinkOutput& out) {
    // The answer first: the analyser waits for it.
    if (!out.reply.empty() && !write(out.reply))
        std::cerr << "quencom1: cannot send the answer to " << m_device << '\n';
    m_receiver.report(out);
    for (auto& packet : out.packets)
        m_held.push_back(std::move(packet));
    const bool busy = m_link.busy();
    // The link went from busy to idle in this output without handing back a packet, for example
    // after a message was dropped on a time-out. Posting Ready tells the main program that the
    // line is waiting again, but only while storing works.
    if (m_wasBusy && !busy && out.packets.empty() && m_receiver.ready())
        m_receiver.post(receiver::EventReady); // a message ended without a packet (dropped, empty): waiting again
    m_wasBusy = busy;
    if (!busy)
        m_receiver.deliverAck();
    schedule();
}

void SerialSource::schedule() {
    const auto due = m_link.deadline();
    if (!due) {
        m_deadline.stop();
        return;
    }
    // For example, a deadline at 5000 ms with now at 4200 ms gives 800 ms. A deadline already past
    // gives 0, so tick runs on the next event-loop turn. The cap of 86,400,000 ms (24 h) keeps the
    // value within int.
    const auto wait = std::max<std::int64_t>(0, *due - nowMs());
    m_deadline.start(static_cast<int>(std::min<std::int64_t>(wait, 24LL * 3600 * 1000)));
}

void SerialSource::portError(QSerialPort::SerialPortError error) {
    // Errors raised while opening are left to tryOpen.
    if (m_opening)
        return;
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        return;
    case QSerialPort::WriteError:
        std::cerr << "quencom1: " << m_device << " cannot send: " << m_port.errorString().toStdString() << '\n';
        m_receiver.post(receiver::EventCannotSend);
        return;
    // Only a lost device closes the line and starts the 2 s reopen cycle. A write error or any
    // other error is only reported, and the line stays open.
    case QSerialPort::ResourceError:
        fail(m_device + " lost: " + m_port.errorString().toStdString(), receiver::EventError);
        return;
    default:
        std::cerr << "quencom1: " << m_device << ": " << m_port.errorString().toStdString() << '\n';
        m_receiver.post(receiver::EventError);
        return;
    }
}

} // namespace quencom1
