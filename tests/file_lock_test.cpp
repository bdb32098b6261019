// The platform's file lock: both kinds exclusive between two opens and two processes, shared holders, the question
// that never takes the lock, retries through the clock, and release on close and on the holder's end.

#include "platform/file_lock.h"
#include "platform/process.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::platform {
namespace {

// Parameterised over both lock kinds, so each test of this fixture runs once with whole-file locks
// and once with record locks.
class FileLockTest : public ::testing::TestWithParam<LockKind> {};

// Runs `body` in a forked child; its exit status is the test's verdict from there.
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    // The child leaves with _exit, so it runs none of the parent's atexit handlers or gtest
    // teardown.
    if (child == 0)
        ::_exit(body());
    int status = -1;
    // A child that crashed or was killed is reported as -1, which never equals the 0 the tests
    // expect.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Two objects on one path within one process still exclude each other, for a shared request as
// well as an exclusive one.
TEST_P(FileLockTest, ExclusiveBetweenTwoOpensOfOneProcess) {
    test::TempDir dir;
    FileLock first(dir / "a.lock", GetParam());
    FileLock second(dir / "a.lock", GetParam());
    ASSERT_EQ(first.tryLock(), LockResult::Acquired);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(dir.exists("a.lock")) << "the lock file is created";
    EXPECT_EQ(second.tryLock(), LockResult::Busy);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.tryLock(LockMode::Shared), LockResult::Busy);
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.tryLock(), LockResult::Acquired);
    // After the handover, the first object is the one kept out.
    EXPECT_EQ(first.tryLock(), LockResult::Busy);
}

// Each check runs in a forked child, so the Busy and then Acquired answers show the lock as
// another process sees it.
TEST_P(FileLockTest, ExclusiveBetweenTwoProcesses) {
    test::TempDir dir;
    FileLock mine(dir / "a.lock", GetParam());
    ASSERT_EQ(mine.tryLock(), LockResult::Acquired);
    EXPECT_EQ(inChild([&] {
                  FileLock other(dir / "a.lock", GetParam());
                  return other.tryLock() == LockResult::Busy ? 0 : 1;
              }),
              0);
    mine.release();
    EXPECT_EQ(inChild([&] {
                  FileLock other(dir / "a.lock", GetParam());
                  return other.tryLock() == LockResult::Acquired ? 0 : 1;
              }),
              0);
}

// The writer stays Busy until the last of the two shared holders releases, not just the first.
TEST_P(FileLockTest, SharedHoldersExcludeOnlyAnExclusiveOne) {
    test::TempDir dir;
    FileLock reader1(dir / "a.lock", GetParam());
    FileLock reader2(dir / "a.lock", GetParam());
    FileLock writer(dir / "a.lock", GetParam());
    ASSERT_EQ(reader1.tryLock(LockMode::Shared), LockResult::Acquired);
    EXPECT_EQ(reader2.tryLock(LockMode::Shared), LockResult::Acquired);
    EXPECT_EQ(writer.tryLock(), LockResult::Busy);
    reader1.release();
    EXPECT_EQ(writer.tryLock(), LockResult::Busy);
    reader2.release();
    EXPECT_EQ(writer.tryLock(), LockResult::Acquired);
}

// Leaving the scope must free the lock without an explicit release.
TEST_P(FileLockTest, ReleasedWhenTheObjectEnds) {
    test::TempDir dir;
    {
        FileLock scoped(dir / "a.lock", GetParam());
        ASSERT_EQ(scoped.tryLock(), LockResult::Acquired);
    }
    FileLock next(dir / "a.lock", GetParam());
    EXPECT_EQ(next.tryLock(), LockResult::Acquired);
}

TEST_P(FileLockTest, DiesWithItsProcess) {
    test::TempDir dir;
    // The child takes the lock and ends without releasing it.
    ASSERT_EQ(inChild([&] {
                  // The object is never deleted, so its destructor never runs and only the child's
                  // exit can free the lock.
                  auto* leaked = new FileLock(dir / "a.lock", GetParam());
                  return leaked->tryLock() == LockResult::Acquired ? 0 : 1;
              }),
              0);
    FileLock mine(dir / "a.lock", GetParam());
    EXPECT_EQ(mine.tryLock(), LockResult::Acquired);
}

TEST_P(FileLockTest, RetriesThroughTheClockThenGivesUp) {
    test::TempDir dir;
    test::FakeClock clock;
    FileLock holder(dir / "a.lock", GetParam());
    ASSERT_EQ(holder.tryLock(), LockResult::Acquired);
    FileLock waiter(dir / "a.lock", GetParam());
    // A busy lock costs exactly 50 tries at 20 ms each on the fake clock, which is 1000 ms of
    // waiting, and leaves the waiter without the lock.
    EXPECT_EQ(waiter.tryLock(clock, 50, std::chrono::milliseconds(20)), LockResult::Busy);
    EXPECT_EQ(clock.waitedMs(), 50 * 20);
    EXPECT_FALSE(waiter.held());
    holder.release();
    EXPECT_EQ(waiter.tryLock(clock, 50, std::chrono::milliseconds(20)), LockResult::Acquired);
    EXPECT_EQ(clock.waitedMs(), 50 * 20) << "a free lock is taken without waiting";
}

