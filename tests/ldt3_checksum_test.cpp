/*
 * Tests obtainChecksum, which hands packet bytes to the checksum tool and returns the digest the
 * tool leaves in hash.txt, and finishLdt3, which closes an LDT 3 body with that digest. The tool
 * is started from the program directory with the path of testfile.ldt in the data directory as its
 * only argument and that directory as its working directory. Afterwards both files must be gone,
 * and a stale hash.txt is never taken. FakeRunner replaces the tool run by recording each request
 * and calling a test action that may write hash.txt. Failures return no value and show their
 * messages through the UI.
 */
#include "evaluation/ldt3_checksum.h"

#include "base/codepage.h"
#include "base/text.h"
#include "export/ldt3.h"
#include "platform/fs.h"
#include "support/export_packet.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ql;
using namespace ql::eval;
using namespace ql::writer;
using namespace ql::literals;
namespace fs = std::filesystem;

namespace {

// Records the request and does what the test asks in place of the tool.
class FakeRunner : public platform::ProcessRunner {
public:
    std::vector<platform::ProcessRequest> requests;
    std::function<void(const platform::ProcessRequest&)> action;
    // Always reports a normal exit with code 0, so only what the action writes decides the
    // outcome. The request is recorded before the action runs.
    platform::ProcessResult run(const platform::ProcessRequest& r, Clock&) override {
        requests.push_back(r);
        if (action)
            action(r);
        return {platform::ProcessOutcome::Exited, 0};
    }
};

std::string bodyBytes(const Ldt3Body& b) {
    // The body's lines joined with their line ends are the exact bytes the checksum covers.
    return text::joinLines(b.lines);
}

} // namespace

TEST(Ldt3Checksum, ChecksumLineIsSha1OfTheLinesBefore) {
    test::TempDir data;
    data.write("hash.txt", "0000000000000000000000000000000000000000"); // stale, must not be taken
    auto body =
        writeLdt3Body(test::samplePacketModel(), test::sampleResults(), test::sampleOptions(), test::sampleContext());
    platform::PosixProcessRunner runner;
    SystemClock clock;
    test::ScriptedUi ui;
    ChecksumEnv env{data.path(), QL_BIN_DIR, runner, clock, ui};
    // The real tool from QL_BIN_DIR runs here, so the stale hash.txt has to be replaced rather
    // than read.
    auto checksum = obtainChecksum(bodyBytes(body), env);
    ASSERT_TRUE(checksum.has_value());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(data.exists("hash.txt"));
    EXPECT_FALSE(data.exists("testfile.ldt"));
    const std::string file = finishLdt3(body, *checksum, 2);
    auto lines = text::splitLines(file);
    ASSERT_GE(lines.size(), 2u);
    // The 9300 line is 49 bytes: 3 length digits, 4 FK digits, the 40-character digest and CR LF.
    EXPECT_EQ("049"
              "9300" +
                  *checksum,
              lines[lines.size() - 2]);
    // The file closes with FK 8001 holding 8221.
    EXPECT_EQ("01380018221", lines.back());

    // The same digest from the tool on exactly the bytes before the 9300 line, computed again.
    const std::string before = file.substr(0, file.find("04993"
                                                        "00"));
    ASSERT_EQ(bodyBytes(body), before);
    test::TempDir check;
    check.write("x.ldt", before);
    // Runs the tool directly on a copy, with no timeout given, and reads the hash.txt it leaves in
    // the check directory.
    runner.run({fs::path(QL_BIN_DIR) / kChecksumToolName, {(check / "x.ldt").string()}, check.path()}, clock);
    EXPECT_EQ(check.read("hash.txt"), *checksum);
    // Two runs over the same packet give the same checksum.
    test::ScriptedUi ui2;
    ChecksumEnv env2{data.path(), QL_BIN_DIR, runner, clock, ui2};
    EXPECT_EQ(checksum, obtainChecksum(bodyBytes(body), env2));
}

TEST(Ldt3Checksum, ToolRunWithArgumentVectorFromProgramDirectory) {
    test::TempDir data, program;
    // An empty file is enough: obtainChecksum only needs the tool to exist, because FakeRunner
    // does the run.
    program.write(kChecksumToolName, "");
    FakeRunner runner;
    runner.action = [&](const platform::ProcessRequest& r) {
        // Checks at run time that the packet bytes were already written to the path given as the
        // argument.
        EXPECT_TRUE(fs::exists(r.args.at(0)));
        platform::writeFileAtomic(r.workDir / "hash.txt", "a9993e364706816aba3e25717850c26c9cd0d89d");
    };
    test::FakeClock clock;
    test::ScriptedUi ui;
    ChecksumEnv env{data.path(), program.path(), runner, clock, ui};
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", obtainChecksum("0138000822\r\n", env));
    ASSERT_EQ(1u, runner.requests.size());
    EXPECT_EQ(program / kChecksumToolName, runner.requests[0].program);
    // The tool gets a single argument, the path of testfile.ldt in the data directory, and runs in
    // that directory.
    EXPECT_EQ((std::vector<std::string>{(data / "testfile.ldt").string()}), runner.requests[0].args);
    EXPECT_EQ(data.path(), runner.requests[0].workDir);
}

TEST(Ldt3Checksum, MissingOrMalformedChecksumFails) {
    struct Case {
        const char* name;
        bool toolPresent;
        const char* hashText; // nullptr: the tool writes nothing
        std::vector<std::string> messages;
    };
    test::TempDir program;
    const std::string missingHash = "Die Prüfsumme ist nicht vorhanden.\r\nhash.txt fehlt !"_cp;
    // Upper-case and 8-character digests are refused just like a missing one, with the same
    // message. A missing tool adds its own message first and is never run.
    const std::vector<Case> cases = {
        {"no hash", true, nullptr, {missingHash}},
        {"upper case", true, "A9993E364706816ABA3E25717850C26C9CD0D89D", {missingHash}},
        {"too short", true, "a9993e36", {missingHash}},
        {"tool missing",
         false,
         nullptr,
         {(program / kChecksumToolName).string() + " fehlt !\r\nPrüfen Sie die Installation !"_cp, missingHash}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir data;
        data.write("hash.txt", "a9993e364706816aba3e25717850c26c9cd0d89d"); // stale
        if (c.toolPresent)
            program.write(kChecksumToolName, "");
        else
            fs::remove(program / kChecksumToolName);
        FakeRunner runner;
        runner.action = [&](const platform::ProcessRequest& r) {
            if (c.hashText)
                platform::writeFileAtomic(r.workDir / "hash.txt", c.hashText);
        };
        test::FakeClock clock;
        test::ScriptedUi ui;
        ChecksumEnv env{data.path(), program.path(), runner, clock, ui};
        EXPECT_FALSE(obtainChecksum("x\r\n", env).has_value());
        EXPECT_EQ(c.messages, ui.texts());
        // The tool is run once when present and not at all when missing.
        EXPECT_EQ(c.toolPresent ? 1u : 0u, runner.requests.size());
        // Even on failure, both the stale hash.txt and testfile.ldt are gone afterwards.
        EXPECT_FALSE(data.exists("hash.txt"));
        EXPECT_FALSE(data.exists("testfile.ldt"));
    }
}
