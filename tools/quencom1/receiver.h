#pragma once

// The port receiver process: holds the presence lock, reports its state on the event socket of the main program,
// hands every received packet over as a file pair in the data directory, and quits on SIGTERM or when the kill job
// appears.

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
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quencom1 {

struct Timing {
    int totalTimeoutMs = 30000; // word 4: longest time from the first character to the end of a packet
    int charTimeMs = 100;       // word 5: longest gap between two characters
};

Timing timingFrom(const ql::receiver::ReceiverArguments& args);

class Receiver : public QObject {
    Q_OBJECT
public:
    Receiver(ql::receiver::ReceiverArguments args, std::filesystem::path dataDir);
    ~Receiver() override;

    // Takes the presence lock and starts watching for the kill job and SIGTERM. False when another receiver runs
    // on this data directory.
    bool start();

    const ql::receiver::ReceiverArguments& arguments() const { return m_args; }
    const std::filesystem::path& dataDir() const { return m_dataDir; }
    Timing timing() const { return m_timing; }
    // The port number of the command line (COM n for serial protocols).
    int port() const { return m_port; }
    // Monotonic milliseconds for the link time-outs.
    std::int64_t tickMs() const { return m_clock.tickMs(); }

    // Reports an event to the main program (fire and forget).
    void post(int event);
    // A packet from a connection: stored now, or kept and retried until it can be stored.
    void submit(const std::string& received);
    // The same with the transmission as it arrived, for the reference file.
    void submit(const std::string& received, const std::string& raw);
    // What the link level of a connection produced: its log lines to standard error, its events, its packets.
    void deliver(const ql::receiver::LinkOutput& out);
    // A packet whose source still holds it (an input file): true once stored; false leaves it to the source.
    bool storeNow(const std::string& received);

    // How acknowledgement files reach the analyser: `canSend` tells whether a connection can take bytes now, `send`
    // writes them to it. Set by the source that owns the connection.
    void setAckLink(std::function<bool()> canSend, std::function<bool(std::string_view)> send);
    // Sends a waiting acknowledgement file now if the connection can take it (also tried every 250 ms).
    void deliverAck();

    // The signal handler's end of the self-pipe.
    static void onSignal(int sig);

private slots:
    void checkKillJob();
    void retryPending();
    void signalArrived();

private:
    void quit(const char* why);

    ql::receiver::ReceiverArguments m_args;
    std::filesystem::path m_dataDir;
    Timing m_timing;
    int m_port = 1;
    ql::SystemClock m_clock;
    ql::HeadlessUi m_ui;
    ql::receiver::PidLock m_lock;
    ql::receiver::EventSender m_events;
    std::unique_ptr<ql::receiver::PacketStore> m_store;
    std::deque<std::pair<std::string, std::string>> m_pending; // packet text, raw transmission
    std::unique_ptr<ql::receiver::AckOutbox> m_acks;
    std::function<bool()> m_ackCanSend;
    std::function<bool(std::string_view)> m_ackSend;
    QTimer m_killTimer;
    QTimer m_retryTimer;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    std::filesystem::file_time_type m_started;
    bool m_quitting = false;
};

} // namespace quencom1
