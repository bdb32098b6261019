// The port receiver on a serial line: a pseudo terminal stands in for the cable. The test is the analyser on the
// master side; the real quencom1 process opens the slave side as its device ([settings] device1).

#include "receiver/event_socket.h"
#include "receiver/link_protocol.h"
#include "receiver/receiver_contract.h"
#include "support/bytes.h"
#include "support/local_peers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ql;
using ql::test::eventually;
using namespace ql::receiver;

namespace {

const std::filesystem::path kReceiver = std::filesystem::path(QL_BIN_DIR) / "quencom1";

class SerialReceiver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kReceiver)) << kReceiver;
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        slaveName = name;
        socket = EventSocket::open(dir / kEventSocketName);
        ASSERT_TRUE(socket);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        if (HasFailure() && dir.exists("quencom1.err"))
            std::cerr << "receiver output:\n" << dir.read("quencom1.err");
    }

    // Starts quencom1 as the main program does (working directory = data directory); its standard error goes to
    // quencom1.err in the data directory.
    void launch(const std::string& device, const std::string& parameterLine, const std::string& deviceClass) {
        dir.write("Quenlark.ini", "[settings]\r\ndevice1=" + device + "\r\n");
        const auto args = buildReceiverArguments(parameterLine, dir / kEventSocketName, 1, deviceClass);
        const std::string errPath = (dir / "quencom1.err").string();
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(126);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(kReceiver.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kReceiver.c_str(), argv.data());
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
    }

    bool eventArrives(int event) {
        return eventually([&] {
            for (const auto& e : socket->readPending())
                events.push_back(e.event);
            return std::count(events.begin(), events.end(), event) > 0;
        });
    }
    int countOf(int event) {
        for (const auto& e : socket->readPending())
            events.push_back(e.event);
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    // The analyser side: writes bytes to the line.
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads `count` bytes from the line, waiting up to five seconds.
    std::string receive(std::size_t count) const {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(master, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Sends bytes and returns the one-byte answer.
    std::string exchange(const std::string& bytes) {
        send(bytes);
        return receive(1);
    }

    std::vector<std::filesystem::path> packets() const {
        std::vector<std::filesystem::path> out;
        for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
            const auto name = f.path().filename().string();
            if (name.rfind("X01", 0) == 0 && f.path().extension() == ".tx1")
                out.push_back(f.path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir dir;
    int master = -1;
    int slave = -1;
    std::string slaveName;
    std::unique_ptr<EventSocket> socket;
    pid_t pid = -1;
    std::vector<int> events;
};

const std::string ACK(1, ctl::ACK);
const std::string NAK(1, ctl::NAK);

} // namespace

TEST_F(SerialReceiver, AstmMessageBecomesAPacketPairAndEveryFrameIsAnswered) {
    launch(slaveName, "9600,n,8,1,x 10 ASTM 30000 100", "DocUReader");
    ASSERT_TRUE(eventArrives(EventReady));

    const std::string header = astmFrame(1, "H|\\^&|||DocUReader^^SN100|||||||P|1|20150105142000\r");
    const std::string patient = astmFrame(2, "P|1||4711\r");
    const std::string resultStart = astmFrame(3, "R|1|^^^GLU|norm", ctl::ETB);
    const std::string resultEnd = astmFrame(4, "|mg/dL||N||F\r");
    const std::string terminator = astmFrame(5, "L|1|N\r");
    std::string corrupted = patient;
    corrupted[3] = 'Q'; // "P|1" became "Q|1": the checksum no longer fits

    EXPECT_BYTES_EQ(ACK, exchange(std::string(1, ctl::ENQ)));
    EXPECT_BYTES_EQ(ACK, exchange(header));
    EXPECT_BYTES_EQ(NAK, exchange(corrupted));
    EXPECT_BYTES_EQ(ACK, exchange(patient));
    EXPECT_BYTES_EQ(ACK, exchange(resultStart));
    EXPECT_BYTES_EQ(ACK, exchange(resultEnd));
    EXPECT_BYTES_EQ(ACK, exchange(resultEnd)); // our ACK "got lost": the repeat is answered and dropped
    EXPECT_BYTES_EQ(ACK, exchange(terminator));
    send(std::string(1, ctl::EOT));

    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    const std::string base = packets()[0].stem().string();
    EXPECT_EQ(base, "X0100002");
    EXPECT_BYTES_EQ("1H|\\^&|||DocUReader^^SN100|||||||P|1|20150105142000\r\n"
                    "2P|1||4711\r\n"
                    "3R|1|^^^GLU|norm|mg/dL||N||F\r\n"
                    "5L|1|N\r\n",
                    dir.read(base + ".rd1"));
    // The reference file holds the transmission as it came over the line, up to the frame of the terminator record:
    // the pair is on disk before that frame is acknowledged, so before the EOT comes.
    EXPECT_BYTES_EQ(std::string(1, ctl::ENQ) + header + corrupted + patient + resultStart + resultEnd + resultEnd +
                        terminator,
                    dir.read(base + ".tx1"));
    ASSERT_TRUE(eventArrives(EventOk));
    EXPECT_GE(countOf(EventPacket), 1);

    // A second message on the same line.
    EXPECT_BYTES_EQ(ACK, exchange(std::string(1, ctl::ENQ)));
    EXPECT_BYTES_EQ(ACK, exchange(astmFrame(1, "H|\\^&\r")));
    send(std::string(1, ctl::EOT));
    ASSERT_TRUE(eventually([&] { return packets().size() == 2; }));
    EXPECT_BYTES_EQ("1H|\\^&\r\n", dir.read("X0100003.rd1"));
}

TEST_F(SerialReceiver, Hl7MessageAndItsAcknowledgementFile) {
    launch(slaveName, "9600,n,8,1,x 10 HL7 30000 100", "Swelab-Alfa");
    ASSERT_TRUE(eventArrives(EventReady));

    send("\x0bMSH|^~\\&||Alfa^123||||20240513101112||ORU^R01|77|P|2.3.1\rOBX|1|NM|WBC||7.5\r\x1c\r");
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    EXPECT_BYTES_EQ("MSH|^~\\&||Alfa^123||||20240513101112||ORU^R01|77|P|2.3.1\r\nOBX|1|NM|WBC||7.5\r\n<FS>\r\n",
                    dir.read(packets()[0].stem().string() + ".rd1"));
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "HL7 gets no answer on the link level";

    // The converter's acknowledgement: one list line holding an HL7 frame; the frame goes on the line.
    const std::string ack = "\x0bMSH|^~\\&||Alfa^123||||20240513101112|ACK^R01|77|P|2.3.1\rMSA|AA|77\x1c\r";
    dir.write("Swelab-Alfa.ack", ack + "\r\n");
    EXPECT_BYTES_EQ(ack, receive(ack.size()));
    EXPECT_TRUE(eventually([&] { return !dir.exists("Swelab-Alfa.ack"); }));
    EXPECT_FALSE(dir.exists("Swelab-Alfa.ack.sending"));
}

// A pseudo terminal always runs 8 data bits without parity (the kernel resets those bits), so only the stop bits
// and the baud rate vary here.
TEST_F(SerialReceiver, RawPacketEndsAfterTheCharacterTime) {
    launch(slaveName, "19200,n,8,2,x 10 SPEZIAL 30000 100", "CYBOW300");
    ASSERT_TRUE(eventArrives(EventReady));
    send("No.: 0815\r\nGLU   neg\r\n");
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    EXPECT_BYTES_EQ("No.: 0815\r\nGLU   neg\r\n", dir.read(packets()[0].stem().string() + ".rd1"));
    EXPECT_TRUE(eventArrives(EventReceiving));
}

TEST_F(SerialReceiver, UnopenableDeviceIsReportedAndRetried) {
    launch((dir / "no-such-tty").string(), "9600,n,8,1,x 10 ASTM 30000 100", "DocUReader");
    ASSERT_TRUE(eventArrives(EventInitError));
    // Still running, and it tries again about every 2 s.
    EXPECT_TRUE(eventually([&] { return countOf(EventInitError) >= 2; }));
    EXPECT_EQ(countOf(EventError), 0); // reported once per attempt, as the init error only
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
    EXPECT_NE(dir.read("quencom1.err").find("cannot open " + (dir / "no-such-tty").string()), std::string::npos)
        << dir.read("quencom1.err");
}

TEST_F(SerialReceiver, StxEtxPacketIsAcknowledgedAndKeepsItsFrameInTheReferenceFile) {
    launch(slaveName, "9600,n,8,1,x 10 STXETX 30000 100", "K-1000");
    ASSERT_TRUE(eventArrives(EventReady));
    const std::string frame = std::string(1, ctl::STX) + "D1U1305240000000000815\r\nWBC 0075" + ctl::ETX;
    EXPECT_BYTES_EQ(ACK, exchange(frame));
    ASSERT_TRUE(eventually([&] { return packets().size() == 1; }));
    const std::string base = packets()[0].stem().string();
    EXPECT_BYTES_EQ("D1U1305240000000000815\r\nWBC 0075\r\n", dir.read(base + ".rd1"));
    EXPECT_BYTES_EQ(frame, dir.read(base + ".tx1"));
}

TEST_F(SerialReceiver, DataUnderWayWhenTheReceiverStopsIsHandedOver) {
    launch(slaveName, "9600,n,8,1,x 10 SPEZIAL 30000 20000", "CYBOW300");
    ASSERT_TRUE(eventArrives(EventReady));
    send("GLU   neg\r\n");
    ASSERT_TRUE(eventArrives(EventReceiving));
    EXPECT_TRUE(packets().empty()); // the character time of 20 s has not passed
    dir.write("kill1.job", "13.12.2026 10:00:00\r\n");
    int status = -1;
    ASSERT_TRUE(eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(packets().size(), 1u);
    EXPECT_BYTES_EQ("GLU   neg\r\n", dir.read(packets()[0].stem().string() + ".rd1"));
}
