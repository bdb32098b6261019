/*
 * Runs the checksum tool as a child process through PosixProcessRunner and checks the digest it
 * leaves in hash.txt. Each run gets its own temporary directory as the working directory, which is
 * where hash.txt appears. The tests cover the published vectors, the replacement of high bytes,
 * failing inputs that leave an existing hash untouched, and ignored extra arguments. The last
 * three tests check the runner itself: start failure, exit code, passing arguments without a
 * shell, and the timeout kill measured on a FakeClock.
 */
#include "platform/process.h"

#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ql;
namespace fs = std::filesystem;

namespace {

// QL_BIN_DIR is a compile-time macro, so the tests run the tool from the build tree.
const fs::path kTool = fs::path(QL_BIN_DIR) / "Quenlark_SHAGenerator";

// The working directory is the temporary directory, so a relative hash.txt written by the tool
// lands where the test reads it. The 30 s limit runs on the real SystemClock.
platform::ProcessResult runTool(const test::TempDir& dir, std::vector<std::string> args) {
    platform::PosixProcessRunner runner;
    SystemClock clock;
    return runner.run({kTool, std::move(args), dir.path(), std::chrono::milliseconds(30000)}, clock);
}

// A fresh directory per call means no hash.txt is left over from an earlier call. A failed run
// therefore fails the EXPECTs instead of returning an old digest.
std::string hashOf(const std::string& bytes) {
    test::TempDir dir;
    dir.write("input.bin", bytes);
    auto r = runTool(dir, {(dir / "input.bin").string()});
    EXPECT_EQ(platform::ProcessOutcome::Exited, r.outcome);
    EXPECT_EQ(0, r.exitCode);
    return dir.read("hash.txt");
}

} // namespace

// The published SHA-1 test vectors (FIPS 180 examples), in lower case and without a line break.
TEST(ChecksumTool, PublishedTestVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        // Only the first 20 characters go into the trace, so the million-character case does not
        // flood the failure output.
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(c.digest, hashOf(c.message));
    }
}

TEST(ChecksumTool, BytesAbove127CountAsQuestionMark) {
    // Equal digests show that byte 0xE4 is hashed as if it were '?'.
    EXPECT_EQ(hashOf("?"), hashOf("\xE4"));
    // The literal is split because "\x84b" would be read as a single longer hex escape. CR and LF
    // pass through unchanged; only the two high bytes turn into '?'.
    EXPECT_EQ(hashOf("a?b?\r\n"), hashOf("a\x84"
                                         "b\xFF\r\n"));
    // Shows the tool tells inputs apart, so the equalities above are not met by a tool that hashes
    // everything alike.
    EXPECT_NE(hashOf("a"), hashOf("\xE4"));
}

// The four argument lists are none, a missing file, a directory and an empty string. Each still
// exits with status 0 and leaves hash.txt unchanged.
TEST(ChecksumTool, FailuresLeaveAnExistingHashAlone) {
    test::TempDir dir;
    dir.write("hash.txt", "old");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {(dir / "missing.ldt").string()}, {dir.path().string()}, {""}}) {
        auto r = runTool(dir, args);
        EXPECT_EQ(platform::ProcessOutcome::Exited, r.outcome);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("old", dir.read("hash.txt"));
    }
    // Without any hash.txt none appears.
    test::TempDir empty;
    // The result is ignored; only the absence of hash.txt afterwards matters.
    runTool(empty, {});
    EXPECT_FALSE(empty.exists("hash.txt"));
}

TEST(ChecksumTool, FurtherArgumentsAreIgnored) {
    test::TempDir dir;
    dir.write("a.txt", "abc");
    runTool(dir, {(dir / "a.txt").string(), "extra", "args"});
    // The expected digest is the "abc" vector, so only the first argument was hashed.
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", dir.read("hash.txt"));
}

TEST(ProcessRunner, ReportsStartFailureAndExitCode) {
    platform::PosixProcessRunner runner;
    SystemClock clock;
    test::TempDir dir;
    // A path that does not exist yields StartFailed rather than Exited with some status.
    auto missing = runner.run({dir / "no-such-program", {}, dir.path()}, clock);
    EXPECT_EQ(platform::ProcessOutcome::StartFailed, missing.outcome);
    // The shell's own exit status 3 comes back unchanged in exitCode.
    auto status = runner.run({"/bin/sh", {"-c", "exit 3"}, dir.path(), std::chrono::milliseconds(60000)}, clock);
    EXPECT_EQ(platform::ProcessOutcome::Exited, status.outcome);
    EXPECT_EQ(3, status.exitCode);
}

TEST(ProcessRunner, RunsInTheWorkingDirectoryWithoutAShell) {
    platform::PosixProcessRunner runner;
    SystemClock clock;
    test::TempDir dir;
    // The argument reaches the program as one word, shell characters and all.
    auto r = runner.run({"/usr/bin/touch", {"a b;c$(x)"}, dir.path(), std::chrono::milliseconds(60000)}, clock);
    EXPECT_EQ(platform::ProcessOutcome::Exited, r.outcome);
    EXPECT_TRUE(dir.exists("a b;c$(x)"));
}

TEST(ProcessRunner, KillsAChildThatDoesNotEndInTime) {
    platform::PosixProcessRunner runner;
    test::FakeClock clock;
    test::TempDir dir;
    // With FakeClock the 100 ms limit is counted on the fake clock. waitedMs of at least 100 shows
    // the runner waited out the limit before it reported TimedOut.
    auto r = runner.run({"/bin/sleep", {"30"}, dir.path(), std::chrono::milliseconds(100)}, clock);
    EXPECT_EQ(platform::ProcessOutcome::TimedOut, r.outcome);
    EXPECT_GE(clock.waitedMs(), 100);
}
