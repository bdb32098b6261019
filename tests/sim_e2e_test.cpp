// The analyser simulator against the real port receiver, for every exchange protocol: quencom1 runs on a data
// directory with a TCP port or a serial line (two pseudo terminals joined by this test stand in for the cable), the
// simulator replays a packet file, and the packet pair on disk and the simulator's report and exit status are checked.
// For HL7 the test plays the converter: it answers each received message with an acknowledgement file.

#include "receiver/event_socket.h"
#include "receiver/receiver_contract.h"
#include "support/local_peers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace ql;
using ql::test::eventually;

namespace {

namespace fs = std::filesystem;

const fs::path kReceiver = fs::path(QL_BIN_DIR) / "quencom1";
const fs::path kSimulator = fs::path(QL_BIN_DIR) / "quenlark-sim";

// Two pseudo terminals whose master sides this test joins: what one slave sends, the other receives.
class NullModem {
public:
    NullModem() {
        for (auto& end : m_ends) {
            char name[256] = {};
            if (::openpty(&end.master, &end.slave, name, nullptr, nullptr) != 0)
                return;
            termios t{};
            ::tcgetattr(end.slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(end.slave, TCSANOW, &t);
            end.name = name;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~NullModem() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto& end : m_ends) {
            ::close(end.master);
            ::close(end.slave);
        }
    }
    std::string device(int i) const { return m_ends[i].name; }

private:
    struct End {
        int master = -1;
        int slave = -1;
        std::string name;
    };
    void run() {
        while (!m_stop) {
            pollfd p[2] = {{m_ends[0].master, POLLIN, 0}, {m_ends[1].master, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                char buf[512];
                const ssize_t n = ::read(m_ends[i].master, buf, sizeof buf);
                if (n > 0 && ::write(m_ends[1 - i].master, buf, static_cast<std::size_t>(n)) != n)
                    ADD_FAILURE() << "the line lost bytes";
            }
        }
    }
    End m_ends[2];
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs `program` with `args` in `cwd`, its standard output and error into `output`.
pid_t startProcess(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                   const fs::path& output) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status of a process that ends within `seconds`, or -1.
int exitStatus(pid_t pid, int seconds) {
    int status = -1;
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The control id (MSH-10) of the HL7 message in a data file.
std::string controlId(const std::string& data) {
    std::size_t at = data.find("MSH");
    for (int field = 0; at != std::string::npos && field < 9; ++field)
        at = data.find('|', at + 1);
    return at == std::string::npos ? std::string() : data.substr(at + 1, data.find_first_of("|\r", at + 1) - at - 1);
}

const char kAstmFile[] = "H|\\^&|||K-1000^1|||||||P|1\n"
                         "P|1||4711\n"
                         "C|1|I|%s|G\n"
                         "R|1|^^^WBC|7.5|G/l\n"
                         "R|2|^^^RBC|4.5|T/l\n"
                         "R|3|^^^HGB|14.1|g/dl\n"
                         "R|4|^^^HCT|41|%%\n"
                         "L|1|N\n";
const std::string kLong(300, 'x'); // a comment of more than one frame (ETB frame + ETX frame)

std::string astmFile() {
    char buf[1024];
    std::snprintf(buf, sizeof buf, kAstmFile, kLong.c_str());
    return buf;
}
// Stored with the number of each record's first frame in front; the comment takes frames 3 and 4, and after frame 7
// the numbers go on with 0.
const std::string kAstmData = "1H|\\^&|||K-1000^1|||||||P|1\r\n2P|1||4711\r\n3C|1|I|" + kLong +
                              "|G\r\n5R|1|^^^WBC|7.5|G/l\r\n6R|2|^^^RBC|4.5|T/l\r\n7R|3|^^^HGB|14.1|g/dl\r\n"
                              "0R|4|^^^HCT|41|%\r\n1L|1|N\r\n";

const char kHl7File[] = "MSH|^~\\&|Sim|Lab|||20240513101112||ORU^R01|CTL1|P|2.3.1\n"
                        "OBR|1|||1234\n"
                        "OBX|1|NM|1^WBC||7.5|G/l\n";
const char kHl7Data[] =
    "MSH|^~\\&|Sim|Lab|||20240513101112||ORU^R01|CTL1|P|2.3.1\r\nOBR|1|||1234\r\nOBX|1|NM|1^WBC||7.5|G/l"
    "\r\n<FS>\r\n";

struct Case {
    const char* name;
    bool serial;
    const char* receiverProtocol; // word 3 of the receiver's parameter line
    std::vector<std::string> simArgs;
    std::string file;
    std::vector<std::string> stored; // the data files expected, in order
    int exitStatus;
    std::string report; // a part of the simulator's report
    const char* hl7Answer = "AA";
};

const Case kCases[] = {
    {"AstmOverTcp",
     false,
     "TCPIP-ASTM",
     {"--protocol", "astm"},
     astmFile(),
     {kAstmData},
     0,
     "sample.txt: accepted (9 frame(s), 10 ACK, 0 NAK, EOT)"},
    // A damaged frame is refused and taken when repeated; a frame sent again after its ACK is dropped.
    {"AstmOverSerialWithLineFaults",
     true,
     "ASTM",
     {"--protocol", "astm", "--bad-checksum", "2", "--repeat-frame", "3"},
     astmFile(),
     {kAstmData},
     0,
     "sample.txt: accepted (9 frame(s), 11 ACK, 1 NAK, EOT)"},
    // Six sends of a frame refused: the analyser gives up, nothing is stored.
    {"AstmRefusedSixTimes",
     false,
     "TCPIP-ASTM",
     {"--protocol", "astm", "--bad-checksum", "2:6"},
     astmFile(),
     {},
     1,
     "sample.txt: NOT accepted (frame 2 refused 6 times; 9 frame(s), 2 ACK, 6 NAK)"},
    {"StxEtxOverSerial",
     true,
     "STXETX",
     {"--protocol", "stxetx"},
     "line 1\r\nline 2\r\n",
     {"line 1\r\nline 2\r\n"},
     0,
     "sample.txt: accepted (ACK)"},
    {"Hl7OverTcp",
     false,
     "TCPIP-HL7",
     {"--protocol", "hl7"},
     kHl7File,
     {kHl7Data},
     0,
     "sample.txt: accepted (MSA AA, control id CTL1)"},
    {"Hl7OverSerial",
     true,
     "HL7",
     {"--protocol", "hl7"},
     kHl7File,
     {kHl7Data},
     0,
     "sample.txt: accepted (MSA AA, control id CTL1)"},
    {"Hl7ErrorAnswer",
     false,
     "TCPIP-HL7",
     {"--protocol", "hl7"},
     kHl7File,
     {kHl7Data},
     1,
     "sample.txt: NOT accepted (MSA AE, control id CTL1)",
     "AE"},
    // Raw over TCP: one connection per packet, so each repetition is a packet of its own.
    {"RawOverTcpRepeated",
     false,
     "TCPIP",
     {"--protocol", "raw", "--repeat", "2", "--pace", "200"},
     "H|\\^&|||K-1000\nL|1|N\n",
     {"H|\\^&|||K-1000\r\nL|1|N\r\n", "H|\\^&|||K-1000\r\nL|1|N\r\n"},
     0,
     "sample.txt #2: accepted (21 byte(s) sent)"},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SimulatorAgainstReceiver : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kReceiver)) << kReceiver;
        ASSERT_TRUE(fs::exists(kSimulator)) << kSimulator;
        socket = receiver::EventSocket::open(dir / receiver::kEventSocketName);
        ASSERT_TRUE(socket);
    }
    void TearDown() override {
        if (receiverPid > 0) {
            ::kill(receiverPid, SIGTERM);
            ::waitpid(receiverPid, nullptr, 0);
        }
        if (HasFailure())
            std::cerr << "receiver:\n" << dir.read("quencom1.err") << "simulator:\n" << dir.read("sim.out");
    }

    bool receiverReady() {
        return eventually([&] {
            for (const auto& e : socket->readPending())
                if (e.event == receiver::EventReady)
                    return true;
            return false;
        });
    }

    std::vector<fs::path> packets() const {
        std::vector<fs::path> out;
        for (const auto& f : fs::directory_iterator(dir.path()))
            if (f.path().filename().string().rfind("X01", 0) == 0 && f.path().extension() == ".tx1")
                out.push_back(f.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dataOf(const fs::path& reference) const {
        return dir.read(fs::path(reference).replace_extension(".rd1").filename().string());
    }

    test::TempDir dir;
    std::unique_ptr<receiver::EventSocket> socket;
    pid_t receiverPid = -1;
};

} // namespace

TEST_P(SimulatorAgainstReceiver, ReportsTheAnswerAndTheReceiverStoresThePacket) {
    const Case& c = GetParam();
    NullModem cable;
    std::vector<std::string> target;
    std::string parameterLine;
    if (c.serial) {
        dir.write("Quenlark.ini", "[settings]\r\ndevice1=" + cable.device(0) + "\r\n");
        parameterLine = std::string("9600,n,8,1,x 10 ") + c.receiverProtocol + " 30000 100";
        target = {"--serial", cable.device(1), "--mode", "9600,n,8,1,x"};
    } else {
        const int port = test::freeTcpPort();
        parameterLine = "Port:" + std::to_string(port) + " 10 " + c.receiverProtocol + " 30000 100";
        target = {"--tcp", "127.0.0.1:" + std::to_string(port)};
    }
    receiverPid = startProcess(
        kReceiver, receiver::buildReceiverArguments(parameterLine, dir / receiver::kEventSocketName, 1, "K-1000"),
        dir.path(), dir / "quencom1.err");
    ASSERT_TRUE(receiverReady());

    dir.write("packets/sample.txt", c.file);
    std::vector<std::string> args = target;
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    args.insert(args.end(), {"--timeout", "10000", (dir / "packets").string()});
    const pid_t sim = startProcess(kSimulator, args, dir.path(), dir / "sim.out");

    // Wait for the simulator; meanwhile answer each HL7 message as the converter would.
    std::size_t answered = 0;
    int status = -1;
    ASSERT_TRUE(eventually(
        [&] {
            const auto received = packets();
            for (; answered < received.size() && std::string(c.receiverProtocol).find("HL7") != std::string::npos;
                 ++answered) {
                const std::string id = controlId(dataOf(received[answered]));
                dir.write("K-1000.ack", "\x0bMSH|^~\\&|||Sim|Lab|20240513101112||ACK|" + id + "|P|2.3.1\rMSA|" +
                                            c.hl7Answer + "|" + id + "\x1c\r\r\n");
            }
            return ::waitpid(sim, &status, WNOHANG) == sim;
        },
        60));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    EXPECT_NE(dir.read("sim.out").find(c.report), std::string::npos) << dir.read("sim.out");

    // An unfinished transfer is dropped by the receiver; what was finished is stored whole.
    if (c.stored.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(eventually([&] { return packets().size() == c.stored.size(); })) << packets().size();
    for (std::size_t i = 0; i < c.stored.size(); ++i)
        EXPECT_EQ(dataOf(packets()[i]), c.stored[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Protocols, SimulatorAgainstReceiver, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct Walkthrough {
    const char* deviceClass;
    const char* receiverProtocol;
    const char* simProtocol;
    const char* sample; // below tools/quenlark-sim/samples
    const char* report;
};

const Walkthrough kWalkthroughs[] = {
    {"DocUReader", "TCPIP-ASTM", "astm", "docureader.astm",
     "docureader.astm: accepted (6 frame(s), 7 ACK, 0 NAK, EOT)"},
    {"Hemolyzer-3NG", "TCPIP-HL7", "hl7", "hemolyzer-3ng.hl7",
     "hemolyzer-3ng.hl7: accepted (MSA AA, control id MSG0001)"},
};

} // namespace

// What the README shows: the headless program runs its receiver on a TCP port, the simulator sends a sample packet,
// the answer is positive (for HL7 the converter's own acknowledgement) and the results leave as an LDT file.
TEST(SimulatorAgainstHeadlessProgram, SamplePacketsReachTheLdtExport) {
    const fs::path samples = fs::path(QL_TEST_DATA_DIR) / "../../tools/quenlark-sim/samples";
    const fs::path quenlark = fs::path(QL_BIN_DIR) / "quenlark";
    for (const auto& w : kWalkthroughs) {
        SCOPED_TRACE(w.deviceClass);
        test::TempDir tmp;
        const int port = test::freeTcpPort();
        tmp.write("data/Quenlark.ini", std::string("[geraet]\r\ncom1=") + w.deviceClass +
                                           "\r\n[8220]\r\n0201=123456700\r\n0203=Praxis Dr. Muster\r\n"
                                           "8300=Praxislabor\r\n[settings]\r\nLDT1=1\r\n[mode]\r\ncom1=Port:" +
                                           std::to_string(port) + " 10 " + w.receiverProtocol +
                                           " 30000 100\r\n[last]\r\ncom1=1\r\n");
        const pid_t program = startProcess(quenlark, {"--headless", "--data-dir", (tmp / "data").string()}, tmp.path(),
                                           tmp / "program.err");
        ASSERT_GT(program, 0);
        ASSERT_TRUE(
            eventually([&] { return tmp.read("program.err").find("listening on TCP port") != std::string::npos; }, 30))
            << tmp.read("program.err");

        const pid_t sim = startProcess(
            kSimulator,
            {"--tcp", "127.0.0.1:" + std::to_string(port), "--protocol", w.simProtocol, (samples / w.sample).string()},
            tmp.path(), tmp / "sim.out");
        EXPECT_EQ(exitStatus(sim, 60), 0) << tmp.read("sim.out");
        EXPECT_NE(tmp.read("sim.out").find(w.report), std::string::npos) << tmp.read("sim.out");
        EXPECT_TRUE(eventually([&] { return tmp.exists("data/export/ldt/X0100002.LDT"); }, 30))
            << tmp.read("program.err");

        ::kill(program, SIGTERM);
        ::waitpid(program, nullptr, 0);
    }
}
