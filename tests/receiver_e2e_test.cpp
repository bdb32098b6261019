// The headless program with a TCPIP port: it starts its receiver by itself, a packet sent to the receiver's TCP port
// on 127.0.0.1 is received, handed over and processed, and stopping the program stops the receiver.

#include "base/file_list.h"
#include "base/text.h"
#include "platform/fs.h"
#include "receiver/process_control.h"
#include "receiver/receiver_contract.h"
#include "support/local_peers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ql;
using ql::test::freeTcpPort;
using ql::test::sendTcp;

namespace {

// The program and its receiver take their time to start: wait up to 20 seconds.
bool eventually(const std::function<bool()>& condition, int seconds = 20) {
    return ql::test::eventually(condition, seconds);
}

const std::string kBinary = std::string(QL_BIN_DIR) + "/quenlark";

pid_t startHeadless(const std::filesystem::path& dataDir, const std::filesystem::path& errFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(errFile.c_str(), "w", stderr))
            ::_exit(127);
        ::execl(kBinary.c_str(), kBinary.c_str(), "--headless", "--data-dir", dataDir.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// A normalized packet as the analyser class "DATEI-QNK" sends it.
const char kPacket[] = "H|\\^&|||DATEI-QNK^1|||||||P|1|20240513101112\r\n"
                       "P|1||4711||Muster^Max||19700101|M\r\n"
                       "O|1|12345||^^^HB\r\n"
                       "R|1|^^^HB|14.2|g/dl|||N||F||||20240513101000\r\n"
                       "L|1|N\r\n";

} // namespace

TEST(ReceiverEndToEnd, HeadlessProgramRunsItsReceiverAndProcessesATcpPacket) {
    test::TempDir tmp;
    const auto data = tmp / "data";
    const int port = freeTcpPort();
    tmp.write("data/Quenlark.ini", "[geraet]\r\ncount=89\r\ncom1=DATEI-QNK\r\nGN1=1\r\n"
                                   "[8220]\r\n0201=123456700\r\n0203=Praxis Dr. Muster\r\n0205=Hauptstr. 1\r\n"
                                   "0215=12345\r\n0216=Musterstadt\r\n8300=Praxislabor\r\n8312=000\r\n"
                                   "[settings]\r\nLDT1=1\r\nport1=1\r\n"
                                   "[mode]\r\ncom1=Port:" +
                                       std::to_string(port) +
                                       " 10 TCPIP 30000 100\r\n"
                                       "[last]\r\ncom1=1\r\n");
    const pid_t quenlark = startHeadless(data, tmp / "stderr.log");
    ASSERT_GT(quenlark, 0);
    struct Guard {
        pid_t pid;
        ~Guard() {
            if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } guard{quenlark};

    // [last] com1 = "1": the port counts as switched on and the receiver is started by the first supervision tick.
    const auto pidFile = data / receiver::kPidFileName;
    ASSERT_TRUE(eventually([&] { return receiver::lockHolder(pidFile).has_value(); })) << tmp.read("stderr.log");
    const pid_t receiverPid = *receiver::lockHolder(pidFile);
    EXPECT_TRUE(receiver::isReceiverProcess(receiverPid));
    ASSERT_TRUE(eventually([&] { return tmp.read("stderr.log").find("listening on TCP port") != std::string::npos; }))
        << tmp.read("stderr.log");

    ASSERT_TRUE(sendTcp(port, kPacket));

    // The packet is received as X0100002 and taken up by the evaluation: its stage file in the archive directory
    // holds the records as received.
    ASSERT_TRUE(eventually([&] { return tmp.exists("data/ablage/X0100002.dat"); })) << tmp.read("stderr.log");
    const std::string stage = tmp.read("data/ablage/X0100002.dat");
    EXPECT_NE(stage.find("R|1|^^^HB|14.2|g/dl|||N||F||||20240513101000"), std::string::npos) << stage;
    EXPECT_NE(stage.find("P|1||4711||Muster^Max||19700101|M"), std::string::npos) << stage;
    // Once the LDT writer runs, the result leaves as an LDT file and the packet files are gone.
    const bool exported = eventually(
        [&] {
            return !files::listFiles(data / "export" / "ldt", [](std::string_view n) {
                        return files::wildcardMatch("*.LDT", n);
                    }).empty();
        },
        3);
    if (!exported) {
        EXPECT_EQ(tmp.read("data/X0100002.rd1"), kPacket) << "the packet stays whole until it is exported";
    }

    // Stopping the program stops the receiver.
    ASSERT_EQ(::kill(quenlark, SIGTERM), 0);
    int status = -1;
    ASSERT_EQ(::waitpid(quenlark, &status, 0), quenlark);
    guard.pid = -1;
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(eventually([&] { return !receiver::lockHolder(pidFile).has_value(); }));
    EXPECT_TRUE(eventually([&] { return ::kill(receiverPid, 0) != 0; }));
    // A job left after the receiver ended is the shutdown's own and is deleted by the next start.
    if (tmp.exists("data/kill1.job")) {
        EXPECT_EQ(tmp.read("data/kill1.job"), "wm_quit\r\n");
    }
    EXPECT_FALSE(tmp.exists("data/quenlark.evt"));
    const std::string counters = tmp.read("data/results.log");
    EXPECT_NE(counters.find("com1_5: 1\r\n"), std::string::npos) << counters;
}
