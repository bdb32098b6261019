#include "receiver.h"

#include "base/settings.h"
#include "base/text.h"
#include "platform/fs.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <sys/inotify.h>
#include <unistd.h>

namespace quencom1 {

using namespace ql;

namespace {

int g_signalPipe[2] = {-1, -1};

// With the directory watched the poll is only a safety net; without it, it is how files are noticed.
constexpr int kPollWatchedMs = 2000;
constexpr int kPollUnwatchedMs = 250;
constexpr int kProbeMs = 2000;
// Data files without their reference file are set aside only when they still lack it this long after the start.
constexpr int kLoneGraceMs = 3000;

int digitsValue(const std::string& word, int fallback) {
    std::string digits;
    for (char c : word) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    const auto value = text::parseInt(digits.substr(0, 9));
    return value && *value > 0 ? static_cast<int>(*value) : fallback;
}

Limits limitsFrom(const Settings& s) {
    Limits l;
    l.listen = text::trim(s.text(Key::Listen1));
    std::string allowed = s.text(Key::Allow1);
    for (char& c : allowed)
        if (c == ',' || c == ';')
            c = ' ';
    for (std::size_t i = 1; i <= text::wordCount(allowed); ++i)
        l.allowed.push_back(text::word(allowed, i));
    const long long maxPacket = s.integer(Key::MaxPacket1);
    l.maxPacket = maxPacket > 0 ? static_cast<std::size_t>(maxPacket) : l.maxPacket;
    const long long idle = s.integer(Key::Idle1);
    l.idleSeconds = idle >= 0 && idle <= 86400 ? static_cast<int>(idle) : l.idleSeconds;
    const long long connections = s.integer(Key::Connections1);
    l.maxConnections = connections > 0 && connections <= 1000 ? static_cast<int>(connections) : l.maxConnections;
    return l;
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
    m_limits = limitsFrom(Settings(m_dataDir / "Quenlark.ini", m_dataDir));
}

Receiver::~Receiver() {
    if (m_inotify >= 0)
        ::close(m_inotify);
}

receiver::LinkConfig Receiver::linkConfig(std::string_view protocol) const {
    auto config = receiver::linkConfigFor(protocol, m_timing.totalTimeoutMs, m_timing.charTimeMs);
    config.maxPacket = m_limits.maxPacket;
    return config;
}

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
    const std::string deviceClass = receiver::stripDeviceClassSuffix(m_args.deviceClass);
    m_acks = std::make_unique<receiver::AckOutbox>(m_dataDir, deviceClass);
    if (!deviceClass.empty())
        m_ackName = deviceClass + ".ack";

    // A kill job older than this process was meant for an earlier receiver.
    const auto job = m_dataDir / receiver::killJobName(1);
    if (auto written = platform::modificationTime(job); written && *written < m_started)
        platform::removeFile(job);

    // What an earlier receiver left while storing.
    auto recovery = m_store->recover(m_started);
    for (const auto& base : recovery.completed)
        std::cerr << "quencom1: packet " << base << " completed (its reference file was written but not in place)\n";
    for (const auto& name : recovery.removed)
        std::cerr << "quencom1: unfinished " << name << " removed (never acknowledged)\n";
    m_lone = std::move(recovery.lone);
    if (!m_lone.empty())
        QTimer::singleShot(kLoneGraceMs, this, &Receiver::setAsideLone);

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

    watchDirectory();
    connect(&m_pollTimer, &QTimer::timeout, this, &Receiver::checkKillJob);
    m_pollTimer.start(m_inotify >= 0 ? kPollWatchedMs : kPollUnwatchedMs);
    connect(&m_probeTimer, &QTimer::timeout, this, &Receiver::probeStorage);
    return true;
}

void Receiver::watchDirectory() {
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0 || ::inotify_add_watch(m_inotify, m_dataDir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::cerr << "quencom1: cannot watch " << m_dataDir.string() << ", looking every " << kPollUnwatchedMs
                  << " ms\n";
        if (m_inotify >= 0)
            ::close(m_inotify);
        m_inotify = -1;
        return;
    }
    m_dirNotifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
    connect(m_dirNotifier.get(), &QSocketNotifier::activated, this, &Receiver::directoryChanged);
}

void Receiver::directoryChanged() {
    alignas(inotify_event) char buf[8192];
    bool ack = false;
    bool kill = false;
    const std::string job = receiver::killJobName(1);
    for (;;) {
        const ssize_t n = ::read(m_inotify, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                ack = kill = true; // events were lost: look at both
                continue;
            }
            if (e->len == 0)
                continue;
            const std::string_view name(e->name);
            ack = ack || (!m_ackName.empty() && text::iequals(name, m_ackName));
            kill = kill || name == job;
        }
    }
    if (kill)
        checkKillJob();
    if (ack && !m_quitting) {
        m_ackMaybeWaiting = true;
        deliverAck();
    }
}

