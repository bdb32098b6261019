/*
 * Covers the pieces that link the program to its receiver: the event line format and the datagram
 * socket that carries it, the receiver's argument vector, the PID-file lock that marks a receiver
 * as present, process launching and packet naming. Every test works in its own temporary directory
 * and shares no state with the others. Where a second process is needed to hold or contest a lock,
 * the test forks a child and waits for it, or exchanges pipe messages with it. Each child ends
 * with _exit so that the forked copy never runs the test framework's teardown.
 */
#include "base/file_list.h"
#include "platform/fs.h"
#include "platform/name_lock.h"
#include "receiver/event_socket.h"
#include "receiver/packet_store.h"
#include "receiver/pid_lock.h"
#include "receiver/process_control.h"
#include "receiver/receiver_contract.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ql;
using namespace ql::receiver;

TEST(ReceiverContract, EventLines) {
    EXPECT_EQ(formatEventLine(1, 5), "1 5\n");
    struct Case {
        const char* line;
        bool ok;
        int port;
        int event;
    };
    // A line is the port, a space and the event. Surrounding whitespace and CR/LF are accepted,
    // but a missing or third field, non-digits, an empty line and a negative port are refused.
    const Case cases[] = {{"1 5", true, 1, 5},  {" 2 12\r\n", true, 2, 12}, {"1 13", true, 1, 13},
                          {"1", false, 0, 0},   {"1 5 7", false, 0, 0},     {"a 5", false, 0, 0},
                          {"1 x", false, 0, 0}, {"", false, 0, 0},          {"-1 3", false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parseEventLine(c.line);
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(parsed->port, c.port);
            EXPECT_EQ(parsed->event, c.event);
        }
    }
}

TEST(ReceiverContract, ArgumentsRoundTrip) {
    // The mode's five words are split. word1, "10", protocol and total timeout come first, then
    // "0", the socket path, the port as text and the device class with "-N" appended. The fifth
    // word, "100", becomes the char time at the end.
    const auto args = buildReceiverArguments("9600,n,8,1,x 10 STXETX 30000 100", "/d/quenlark.evt", 1, "Swelab-Alfa");
    const std::vector<std::string> expected = {"9600,n,8,1,x",    "10", "STXETX",        "30000", "0",
                                               "/d/quenlark.evt", "1",  "Swelab-Alfa-N", "100"};
    ASSERT_EQ(args, expected);
    const auto parsed = parseReceiverArguments(args);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->word1, "9600,n,8,1,x");
    EXPECT_EQ(parsed->protocol, "STXETX");
    EXPECT_EQ(parsed->totalTimeout, "30000");
    EXPECT_EQ(parsed->eventSocket, "/d/quenlark.evt");
    EXPECT_EQ(parsed->port, "1");
    EXPECT_EQ(stripDeviceClassSuffix(parsed->deviceClass), "Swelab-Alfa");
    EXPECT_EQ(parsed->charTime, "100");
    // A vector of the wrong length is refused rather than read partly.
    EXPECT_FALSE(parseReceiverArguments({"a", "b"}));
    // Only a trailing "-N" is removed, so "K-1000" stays whole and "-N" alone becomes empty.
    EXPECT_EQ(stripDeviceClassSuffix("K-1000"), "K-1000");
    EXPECT_EQ(stripDeviceClassSuffix("-N"), "");
    EXPECT_EQ(killJobName(1), "kill1.job");
}

