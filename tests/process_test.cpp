// Starting programs: the one fork and exec of the platform, with the exit status, a failed start reported back, the
// working directory, arguments passed without a shell, and the clean state of a receiver-style start.

#include "platform/process.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::platform {
namespace {

// Blocks until the child ends and reaps it. Returns its exit code, or -1 when waitpid fails or the
// child ended by a signal.
int waitFor(ProcessId pid) {
    int status = -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(StartProcess, ReportsTheExitStatus) {
    test::TempDir dir;
    for (int code : {0, 1, 7, 126}) {
        SCOPED_TRACE(code);
        // The child's exit code comes back unchanged, 126 included.
        const auto pid = startProcess("/bin/sh", {"-c", "exit " + std::to_string(code)}, dir.path());
        ASSERT_TRUE(pid);
        EXPECT_EQ(waitFor(*pid), code);
    }
}

TEST(StartProcess, AFailedExecIsReportedAndCollected) {
    test::TempDir dir;
    // Each failed start returns no id: a missing program, a file without execute permission and,
    // with Fresh, a missing working directory.
    EXPECT_FALSE(startProcess(dir / "no-such-program", {}, dir.path()));
    dir.write("not-executable", "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(startProcess(dir / "not-executable", {}, dir.path()));
    EXPECT_FALSE(startProcess("/bin/true", {}, dir / "no-such-dir", ChildState::Fresh));
    // No child is left behind to collect.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(StartProcess, RunsInTheWorkingDirectoryWithVerbatimArguments) {
    test::TempDir dir;
    // The script writes its directory, then each argument followed by |. sh fills $0, so a b,
    // $HOME;x and * arrive as $1 to $3 with no splitting or expansion.
    const std::string script = "pwd > out; printf '%s|' \"$@\" >> out";
    for (auto state : {ChildState::Inherited, ChildState::Fresh}) {
        const auto pid = startProcess("/bin/sh", {"-c", script, "sh", "a b", "$HOME;x", "*"}, dir.path(), state);
        ASSERT_TRUE(pid);
        EXPECT_EQ(waitFor(*pid), 0);
        EXPECT_EQ(dir.read("out"), std::filesystem::canonical(dir.path()).string() + "\na b|$HOME;x|*|");
    }
}

TEST(StartProcess, AnEmptyWorkingDirectoryKeepsOurs) {
    test::TempDir dir;
    // An empty working directory leaves the child in ours, so the output file is given by absolute
    // path.
    const auto pid = startProcess("/bin/sh", {"-c", "pwd > " + (dir / "out").string()}, {});
    ASSERT_TRUE(pid);
    EXPECT_EQ(waitFor(*pid), 0);
    EXPECT_EQ(dir.read("out"), std::filesystem::current_path().string() + "\n");
}

TEST(StartProcess, AFreshChildHasItsOwnGroupAndNoBlockedSignal) {
    test::TempDir dir;
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // SIGTERM is blocked around both starts. The inherited child reports its process group; the
    // fresh one reports its blocked mask, its pid and its process group.
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &term, &old), 0);
    const auto inherited = startProcess("/bin/sh", {"-c", "cut -d' ' -f5 /proc/$$/stat > inherited"}, dir.path());
    const auto fresh = startProcess("/bin/sh",
                                    {"-c", "grep SigBlk /proc/self/status > out; echo $$ >> out; "
                                           "cut -d' ' -f5 /proc/$$/stat >> out"},
                                    dir.path(), ChildState::Fresh);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(inherited);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(waitFor(*inherited), 0);
    EXPECT_EQ(waitFor(*fresh), 0);
    EXPECT_EQ(dir.read("inherited"), std::to_string(::getpgrp()) + "\n") << "an inherited start stays in our group";
    // A Fresh child has an empty blocked mask and a group id equal to its pid, so it leads a group
    // of its own.
    EXPECT_EQ(dir.read("out"),
              "SigBlk:\t0000000000000000\n" + std::to_string(*fresh) + "\n" + std::to_string(*fresh) + "\n");
}

TEST(StartProcess, EndedChildrenAreCollectedAndTerminationIsRequested) {
    test::TempDir dir;
    const auto sleeper = startProcess("/bin/sleep", {"30"}, dir.path());
    ASSERT_TRUE(sleeper);
    EXPECT_FALSE(childEnded(*sleeper));
    EXPECT_TRUE(requestTermination(*sleeper));
    bool ended = false;
    // Polls up to 500 times at 10 ms, 5 s in all, for the terminated sleeper to end.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = childEnded(*sleeper);
        if (!ended)
            ::usleep(10000);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(childEnded(*sleeper)) << "an id that is no longer our child counts as ended";
}

TEST(StartProcess, ExecutableFiles) {
    test::TempDir dir;
    // isExecutableFile accepts /bin/sh but refuses a directory, a missing path and a plain file
    // written without execute permission.
    EXPECT_TRUE(isExecutableFile("/bin/sh"));
    EXPECT_FALSE(isExecutableFile(dir.path())) << "a directory";
    EXPECT_FALSE(isExecutableFile(dir / "missing"));
    dir.write("plain", "x");
    EXPECT_FALSE(isExecutableFile(dir / "plain"));
    EXPECT_EQ(currentProcessId(), ::getpid());
}

TEST(ProcessRunner, WaitsForTheExitStatusOrTheTimeOut) {
    test::TempDir dir;
    test::FakeClock clock;
    PosixProcessRunner runner;
    // run waits using the given clock. A 50 ms limit gives TimedOut for the sleeper, a shell that
    // sends itself SIGKILL gives Crashed, and a missing program gives StartFailed.
    auto result = runner.run({"/bin/sh", {"-c", "echo hi > out; exit 3"}, dir.path()}, clock);
    EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(dir.read("out"), "hi\n");

    result = runner.run({dir / "missing", {}, dir.path()}, clock);
    EXPECT_EQ(result.outcome, ProcessOutcome::StartFailed);

    result = runner.run({"/bin/sleep", {"30"}, dir.path(), std::chrono::milliseconds(50)}, clock);
    EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut);

    result = runner.run({"/bin/sh", {"-c", "kill -9 $$"}, dir.path()}, clock);
    EXPECT_EQ(result.outcome, ProcessOutcome::Crashed);
}

} // namespace
} // namespace ql::platform
