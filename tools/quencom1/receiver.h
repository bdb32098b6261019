#pragma once

// The port receiver process: holds the presence lock, reports its state on the event socket of the main program,
// hands every received packet over as a file pair in the data directory before the analyser hears that it arrived,
// and quits on SIGTERM or when the kill job appears.
//
// When a packet cannot be stored (disk full, counter or lock unavailable) the receiver counts as not ready: the
// sources refuse new transfers or stop reading, and a probe every 2 s finds out when storing works again
// (storageReady). Nothing received and acknowledged waits in memory: what the analyser was told it delivered is on
// disk already.

#include "base/headless_ui.h"
#include "platform/clock.h"
#include "receiver/ack_outbox.h"
#include "receiver/event_socket.h"
#include "receiver/link_protocol.h"
#include "receiver/packet_store.h"
#include "receiver/pid_lock.h"
#include "receiver/receiver_contract.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quencom1 {

struct Timing {
    int totalTimeoutMs = 30000; // word 4: longest time from the first character to the end of a packet
    int charTimeMs = 100;       // word 5: longest gap between two characters
};

Timing timingFrom(const ql::receiver::ReceiverArguments& args);

// Limits from [settings] of Quenlark.ini (README, "Receiver limits").
struct Limits {
    std::string listen;                // address to listen on; empty: every interface
    std::vector<std::string> allowed;  // peer addresses or subnets ("192.168.1.0/24"); empty: any
    std::size_t maxPacket = 16u << 20; // largest packet in bytes
    int idleSeconds = 300;             // a TCP connection without a byte for this long is closed; 0: never
    int maxConnections = 8;            // TCP connections at once
};

class Receiver : public QObject {
    Q_OBJECT
public:
    Receiver(ql::receiver::ReceiverArguments args, std::filesystem::path dataDir);
    ~Receiver() override;

    // Takes the presence lock, completes or sets aside what an earlier receiver left while storing, and starts
    // watching the data directory for the kill job and acknowledgement files, and for SIGTERM. False when another
    // receiver runs on this data directory.
    bool start();

    const ql::receiver::ReceiverArguments& arguments() const { return m_args; }
    const std::filesystem::path& dataDir() const { return m_dataDir; }
    Timing timing() const { return m_timing; }
    const Limits& limits() const { return m_limits; }
    // The port number of the command line (COM n for serial protocols).
    int port() const { return m_port; }
    // Monotonic milliseconds for the link time-outs.
    std::int64_t tickMs() const { return m_clock.tickMs(); }
    // The link settings of the exchange protocol, with the packet size limit.
    ql::receiver::LinkConfig linkConfig(std::string_view protocol) const;

    // Reports an event to the main program (fire and forget).
    void post(int event);
    // Stores a packet now (received text, and the transmission as it arrived for the reference file). True once
    // both files are on disk, also for a packet without lines (nothing to store). False: nothing stored; the
    // receiver is not ready until storing works again.
    bool store(const std::string& received, const std::string& raw);
    // The same for a packet without transmission of its own: the reference file holds the packet's lines too.
    bool store(const std::string& received) {
        const std::string lines = ql::receiver::packetText(received);
        return store(lines, lines);
    }
    // False while storing fails.
    bool ready() const { return !m_failing; }
    // What the link level of a connection reported: its log lines to standard error, its events.
    void report(const ql::receiver::LinkOutput& out);

    // Where an acknowledgement goes: its connection can take it now, later, or has closed (then the file is dropped,
    // never sent to another peer).
    enum class AckRoute { Send, Wait, Drop };
    // How acknowledgement files reach the analyser: `route` looks at the acknowledgement's bytes and picks its
    // connection, `send` writes them to the connection picked. Set by the source that owns the connections.
    void setAckLink(std::function<AckRoute(std::string_view)> route, std::function<bool(std::string_view)> send);
    // Sends a waiting acknowledgement file now if its connection can take it.
    void deliverAck();

    // The signal handler's end of the self-pipe.
    static void onSignal(int sig);

signals:
    // A packet could not be stored: accept and read nothing more until storageReady.
    void storageFailed();
    // Storing works again after a failure: held packets can be stored, reading and accepting go on.
    void storageReady();

private slots:
    void checkKillJob();
    void probeStorage();
    void signalArrived();
    void directoryChanged();
    void setAsideLone();

private:
    void quit(const char* why);
    void watchDirectory();

    ql::receiver::ReceiverArguments m_args;
    std::filesystem::path m_dataDir;
    Timing m_timing;
    Limits m_limits;
    int m_port = 1;
    ql::SystemClock m_clock;
    ql::HeadlessUi m_ui;
    ql::receiver::PidLock m_lock;
    ql::receiver::EventSender m_events;
    std::unique_ptr<ql::receiver::PacketStore> m_store;
    std::unique_ptr<ql::receiver::AckOutbox> m_acks;
    std::string m_ackName; // "<device class>.ack"
    bool m_ackMaybeWaiting = true;
    std::function<AckRoute(std::string_view)> m_ackRoute;
    std::function<bool(std::string_view)> m_ackSend;
    std::vector<std::filesystem::path> m_lone; // data files without reference file found at start
    QTimer m_pollTimer;
    QTimer m_probeTimer;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    int m_inotify = -1;
    std::unique_ptr<QSocketNotifier> m_dirNotifier;
    std::filesystem::file_time_type m_started;
    bool m_failing = false;
    bool m_quitting = false;
};

} // namespace quencom1
