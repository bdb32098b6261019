#include "receiver.h"

#include "base/text.h"
#include "platform/fs.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace quencom1 {

using namespace ql;

namespace {

int g_signalPipe[2] = {-1, -1};

int digitsValue(const std::string& word, int fallback) {
    std::string digits;
    for (char c : word) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    const auto value = text::parseInt(digits.substr(0, 9));
    return value && *value > 0 ? static_cast<int>(*value) : fallback;
}

} // namespace

Timing timingFrom(const receiver::ReceiverArguments& args) {
    Timing t;
    t.totalTimeoutMs = digitsValue(args.totalTimeout, t.totalTimeoutMs);
    t.charTimeMs = digitsValue(args.charTime, t.charTimeMs);
    return t;
}

Receiver::Receiver(receiver::ReceiverArguments args, std::filesystem::path dataDir)
    : m_args(std::move(args)), m_dataDir(std::move(dataDir)), m_timing(timingFrom(m_args)), m_ui(std::cerr),
      m_events(m_args.eventSocket) {
    m_port = static_cast<int>(text::parseInt(m_args.port).value_or(1));
}

Receiver::~Receiver() = default;

void Receiver::onSignal(int sig) {
    const int saved = errno;
    const char c = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

bool Receiver::start() {
    if (!m_lock.acquire(m_dataDir / receiver::kPidFileName)) {
        std::cerr << "quencom1: another receiver runs on " << m_dataDir.string() << '\n';
        return false;
    }
    m_started = std::filesystem::file_time_type::clock::now();
    m_store = std::make_unique<receiver::PacketStore>(m_dataDir, 1, m_ui, m_clock);
    m_acks = std::make_unique<receiver::AckOutbox>(m_dataDir, receiver::stripDeviceClassSuffix(m_args.deviceClass));

    // A kill job older than this process was meant for an earlier receiver.
    const auto job = m_dataDir / receiver::killJobName(1);
    if (auto written = platform::modificationTime(job); written && *written < m_started)
        platform::removeFile(job);

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, &Receiver::signalArrived);
        struct sigaction sa {};
        sa.sa_handler = &Receiver::onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);

    connect(&m_killTimer, &QTimer::timeout, this, &Receiver::checkKillJob);
    m_killTimer.start(250);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &Receiver::retryPending);
    return true;
}

void Receiver::post(int event) {
    m_events.send(m_port, event);
}

bool Receiver::storeNow(const std::string& received) {
    const std::string packet = receiver::packetText(received);
    if (packet.empty())
        return true;
    post(receiver::EventPacket);
    if (auto base = m_store->store(packet)) {
        std::cerr << "quencom1: packet " << *base << " (" << packet.size() << " bytes)\n";
        post(receiver::EventOk);
        return true;
    }
    post(receiver::EventError);
    return false;
}

void Receiver::deliver(const ql::receiver::LinkOutput& out) {
    for (const auto& line : out.log)
        std::cerr << "quencom1: " << line << '\n';
    for (int event : out.events)
        post(event);
    for (const auto& packet : out.packets)
        submit(packet.text, packet.raw);
}

void Receiver::submit(const std::string& received) {
    const std::string packet = receiver::packetText(received);
    if (packet.empty())
        return;
    m_pending.emplace_back(packet, packet);
    retryPending();
}

void Receiver::submit(const std::string& received, const std::string& raw) {
    const std::string packet = receiver::packetText(received);
    if (packet.empty())
        return;
    m_pending.emplace_back(packet, raw);
    retryPending();
}

void Receiver::setAckLink(std::function<bool()> canSend, std::function<bool(std::string_view)> send) {
    m_ackCanSend = std::move(canSend);
    m_ackSend = std::move(send);
}

void Receiver::deliverAck() {
    if (!m_acks || !m_ackCanSend || !m_ackSend || m_quitting)
        return;
    if (auto sent = m_acks->deliver(m_ackCanSend, m_ackSend))
        std::cerr << "quencom1: acknowledgement sent (" << *sent << " bytes)\n";
}

void Receiver::retryPending() {
    while (!m_pending.empty()) {
        const auto& [packet, raw] = m_pending.front();
        if (auto base = m_store->store(packet, raw)) {
            std::cerr << "quencom1: packet " << *base << " (" << packet.size() << " bytes)\n";
            m_pending.pop_front();
            post(receiver::EventOk);
            continue;
        }
        post(receiver::EventError);
        std::cerr << "quencom1: cannot store a packet, retrying in 2 s\n";
        m_retryTimer.start(2000);
        return;
    }
    post(receiver::EventReady);
}

void Receiver::checkKillJob() {
    const auto job = m_dataDir / receiver::killJobName(1);
    if (!platform::exists(job)) {
        deliverAck();
        return;
    }
    // The job is done once it was seen; left behind it would stop the next receiver at once.
    platform::removeFile(job);
    quit("kill job");
}

void Receiver::signalArrived() {
    char buf[16];
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    quit("signal");
}

void Receiver::quit(const char* why) {
    if (m_quitting)
        return;
    m_quitting = true;
    m_killTimer.stop();
    // Last attempt for packets that could not be stored yet.
    if (!m_pending.empty())
        retryPending();
    if (!m_pending.empty())
        std::cerr << "quencom1: " << m_pending.size() << " packet(s) could not be stored\n";
    std::cerr << "quencom1: stopped (" << why << ")\n";
    post(receiver::EventStop);
    QCoreApplication::quit();
}

} // namespace quencom1
