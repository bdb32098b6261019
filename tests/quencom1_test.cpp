// The port receiver as a process: started as the main program starts it, it reports on the event socket, hands
// packets over as file pairs and quits on the kill job or SIGTERM.

#include "base/file_list.h"
#include "base/text.h"
#include "platform/fs.h"
#include "receiver/event_socket.h"
#include "receiver/process_control.h"
#include "receiver/receiver_contract.h"
#include "support/local_peers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ql;
using ql::test::eventually;
using ql::test::freeTcpPort;
using ql::test::sendTcp;
using namespace ql::receiver;

namespace {

const std::filesystem::path kReceiver = std::filesystem::path(QL_BIN_DIR) / "quencom1";

class ReceiverProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kReceiver)) << kReceiver;
        socket = EventSocket::open(dir / kEventSocketName);
        ASSERT_TRUE(socket);
    }
    void TearDown() override {
        if (processes.receiverPresent()) {
            processes.stopReceiver();
            eventually([&] { return !processes.receiverPresent(); });
        }
        processes.reapChildren();
    }

    // Starts the receiver with its standard error going to a file of the test (logHas).
    bool launch(const std::string& parameterLine) {
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int log = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(log, 2);
        const bool ok = processes.launch(
            kReceiver, buildReceiverArguments(parameterLine, dir / kEventSocketName, 1, "K-1000"), dir.path());
        ::dup2(saved, 2);
        ::close(saved);
        ::close(log);
        return ok;
    }
    std::filesystem::path logPath() const { return dir / "receiver-stderr.log"; }
    // Whether the receiver's standard error has a line containing `text` (waiting for it a while).
    bool logHas(const std::string& text) {
        return eventually([&] { return platform::readFile(logPath()).value_or("").find(text) != std::string::npos; },
                          5);
    }
    // Collects events until `event` arrived.
    bool eventArrives(int event) {
        return eventually([&] {
            for (const auto& e : socket->readPending())
                events.push_back(e.event);
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    std::vector<std::filesystem::path> packets() const {
        return files::listFiles(dir.path(), [](std::string_view n) { return files::wildcardMatch("X01*.tx1", n); });
    }

    test::TempDir dir;
    std::unique_ptr<EventSocket> socket;
    LinuxProcessControl processes{dir.path()};
    std::vector<int> events;
};

} // namespace

TEST_F(ReceiverProcess, TcpPacketBecomesAFilePairAndKillJobStopsIt) {
    const int port = freeTcpPort();
    ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP 30000 200"));
    ASSERT_TRUE(eventually([&] { return processes.receiverPresent(); }));
    ASSERT_TRUE(eventArrives(EventReady));

    ASSERT_TRUE(sendTcp(port, "H|\\^&|||K-1000\nP|1\nR|1|^^^WBC|7.5\rL|1|N"));
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    const std::string expected = "H|\\^&|||K-1000\r\nP|1\r\nR|1|^^^WBC|7.5\r\nL|1|N\r\n";
    // No stored counter counts as 1: the first packet is number 2.
    EXPECT_EQ(packets()[0].filename(), "X0100002.tx1");
    EXPECT_EQ(dir.read("X0100002.rd1"), expected);
    EXPECT_EQ(dir.read("X0100002.tx1"), expected);
    EXPECT_EQ(dir.read("Quenlark.last"), "2\r\n");
    ASSERT_TRUE(eventArrives(EventOk));
    for (int e : {EventPacket, EventReceiving})
        EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << e;

    ASSERT_TRUE(sendTcp(port, "second\r\n"));
    ASSERT_TRUE(eventually([&] { return packets().size() == 2; }));
    EXPECT_EQ(dir.read("X0100003.rd1"), "second\r\n");

    dir.write("kill1.job", "13.12.2026 10:00:00\r\n");
    ASSERT_TRUE(eventually([&] { return !processes.receiverPresent(); }));
    EXPECT_FALSE(dir.exists("kill1.job"));
    EXPECT_TRUE(eventArrives(EventStop));
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(text::iendsWith(f.path().filename().string(), ".txt")) << f.path();
}

TEST_F(ReceiverProcess, ServerFilesArePickedUpAndSigtermStopsIt) {
    std::filesystem::create_directories(dir / "in");
    dir.write("in/a.res", "line 1\nline 2\n");
    dir.write("in/skip.dat", "not matching");
    ASSERT_TRUE(launch((dir / "in").string() + "/*.res 10 SERVER 30000 100"));
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    EXPECT_EQ(dir.read(packets()[0].filename().replace_extension(".rd1").string()), "line 1\r\nline 2\r\n");
    ASSERT_TRUE(eventually([&] { return !dir.exists("in/a.res"); }));
    EXPECT_TRUE(dir.exists("in/skip.dat"));

    // A second receiver on the same data directory gives way (exit status 3) while the first one runs.
    const pid_t second = ::fork();
    if (second == 0) {
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(126);
        const auto args = buildReceiverArguments((dir / "in").string() + "/*.res 10 SERVER 30000 100",
                                                 dir / kEventSocketName, 1, "K-1000");
        std::vector<char*> argv{const_cast<char*>(kReceiver.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kReceiver.c_str(), argv.data());
        ::_exit(127);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    ASSERT_TRUE(processes.receiverPresent());

    ASSERT_TRUE(processes.stopReceiver());
    ASSERT_TRUE(eventually([&] { return !processes.receiverPresent(); }));
    EXPECT_TRUE(eventArrives(EventStop));
}

TEST_F(ReceiverProcess, StaleKillJobDoesNotStopANewReceiver) {
    dir.write("kill1.job", "wm_quit\r\n");
    std::filesystem::last_write_time(dir / "kill1.job",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::filesystem::create_directories(dir / "in");
    ASSERT_TRUE(launch((dir / "in").string() + "/*.res 10 SERVERXL 30000 100"));
    ASSERT_TRUE(eventArrives(EventReady));
    EXPECT_TRUE(processes.receiverPresent());
    EXPECT_FALSE(dir.exists("kill1.job"));
}

namespace {

int connectTcp(int port) {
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

// Reads `count` bytes, waiting up to `ms` milliseconds.
std::string readBytes(int fd, std::size_t count, int ms = 5000) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Sends bytes on a link-level connection and returns the one-byte answer (ACK or NAK).
std::string sendAndReadAnswer(int client, const std::string& bytes) {
    EXPECT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    return readBytes(client, 1);
}

} // namespace

// Two analysers on one port: each acknowledgement goes back on the connection of the packet it answers (by the HL7
// control id), and one whose connection has closed is dropped, never sent to another peer.
TEST_F(ReceiverProcess, AcknowledgementGoesBackOnTheConnectionOfItsPacket) {
    const int port = freeTcpPort();
    ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP-HL7 30000 200"));
    ASSERT_TRUE(eventArrives(EventReady));

    auto message = [](const std::string& id) {
        return "\x0bMSH|^~\\&|A|B|||20240513||ORU^R01|" + id + "|P|2.3\rOBX|1|NM|WBC||7.5\r\x1c\r";
    };
    auto ackFor = [](const std::string& id) {
        return "\x0bMSH|^~\\&|||A|B|20240513||ACK|" + id + "|P|2.3\rMSA|AA|" + id + "\x1c\r";
    };
    const int first = connectTcp(port);
    const int second = connectTcp(port);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    for (const auto& [client, id] : {std::pair{first, "9"}, std::pair{second, "10"}}) {
        const std::string m = message(id);
        ASSERT_EQ(::send(client, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
        ASSERT_TRUE(eventually([&] { return packets().size() == (client == first ? 1u : 2u); }));
    }
    // TCPIP-HL7: the frame's segments, and "<FS>" for its end.
    EXPECT_EQ(dir.read(packets()[0].filename().replace_extension(".rd1").string()),
              "MSH|^~\\&|A|B|||20240513||ORU^R01|9|P|2.3\r\nOBX|1|NM|WBC||7.5\r\n<FS>\r\n");

    // The acknowledgement is on the line as soon as the file appears; the file ends with a line end that is no
    // part of the frame.
    dir.write("K-1000.ack", ackFor("9") + "\r\n");
    EXPECT_EQ(readBytes(first, ackFor("9").size()), ackFor("9"));
    EXPECT_TRUE(eventually([&] { return !dir.exists("K-1000.ack"); }));
    dir.write("K-1000.ack", ackFor("10") + "\r\n");
    EXPECT_EQ(readBytes(second, ackFor("10").size()), ackFor("10"));
    EXPECT_TRUE(eventually([&] { return !dir.exists("K-1000.ack"); }));

    ::close(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dir.write("K-1000.ack", ackFor("9") + "\r\n");
    EXPECT_TRUE(eventually([&] { return !dir.exists("K-1000.ack"); }));
    EXPECT_EQ(readBytes(second, 1, 500), "");
    EXPECT_TRUE(logHas("acknowledgement K-1000.ack dropped"));
    ::close(second);
}

// The raw transmission file of an HL7 frame ends with the frame's FS CR.
TEST_F(ReceiverProcess, Hl7TransmissionFileKeepsTheClosingCr) {
    const int port = freeTcpPort();
    ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP-HL7 30000 200"));
    ASSERT_TRUE(eventArrives(EventReady));
    const std::string message = "\x0bMSH|^~\\&|A|B|||20240513||ORU^R01|9|P|2.3\rOBX|1|NM|WBC||7.5\r\x1c\r";
    ASSERT_TRUE(sendTcp(port, message));
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    EXPECT_EQ(dir.read(packets()[0].filename().string()), message);
}

// A sender that speaks ASTM to a plain TCPIP port, or only probes it: a bare ENQ or EOT is no packet.
TEST_F(ReceiverProcess, PlainTcpControlCharactersAloneAreNotStored) {
    const int port = freeTcpPort();
    ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP 30000 100"));
    ASSERT_TRUE(eventArrives(EventReady));
    ASSERT_TRUE(sendTcp(port, "\x05"));
    ASSERT_TRUE(sendTcp(port, "\x04\r\n"));
    ASSERT_TRUE(sendTcp(port, "H|\\^&|||K-1000\r\nL|1|N\r\n"));
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(packets().size(), 1u);
    EXPECT_EQ(dir.read(packets()[0].filename().replace_extension(".rd1").string()), "H|\\^&|||K-1000\r\nL|1|N\r\n");
}

namespace {

// An E1381 frame built here from the standard's definition, independently of the receiver's own helpers: STX, frame
// number, text, ETB or ETX, the sum of the bytes from the frame number to ETB/ETX modulo 256 as two upper-case
// hexadecimal digits, CR LF.
std::string e1381Frame(int number, const std::string& text, char end) {
    std::string counted = std::to_string(number % 8) + text + end;
    unsigned sum = 0;
    for (unsigned char c : counted)
        sum = (sum + c) % 256;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "\x02" + counted + hex + "\r\n";
}

} // namespace

// ASTM over TCP runs the serial line's link level: ENQ answered, an intermediate (ETB) frame joined with its ETX
// frame, a bad checksum refused and the repeat taken, a repeated frame acknowledged and dropped, EOT ends it.
TEST_F(ReceiverProcess, AstmOverTcpRunsTheLinkLevel) {
    const int port = freeTcpPort();
    ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP-ASTM 30000 100"));
    ASSERT_TRUE(eventArrives(EventReady));
    const int client = connectTcp(port);
    ASSERT_GE(client, 0);
    auto exchange = [client](const std::string& bytes) { return sendAndReadAnswer(client, bytes); };
    const std::string ACK = "\x06", NAK = "\x15";
    EXPECT_EQ(exchange("\x05"), ACK);
    EXPECT_EQ(exchange(e1381Frame(1, "H|\\^&|||K-1000\r", '\x03')), ACK);
    std::string damaged = e1381Frame(2, "P|1\r", '\x03');
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == '0' ? '1' : '0';
    EXPECT_EQ(exchange(damaged), NAK);
    EXPECT_EQ(exchange(e1381Frame(2, "P|1\r", '\x03')), ACK);
    EXPECT_EQ(exchange(e1381Frame(3, "R|1|^^^WBC|7", '\x17')), ACK);
    EXPECT_EQ(exchange(e1381Frame(4, ".5\r", '\x03')), ACK);
    EXPECT_EQ(exchange(e1381Frame(4, ".5\r", '\x03')), ACK); // our ACK "lost": the repeat is taken once
    EXPECT_EQ(exchange(e1381Frame(5, "L|1|N\r", '\x03')), ACK);
    ASSERT_EQ(::send(client, "\x04", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    EXPECT_EQ(dir.read(packets()[0].filename().replace_extension(".rd1").string()),
              "1H|\\^&|||K-1000\r\n2P|1\r\n3R|1|^^^WBC|7.5\r\n5L|1|N\r\n");

    // The sender gives up after a refused frame: the incomplete message is not handed over.
    EXPECT_EQ(exchange("\x05"), ACK);
    EXPECT_EQ(exchange(e1381Frame(1, "H|\\^&|||K-1000\r", '\x03')), ACK);
    EXPECT_EQ(exchange(damaged), NAK);
    ASSERT_EQ(::send(client, "\x04", 1, MSG_NOSIGNAL), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(packets().size(), 1u);
    ::close(client);
}

// Storing fails (here the counter cannot be written): the frame of the terminator record is refused, so is a new
// transfer, and nothing is acknowledged that is not on disk. Once storing works again the repeated message is
// stored before its last frame is acknowledged.
TEST_F(ReceiverProcess, AstmMessageIsAcknowledgedOnlyOnceStored) {
    const int port = freeTcpPort();
    ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP-ASTM 30000 100"));
    ASSERT_TRUE(eventArrives(EventReady));
    const int client = connectTcp(port);
    ASSERT_GE(client, 0);
    auto exchange = [client](const std::string& bytes) { return sendAndReadAnswer(client, bytes); };
    const std::string ACK = "\x06", NAK = "\x15";
    std::filesystem::create_directory(dir / "Quenlark.last"); // the counter cannot be stored

    EXPECT_EQ(exchange("\x05"), ACK);
    EXPECT_EQ(exchange(e1381Frame(1, "H|\\^&|||K-1000\r", '\x03')), ACK);
    EXPECT_EQ(exchange(e1381Frame(2, "R|1|^^^WBC|7.5\r", '\x03')), ACK);
    EXPECT_EQ(exchange(e1381Frame(3, "L|1|N\r", '\x03')), NAK);
    EXPECT_EQ(exchange(e1381Frame(3, "L|1|N\r", '\x03')), NAK);
    ASSERT_EQ(::send(client, "\x04", 1, MSG_NOSIGNAL), 1); // the analyser gives up on this message
    EXPECT_EQ(exchange("\x05"), NAK);                      // and is refused until storing works
    EXPECT_TRUE(packets().empty());

    std::filesystem::remove(dir / "Quenlark.last");
    ASSERT_TRUE(logHas("quencom1: storing works again\n"));
    EXPECT_EQ(exchange("\x05"), ACK);
    EXPECT_EQ(exchange(e1381Frame(1, "H|\\^&|||K-1000\r", '\x03')), ACK);
    EXPECT_EQ(exchange(e1381Frame(2, "R|1|^^^WBC|7.5\r", '\x03')), ACK);
    EXPECT_EQ(exchange(e1381Frame(3, "L|1|N\r", '\x03')), ACK);
    // The ACK came after the pair was on disk.
    ASSERT_EQ(packets().size(), 1u);
    EXPECT_EQ(dir.read(packets()[0].filename().replace_extension(".rd1").string()),
              "1H|\\^&|||K-1000\r\n2R|1|^^^WBC|7.5\r\n3L|1|N\r\n");
    ASSERT_EQ(::send(client, "\x04", 1, MSG_NOSIGNAL), 1);
    ::close(client);
}

// Plain TCPIP while storing fails: the packet is held by its connection, no further connection is taken, and the
// packet is stored once storing works again.
TEST_F(ReceiverProcess, PlainTcpPacketWaitsForStorageAndIsNotLost) {
    const int port = freeTcpPort();
    ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP 30000 100"));
    ASSERT_TRUE(eventArrives(EventReady));
    std::filesystem::create_directory(dir / "Quenlark.last");
    ASSERT_TRUE(sendTcp(port, "H|\\^&|||K-1000\r\nL|1|N\r\n"));
    ASSERT_TRUE(logHas("cannot store a packet"));
    EXPECT_TRUE(packets().empty());
    std::filesystem::remove(dir / "Quenlark.last");
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    EXPECT_EQ(dir.read(packets()[0].filename().replace_extension(".rd1").string()), "H|\\^&|||K-1000\r\nL|1|N\r\n");
}

namespace {

// True when the peer closes the connection within `ms` (recv sees the end, or a reset).
bool closedByPeer(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (::recv(fd, &c, 1, 0) <= 0)
            return true;
    }
    return false;
}

} // namespace

// The limits of Quenlark.ini: a peer outside the allowed list, a connection beyond the limit, a packet larger than
// the largest allowed and an idle connection are refused or closed, each with a line on standard error.
TEST_F(ReceiverProcess, LimitsRefuseAndCloseWithALogLine) {
    struct Case {
        const char* settings;
        const char* logged;
    };
    const Case cases[] = {
        {"allow1=192.0.2.7, 198.51.100.0/24", "refused: not an allowed peer"},
        {"maxpacket1=1000", "larger than 1000 bytes refused"},
        {"idle1=1", "idle for 1 s, closed"},
        {"connections1=1", "refused: 1 connections open already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        dir.write("Quenlark.ini", std::string("[settings]\r\n") + c.settings + "\r\n");
        const int port = freeTcpPort();
        events.clear();
        ASSERT_TRUE(launch("Port:" + std::to_string(port) + " 10 TCPIP 30000 100"));
        ASSERT_TRUE(eventArrives(EventReady));
        const int first = connectTcp(port);
        ASSERT_GE(first, 0);
        int second = -1;
        if (std::string_view(c.settings).starts_with("maxpacket1")) {
            const std::string big(5000, 'x');
            ::send(first, big.data(), big.size(), MSG_NOSIGNAL);
            EXPECT_TRUE(closedByPeer(first, 3000));
        } else if (std::string_view(c.settings).starts_with("connections1")) {
            second = connectTcp(port);
            EXPECT_TRUE(closedByPeer(second, 3000));
            EXPECT_FALSE(closedByPeer(first, 300));
        } else {
            EXPECT_TRUE(closedByPeer(first, 3000));
        }
        EXPECT_TRUE(logHas(c.logged));
        ::close(first);
        if (second >= 0)
            ::close(second);
        EXPECT_TRUE(packets().empty());
        ASSERT_TRUE(processes.stopReceiver());
        ASSERT_TRUE(eventually([&] { return !processes.receiverPresent(); }));
        processes.reapChildren();
    }
}

// What a receiver killed while storing left: a data file whose reference file was still under its temporary name
// is completed; temporary files of pairs never completed are removed; a lone data file older than the start goes to
// the error directory with a log line.
TEST_F(ReceiverProcess, LeftoversOfAKilledReceiverAreCompletedOrSetAside) {
    dir.write("X0100005.rd1", "H|1\r\n");
    dir.write("X0100005.tx1.part", "H|1\r\n");
    dir.write("X0100006.rd1", "half\r\n");
    dir.write("X0100007.rd1.part", "never acknowledged\r\n");
    dir.write("X0100008.tx1.part", "never acknowledged\r\n");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {"X0100005.rd1", "X0100006.rd1"})
        std::filesystem::last_write_time(dir / name, old);
    std::filesystem::create_directories(dir / "in");
    ASSERT_TRUE(launch((dir / "in").string() + "/*.res 10 SERVER 30000 100"));
    ASSERT_TRUE(eventArrives(EventReady));
    EXPECT_EQ(dir.read("X0100005.tx1"), "H|1\r\n");
    EXPECT_TRUE(dir.exists("X0100005.rd1"));
    for (const char* gone : {"X0100005.tx1.part", "X0100007.rd1.part", "X0100008.tx1.part"})
        EXPECT_FALSE(dir.exists(gone)) << gone;
    ASSERT_TRUE(eventually([&] { return dir.exists("error/X0100006.rd1"); }));
    EXPECT_FALSE(dir.exists("X0100006.rd1"));
    EXPECT_TRUE(logHas("X0100006.rd1 had no reference file"));
}