TEST(EventSocket, DeliversEventsAndSkipsMalformedLines) {
    test::TempDir dir;
    const auto path = dir / "quenlark.evt";
    std::string error;
    auto socket = EventSocket::open(path, &error);
    ASSERT_TRUE(socket) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket file allows only its owner to read and write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // With no datagram queued, readPending returns at once with an empty list instead of waiting.
    EXPECT_TRUE(socket->readPending().empty());

    EventSender sender(path);
    EXPECT_TRUE(sender.send(1, 1));
    EXPECT_TRUE(sender.send(1, 3));
    // A datagram that is no event line.
    const int raw = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const char junk[] = "hello";
    // The datagram is sent without its terminating NUL, so exactly five bytes arrive.
    ASSERT_EQ(::sendto(raw, junk, sizeof junk - 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 5);
    ::close(raw);
    EXPECT_TRUE(sender.send(1, 5));

    const auto events = socket->readPending();
    // The junk datagram is skipped, and the three valid events come back in the order they were
    // sent.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event, 1);
    EXPECT_EQ(events[1].event, 3);
    EXPECT_EQ(events[2].event, 5);
    EXPECT_EQ(events[2].port, 1);

    // Destroying the socket removes its file from the directory.
    socket.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    // Nobody listens any more: the event is dropped, the sender does not block.
    EXPECT_FALSE(sender.send(1, 6));
}

TEST(EventSocket, StaleSocketFileIsReplaced) {
    test::TempDir dir;
    const auto path = dir / "quenlark.evt";
    {
        // A socket file left behind by a run that ended without cleaning up.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // Binding creates the socket file; closing the descriptor leaves that file behind with
        // nobody listening.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    auto socket = EventSocket::open(path);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(EventSender(path).send(1, 2));
    EXPECT_EQ(socket->readPending().size(), 1u);
}

TEST(EventSocket, RegularFileInTheWayIsNotDeleted) {
    test::TempDir dir;
    dir.write("quenlark.evt", "data");
    std::string error;
    // A regular file at the path makes open fail with a bind error, and the file keeps its
    // content.
    EXPECT_FALSE(EventSocket::open(dir / "quenlark.evt", &error));
    EXPECT_NE(error.find("cannot bind"), std::string::npos);
    EXPECT_EQ(dir.read("quenlark.evt"), "data");
}

TEST(EventSocket, DeepDataDirectoryBeyondTheAddressLength) {
    test::TempDir dir;
    auto deep = dir.path();
    for (int i = 0; i < 6; ++i)
        deep /= std::string(30, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const auto path = deep / "quenlark.evt";
    // Six 30-character components make the path longer than sun_path can hold, yet open and send
    // must still work.
    ASSERT_GT(path.string().size(), sizeof(sockaddr_un::sun_path));
    auto socket = EventSocket::open(path);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(std::filesystem::exists(path));
    EventSender sender(path);
    EXPECT_TRUE(sender.send(1, 9));
    const auto events = socket->readPending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, 9);
    socket.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

namespace {

// A child process that holds the presence lock on `file` until its pipe is closed.
pid_t holdLock(const std::filesystem::path& file, int& releasePipe) {
    // The child writes to "ready" once it holds the lock, then blocks reading "release" until the
    // parent closes its end.
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        PidLock lock;
        if (!lock.acquire(file))
            ::_exit(1);
        char c = 1;
        [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
        // The read returns at end of file once the parent closes release[1], and the lock goes
        // away when the child exits.
        [[maybe_unused]] auto r = ::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    // This blocks until the child holds the lock. If acquire fails, the child's exit closes the
    // pipe and the read returns anyway.
    [[maybe_unused]] auto r = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    // The caller owns this descriptor; closing it is what lets the holder exit.
    releasePipe = release[1];
    return pid;
}

} // namespace

TEST(ProcessControl, PresenceFollowsThePidFileLock) {
    test::TempDir dir;
    LinuxProcessControl processes(dir.path());
    EXPECT_FALSE(processes.receiverPresent());
    dir.write(kPidFileName, "12345\n");
    // Presence depends on a held lock, not on the file or the pid written in it.
    EXPECT_FALSE(processes.receiverPresent()) << "a pid file without lock is a receiver that ended";

    int release = -1;
    const pid_t holder = holdLock(dir / kPidFileName, release);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(processes.receiverPresent());
    EXPECT_EQ(lockHolder(dir / kPidFileName), holder);
    // The holder is not our receiver program: it is not signalled.
    EXPECT_FALSE(isReceiverProcess(holder));
    EXPECT_FALSE(processes.stopReceiver());
    EXPECT_EQ(::kill(holder, 0), 0);

    ::close(release);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_FALSE(processes.receiverPresent());
}

TEST(ProcessControl, LaunchUsesArgumentVectorWorkingDirectoryAndCleanState) {
    test::TempDir dir;
    LinuxProcessControl processes(dir.path());
    ASSERT_TRUE(processes.programExists("/bin/sh"));
    EXPECT_FALSE(processes.programExists(dir / "nope"));
    // A directory is not a program, even though it has execute permission.
    EXPECT_FALSE(processes.programExists(dir.path()));

    // A descriptor without close-on-exec and a blocked SIGTERM must not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // SIGTERM stays blocked during launch; the child's SigBlk line must show an empty mask.
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &term, &old), 0);

    // The script records its working directory, each argument followed by "|", whether the leaky
    // descriptor is open and its blocked signals. It writes "done" last, as the marker that out is
    // complete.
    const std::string script = "pwd > out; printf '%s|' \"$@\" >> out; echo >> out;"
                               "if [ -e /proc/self/fd/" +
                               std::to_string(leaky) +
                               " ]; then echo leaked >> out; else echo closed >> out; fi;"
                               "grep SigBlk /proc/self/status >> out; echo done > done";
    // "sh" becomes $0, and "a b" and "$HOME;x" must arrive unsplit and unexpanded as single
    // arguments.
    const bool started = processes.launch("/bin/sh", {"-c", script, "sh", "a b", "$HOME;x"}, dir.path());
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::close(leaky);
    ASSERT_TRUE(started);
    // Polls for up to 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && !dir.exists("done"); ++i)
        ::usleep(10000);
    ASSERT_TRUE(dir.exists("done"));
    EXPECT_EQ(dir.read("out"),
              std::filesystem::canonical(dir.path()).string() + "\na b|$HOME;x|\nclosed\nSigBlk:\t0000000000000000\n");
}

TEST(ProcessControl, LaunchOfAMissingProgramFails) {
    test::TempDir dir;
    LinuxProcessControl processes(dir.path());
    // A missing program or a missing working directory both make launch itself return false.
    EXPECT_FALSE(processes.launch(dir / "quencom1", {}, dir.path()));
    EXPECT_FALSE(processes.launch("/bin/true", {}, dir / "no-such-dir"));
}

TEST(PacketStore, PacketTextEndsEveryLineWithCrLf) {
    // Bare LF, bare CR and CRLF each become CRLF, and an unterminated last line gets one; empty
    // input stays empty.
    EXPECT_EQ(packetText("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(packetText(""), "");
}

TEST(PacketStore, NamesComeFromTheSharedCounterUnderTheNameLock) {
    test::TempDir dir;
    test::FakeClock clock;
    test::ScriptedUi ui;
    // The counter stands at 41, and the file for the next number, X010002A, already exists.
    dir.write("Quenlark.last", "41\r\n");
    // A data file of the next number already exists: that name is taken.
    dir.write("X010002A.rd1", "other");
    PacketStore store(dir.path(), 1, ui, clock);

    platform::NameLock busy(dir.path());
    ASSERT_TRUE(busy.acquire(clock, "1"));
    // While another holder has the name lock, store fails, reports one message and writes nothing.
    EXPECT_FALSE(store.store("A\r\n"));
    EXPECT_EQ(ui.messages.size(), 1u);
    // Only the pre-existing X010002A matches, so the failed store left no file.
    EXPECT_EQ(files::listFiles(dir.path(), [](std::string_view n) { return files::wildcardMatch("X01*", n); }).size(),
              1u);
    busy.release();

    // The taken name is skipped, both the .rd1 and .tx1 copies are written, and the counter is
    // saved as 43.
    EXPECT_EQ(store.store("A\r\n"), "X010002B");
    EXPECT_EQ(dir.read("X010002B.rd1"), "A\r\n");
    EXPECT_EQ(dir.read("X010002B.tx1"), "A\r\n");
    EXPECT_EQ(dir.read("Quenlark.last"), "43\r\n");
    EXPECT_EQ(store.store("B\r\n"), "X010002C");
}

TEST(PidLock, SecondHolderIsRefusedAndTheFileNamesTheHolder) {
    test::TempDir dir;
    PidLock lock;
    ASSERT_TRUE(lock.acquire(dir / kPidFileName));
    // The file holds the holder's pid and a newline.
    EXPECT_EQ(dir.read(kPidFileName), std::to_string(::getpid()) + "\n");
    // Another process sees the lock held by this one and cannot take it.
    const pid_t child = ::fork();
    if (child == 0) {
        PidLock other;
        const bool refused = !other.acquire(dir / kPidFileName);
        const auto holder = lockHolder(dir / kPidFileName);
        ::_exit(!refused ? 1 : !holder ? 2 : *holder != ::getppid() ? 3 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