TEST_P(FileLockTest, LockWaitsForAHolderInAnotherProcess) {
    test::TempDir dir;
    int ready[2];
    // The pipe makes the parent wait until the child really holds the lock. The child then keeps
    // it for 0.2 s and exits, so lock() must block until then and succeed.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        FileLock held(dir / "a.lock", GetParam());
        const bool ok = held.tryLock() == LockResult::Acquired;
        char c = ok ? 1 : 0;
        [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
        ::usleep(200000);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    FileLock waiter(dir / "a.lock", GetParam());
    EXPECT_EQ(waiter.tryLock(), LockResult::Busy);
    EXPECT_TRUE(waiter.lock());
    EXPECT_TRUE(waiter.held());
    int status = -1;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
}

// setText refuses while the lock is not held and leaves the file as it was.
TEST_P(FileLockTest, TextIsWrittenOnlyWhileHeld) {
    test::TempDir dir;
    dir.write("a.lock", "old contents, longer");
    FileLock lock(dir / "a.lock", GetParam());
    EXPECT_FALSE(lock.setText("1"));
    EXPECT_EQ(dir.read("a.lock"), "old contents, longer");
    ASSERT_EQ(lock.tryLock(), LockResult::Acquired);
    // Taking the lock must not truncate the file. The later setText replaces all of the longer old
    // text, not just its first bytes.
    EXPECT_EQ(dir.read("a.lock"), "old contents, longer") << "taking the lock keeps the contents";
    EXPECT_TRUE(lock.setText("1234\n"));
    EXPECT_EQ(dir.read("a.lock"), "1234\n");
}

TEST_P(FileLockTest, NotInheritedByAStartedProgram) {
    test::TempDir dir;
    FileLock lock(dir / "a.lock", GetParam());
    ASSERT_EQ(lock.tryLock(), LockResult::Acquired);
    // The shell writes the targets of its own open descriptors into fds, so the lock file must be
    // absent from that list.
    const auto pid =
        startProcess("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done > fds"}, dir.path());
    ASSERT_TRUE(pid);
    int status = -1;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    const std::string fds = dir.read("fds");
    EXPECT_NE(fds, "") << "the child listed its descriptors";
    EXPECT_EQ(fds.find("a.lock"), std::string::npos) << fds;
}

// A lock file in a directory that does not exist gives Failed, not Busy. The retrying form gives
// up at once without waiting on the clock, and lock() returns false instead of blocking.
TEST_P(FileLockTest, AMissingDirectoryFails) {
    test::TempDir dir;
    test::FakeClock clock;
    FileLock lock(dir / "missing" / "a.lock", GetParam());
    EXPECT_EQ(lock.tryLock(), LockResult::Failed);
    EXPECT_EQ(lock.tryLock(clock, 50, std::chrono::milliseconds(20)), LockResult::Failed);
    EXPECT_EQ(clock.waitedMs(), 0);
    EXPECT_FALSE(lock.lock());
    EXPECT_FALSE(lock.held());
}

// Gives the two instances readable names in test output.
INSTANTIATE_TEST_SUITE_P(BothKinds, FileLockTest, ::testing::Values(LockKind::WholeFile, LockKind::Record),
                         [](const auto& info) { return info.param == LockKind::WholeFile ? "Flock" : "Record"; });

// recordLockHeldElsewhere only asks: it creates no file, keeps the contents, and leaves the lock
// free. It sees a holder in its own process as well as from a child.
TEST(RecordLockQuestion, AsksWithoutTaking) {
    test::TempDir dir;
    const auto file = dir / "pid";
    EXPECT_FALSE(recordLockHeldElsewhere(file));
    EXPECT_FALSE(dir.exists("pid")) << "asking creates no file";
    dir.write("pid", "123\n");
    EXPECT_FALSE(recordLockHeldElsewhere(file));
    // Asking leaves the lock free for the next taker.
    FileLock holder(file, LockKind::Record);
    ASSERT_EQ(holder.tryLock(), LockResult::Acquired);
    EXPECT_TRUE(recordLockHeldElsewhere(file));
    EXPECT_TRUE(recordLockHeldElsewhere(file)) << "asking twice changes nothing";
    EXPECT_EQ(inChild([&] { return recordLockHeldElsewhere(file) ? 0 : 1; }), 0);
    holder.release();
    EXPECT_FALSE(recordLockHeldElsewhere(file));
    EXPECT_EQ(dir.read("pid"), "123\n");
}

// A shared record holder also counts as held.
TEST(RecordLockQuestion, SeesASharedHolderAndNoFlock) {
    test::TempDir dir;
    const auto file = dir / "pid";
    FileLock reader(file, LockKind::Record);
    ASSERT_EQ(reader.tryLock(LockMode::Shared), LockResult::Acquired);
    EXPECT_TRUE(recordLockHeldElsewhere(file));
    reader.release();
    // The two kinds do not see each other on Linux: a flock is no record lock.
    FileLock flocked(file, LockKind::WholeFile);
    ASSERT_EQ(flocked.tryLock(), LockResult::Acquired);
    EXPECT_FALSE(recordLockHeldElsewhere(file));
    FileLock record(file, LockKind::Record);
    EXPECT_EQ(record.tryLock(), LockResult::Acquired);
}

} // namespace
} // namespace ql::platform
