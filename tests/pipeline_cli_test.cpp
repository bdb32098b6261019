// Whole packets through the headless command line: prepared data directories under tests/data/datadirs/records_*,
// run with --headless --once, then the stage files, the directories the packets ended in and the monthly log.

#include "base/codepage.h"
#include "base/text.h"
#include "program/headless.h"
#include "support/fake_clock.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace ql::test {
namespace {

using namespace ql::literals;

class PipelineCli : public HeadlessDataDir {
protected:
    int run(std::string_view scenario) {
        prepare(scenario);
        return HeadlessDataDir::run();
    }
    // The normalized section of a stage file.
    std::vector<std::string> normalized(std::string_view base) const {
        auto lines = text::splitLines(read("ablage/" + std::string(base) + ".dat"));
        auto it = std::find(lines.begin(), lines.end(), "normiert______");
        return it == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, lines.end());
    }
    std::string monthlyLog() const { return read("LL202405.log"); }
    bool logged(std::string_view base, std::string_view reason) const {
        return monthlyLog().find(std::string(base) + ".rd1 > " + std::string(reason) + "\r\n") != std::string::npos;
    }
};

using V = std::vector<std::string>;
const std::string kHeader = "H|\\^&|||Suit^A1|||||||P|1|20240513101112";

TEST_F(PipelineCli, FrameDigitsAndCommentsInTheStageFile) {
    run("records_frame_digits_comments");
    EXPECT_EQ(normalized("X0100001"),
              (V{kHeader, "P|1||4711||Muster^Max||19500101|M", "O|1||345678901||||||||||||||||||||||||||order - note||",
                 "R|1|^^^NA|140|mmol/l||N||F|||||||||||first - part|second|||||", "8R|2|^^^K|4", "R|3|^^^CL|101|mmol/l",
                 "L|1|N"}))
        << stderrText;
    // The stage file begins with the packet lines as they came.
    EXPECT_TRUE(read("ablage/X0100001.dat").starts_with("satellit______\r\n1" + kHeader + "\r\n2P|1||4711"));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("notest/X0100001.rd1"));
}

TEST_F(PipelineCli, AblPacketWithOtherDelimiters) {
    run("records_abl_delimiters");
    EXPECT_EQ(normalized("X0100001"), (V{"H|\\^&|||ABL800^S1|||||||P|1|20240513101112", "P|1||4711||Muster^Max",
                                         "O|1||Sample #^auto", "R|1|^^^pH|7.40|||||F", "L|1|N"}))
        << stderrText;
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("notest/X0100001.rd1"));
}

TEST_F(PipelineCli, SampleIdentifiersThatAreNotAcceptable) {
    EXPECT_EQ(run("records_sample_ids"), app::kExitOk) << stderrText;
    // No result was counted before the pass stopped: no-test directory, logged as "kein Test".
    EXPECT_TRUE(exists("notest/X0100001.rd1"));
    EXPECT_TRUE(exists("notest/X0100001.tx1"));
    EXPECT_TRUE(logged("X0100001", "kein Test"));
    EXPECT_TRUE(exists("error/X0100002.rd1"));
    EXPECT_TRUE(logged("X0100002", "kein Test !"));
    // Rejected packets keep their stage file as a record of what came.
    for (const char* stage : {"ablage/X0100001.dat", "ablage/X0100002.dat"})
        EXPECT_NE(read(stage).find("normiert______"), std::string::npos) << stage;
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100002.tx1"));
}

TEST_F(PipelineCli, InterpretationFailures) {
    EXPECT_EQ(run("records_g_failures"), app::kExitOk) << stderrText;
    for (const char* base : {"X0100001", "X0100002", "X0100003"}) {
        SCOPED_TRACE(base);
        EXPECT_TRUE(exists("error/" + std::string(base) + ".rd1"));
        EXPECT_TRUE(logged(base, "Fehler im Datenaufbau (G)"));
    }
}

TEST_F(PipelineCli, ThreePatientsAreSplitAndEachPartIsEvaluatedOnce) {
    EXPECT_EQ(run("records_three_patients"), app::kExitOk) << stderrText;
    // The received pair is gone; its stage file shows the identifiers shortened once.
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    EXPECT_EQ(normalized("X0100001").size(), 11u);

    const V parts[] = {
        {kHeader, "P|1||123||Eins^Anna|", "O|1||Sample #^auto", "R|1|^^^NA|140|||||P|||||||||||c - 1|||||", "L|1|N"},
        {kHeader, "P|2||456||Zwei^Bernd|", "O|1||Sample #^auto", "R|1|^^^NA|141|||||P", "L|1|N"},
        {kHeader, "P|3||789||Drei^Carla|", "O|1||345678901|", "R|1|^^^NA|142|||||P", "L|1|N"},
    };
    const char* bases[] = {"X0100002", "X0100003", "X0100004"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(bases[i]);
        // Each part was evaluated in the same run, without shortening its identifier a second time.
        EXPECT_EQ(normalized(bases[i]), parts[i]);
        EXPECT_EQ(text::splitLines(read("error/" + std::string(bases[i]) + ".rd1")), parts[i]);
        EXPECT_TRUE(logged(bases[i], "Fehler im Datenaufbau (G)"));
    }
    EXPECT_FALSE(exists("X0100005.rd1"));
    EXPECT_FALSE(exists("Split.lst"));
}

} // namespace
} // namespace ql::test