void Receiver::post(int event) {
    m_events.send(m_port, event);
}

bool Receiver::store(const std::string& received, const std::string& raw) {
    const std::string packet = receiver::packetText(received);
    if (packet.empty())
        return true;
    if (const auto base = m_store->store(packet, raw)) {
        std::cerr << "quencom1: packet " << *base << " (" << packet.size() << " bytes)\n";
        post(receiver::EventOk);
        return true;
    }
    post(receiver::EventError);
    if (!m_failing) {
        std::cerr << "quencom1: cannot store a packet; new data is refused until storing works again\n";
        m_failing = true;
        m_probeTimer.start(kProbeMs);
        emit storageFailed();
    }
    return false;
}

void Receiver::probeStorage() {
    if (!m_failing || m_quitting || !m_store->writable())
        return;
    m_failing = false;
    m_probeTimer.stop();
    std::cerr << "quencom1: storing works again\n";
    emit storageReady();
    if (!m_failing)
        post(receiver::EventReady);
}

void Receiver::report(const receiver::LinkOutput& out) {
    for (const auto& line : out.log)
        std::cerr << "quencom1: " << line << '\n';
    for (int event : out.events)
        post(event);
}

void Receiver::setAckLink(std::function<AckRoute(std::string_view)> route, std::function<bool(std::string_view)> send) {
    m_ackRoute = std::move(route);
    m_ackSend = std::move(send);
}

void Receiver::deliverAck() {
    if (!m_ackMaybeWaiting || !m_acks || !m_ackRoute || !m_ackSend || m_quitting)
        return;
    const auto waiting = m_acks->waiting();
    if (!waiting) {
        m_ackMaybeWaiting = false;
        return;
    }
    // Written in place rather than renamed into place, a file can still be empty; its closing is noticed again.
    const auto bytes = platform::readFile(*waiting);
    if (!bytes || bytes->empty())
        return;
    const std::string wire = receiver::ackWireBytes(*bytes);
    switch (m_ackRoute(wire)) {
    case AckRoute::Wait:
        return;
    case AckRoute::Drop:
        if (platform::removeFile(*waiting))
            std::cerr << "quencom1: acknowledgement " << waiting->filename().string()
                      << " dropped: the connection of its packet has closed\n";
        m_ackMaybeWaiting = false;
        return;
    case AckRoute::Send:
        break;
    }
    if (auto sent = m_acks->deliver([] { return true; }, m_ackSend)) {
        std::cerr << "quencom1: acknowledgement sent (" << *sent << " bytes)\n";
        m_ackMaybeWaiting = m_acks->waiting().has_value();
    }
}

void Receiver::checkKillJob() {
    const auto job = m_dataDir / receiver::killJobName(1);
    if (!platform::exists(job)) {
        if (!m_ackName.empty() && platform::exists(m_dataDir / m_ackName))
            m_ackMaybeWaiting = true;
        deliverAck();
        return;
    }
    // The job is done once it was seen; left behind it would stop the next receiver at once.
    platform::removeFile(job);
    quit("kill job");
}

void Receiver::setAsideLone() {
    for (const auto& file : m_lone) {
        if (auto why = m_store->setAside(file))
            std::cerr << "quencom1: " << *why << '\n';
    }
    m_lone.clear();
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
    m_pollTimer.stop();
    m_probeTimer.stop();
    std::cerr << "quencom1: stopped (" << why << ")\n";
    post(receiver::EventStop);
    QCoreApplication::quit();
}

} // namespace quencom1
