// The port receiver as a process, on TCPIP-HL7 over the loopback interface, with a fake converter.
//
// BM_AckOnTheLine: an HL7 message goes to the receiver; once its packet pair is in the data directory the fake
// converter puts the acknowledgement file in place (renamed into place, as the converter does); the time measured is
// from the file's appearance to the last byte of the acknowledgement on the line. The counter store_ms is the time
// from the message's last byte to its pair being in the data directory (stored, synced, ready for the main program).
//
// BM_StoreRate/N: packets per second the receiver stores, with N packet pairs waiting in the data directory (the
// cost of a packet must not grow with N).
//
// Needs build/bin/quencom1 (target quencom1).

#include "platform/fs.h"
#include "receiver/process_control.h"
#include "receiver/receiver_contract.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kReceiver = fs::path(QL_BIN_DIR) / "quencom1";
constexpr const char* kClass = "Hemolyzer-3NG";

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string message(int id) {
    std::string m = "\x0bMSH|^~\\&|Hemolyzer 3NG|Lab|||20240513101112||ORU^R01|" + std::to_string(id) + "|P|2.3.1\r";
    m += "PID|1||4711\rOBR|1||12345 4711|||||20240513101112\r";
    for (int i = 1; i <= 20; ++i)
        m += "OBX|" + std::to_string(i) + "|NM|^WBC" + std::to_string(i) + "||7.5|10*9/l|4.0-10.0|N|||F\r";
    return m + "\x1c\r";
}

std::string ackFor(int id) {
    return "\x0bMSH|^~\\&|||Hemolyzer 3NG|Lab|20240513101112||ACK|" + std::to_string(id) + "|P|2.3.1\rMSA|AA|" +
           std::to_string(id) + "\x1c\r";
}

// A receiver in a data directory of its own, with one client connection and a watch on new reference files.
class Run {
public:
    explicit Run(int waitingPairs) : m_dir(makeDir()), m_processes(m_dir) {
        // Waiting packets of an earlier burst, under names the counter has left behind.
        for (int i = 0; i < waitingPairs; ++i) {
            char base[16];
            std::snprintf(base, sizeof base, "X01%05X", 0x100 + i);
            ql::platform::writeFileAtomicUnsynced(m_dir / (std::string(base) + ".rd1"), "MSH|waiting\r\n");
            ql::platform::writeFileAtomicUnsynced(m_dir / (std::string(base) + ".tx1"), "MSH|waiting\r\n");
        }
        ql::platform::writeFileAtomic(m_dir / "Quenlark.last", "65536\r\n");
        m_port = freePort();
        const auto args =
            ql::receiver::buildReceiverArguments("Port:" + std::to_string(m_port) + " 10 TCPIP-HL7 30000 100",
                                                 m_dir / ql::receiver::kEventSocketName, 1, kClass);
        if (!m_processes.launch(kReceiver, args, m_dir))
            throw std::runtime_error("cannot start " + kReceiver.string());
        for (int i = 0; i < 500 && m_fd < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_fd = connectTo(m_port);
        }
        if (m_fd < 0)
            throw std::runtime_error("receiver does not listen");
        m_watch = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(m_watch, m_dir.c_str(), IN_MOVED_TO);
    }
    ~Run() {
        ::close(m_fd);
        ::close(m_watch);
        m_processes.stopReceiver();
        for (int i = 0; i < 300 && m_processes.receiverPresent(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_processes.reapChildren();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    void send(const std::string& bytes) {
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }
    // Waits until `count` reference files were renamed into place; returns their names.
    std::vector<std::string> awaitPairs(int count) {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[16384];
        while (static_cast<int>(names.size()) < count) {
            pollfd p{m_watch, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                throw std::runtime_error("no packet pair");
            const ssize_t n = ::read(m_watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                const std::string name = e->len ? e->name : "";
                if (name.size() > 4 && name.ends_with(".tx1"))
                    names.push_back(name);
            }
        }
        return names;
    }
    std::string receive(std::size_t count) {
        std::string got;
        char buf[4096];
        while (got.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                throw std::runtime_error("no acknowledgement");
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                throw std::runtime_error("connection closed");
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    void removePair(const std::string& refName) {
        ql::platform::removeFile(m_dir / refName);
        ql::platform::removeFile(m_dir / (refName.substr(0, refName.size() - 4) + ".rd1"));
    }
    const fs::path& dir() const { return m_dir; }

private:
    static fs::path makeDir() {
        char tmpl[] = "/tmp/quenlark-bench-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("no temporary directory");
        return tmpl;
    }

    fs::path m_dir;
    ql::receiver::LinuxProcessControl m_processes;
    int m_port = 0;
    int m_fd = -1;
    int m_watch = -1;
};

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_AckOnTheLine(benchmark::State& st) {
    Run run(0);
    double storeMs = 0;
    int id = 0;
    for (auto _ : st) {
        ++id;
        const auto sent = Clock::now();
        run.send(message(id));
        const auto names = run.awaitPairs(1);
        const auto stored = Clock::now();
        storeMs += msBetween(sent, stored);
        const std::string ack = ackFor(id);
        const auto appears = Clock::now();
        ql::platform::writeFileAtomicUnsynced(run.dir() / (std::string(kClass) + ".ack"), ack + "\r\n");
        if (run.receive(ack.size()) != ack)
            st.SkipWithError("wrong acknowledgement");
        st.SetIterationTime(std::chrono::duration<double>(Clock::now() - appears).count());
        run.removePair(names.front());
    }
    st.counters["store_ms"] = benchmark::Counter(storeMs / static_cast<double>(id));
}
BENCHMARK(BM_AckOnTheLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_StoreRate(benchmark::State& st) {
    Run run(static_cast<int>(st.range(0)));
    constexpr int kBurst = 50;
    int id = 0;
    for (auto _ : st) {
        for (int i = 0; i < kBurst; ++i)
            run.send(message(++id));
        const auto names = run.awaitPairs(kBurst);
        st.PauseTiming();
        for (const auto& name : names)
            run.removePair(name);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * kBurst);
}
BENCHMARK(BM_StoreRate)->Arg(0)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
