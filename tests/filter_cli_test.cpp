// Whole packets through the headless service with a test list: prepared data directories under
// tests/data/datadirs/filter_*, run in-process and as the real binary.

#include "base/codepage.h"
#include "base/text.h"
#include "program/headless.h"
#include "support/fake_clock.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::test {
namespace {

class FilterRun : public HeadlessDataDir {
protected:
    // The lines of the stage file after its marker line "gefiltert_____".
    std::vector<std::string> filteredSection() const {
        std::vector<std::string> lines = text::splitLines(read("ablage/X0100001.dat"));
        auto marker = std::find(lines.begin(), lines.end(), "gefiltert_____");
        if (marker == lines.end())
            return {};
        return {marker + 1, lines.end()};
    }
};

TEST_F(FilterRun, PacketIsRenamedConvertedAndOrderedByTheTestList) {
    prepare("filter_test_list");
    run();
    // List order K, GLU, (CL unmarked), NA; aliases; GLU 90 mg/dl / 18.016 = 4.996 -> 5.00 -> "5.0"; reference
    // ranges and the statutory fee code.
    std::vector<std::string> expected = {
        "H|\\^&|||AU480 1234|||||||||20240513101112",
        "P|1||4711||Muster^Max||19800101|M" + std::string(17, '|'),
        "O|1||12345||||||||||||serum",
        "R|2|Kalium|4.1|mmol/l|3.5;5.0|N||F|" + std::string(17, '|') + "3550|",
        // Every field set on a line ending with "|" adds an empty field (the record rebuilding rule).
        "R|4|Glucose|5.0|mmol/l|3.9;5.6|N||F||||",
        "R|1|Natrium|140|mmol/l||N||F|||20240513101500|",
        "L|1|N",
    };
    EXPECT_EQ(filteredSection(), expected) << stderrText;
    EXPECT_EQ(stderrText.find("Beim Filtern"), std::string::npos) << stderrText;
    EXPECT_FALSE(exists("error/X0100001.rd1"));
}

TEST_F(FilterRun, PacketWithoutMatchingTestIsDiscardedAsEscapeAnswers) {
    prepare("filter_no_matching_test");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    // Headless answers the question as Escape does: the packet goes to the error directory.
    EXPECT_NE(stderrText.find("quenlark: Beim Filtern wurden keine \xC3\x9C"
                              "bereinstimmungen von gesendeten Tests mit aktuellen Filtereinstellungen gefunden !\n"),
              std::string::npos)
        << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1"));
    EXPECT_TRUE(exists("error/X0100001.tx1"));
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_EQ(filteredSection(), (std::vector<std::string>{"H|\\^&|||AU480 1234|||||||||20240513101112",
                                                           "P|1||4711||Muster^Max||19800101|M" + std::string(17, '|'),
                                                           "O|1||12345||||||||||||serum", "L|1|N"}));
}

// The same through the real binary: `quenlark --headless --once --data-dir DIR`.
TEST(FilterBinary, PacketWithoutMatchingTestIsDiscarded) {
    TempDir tmp;
    std::filesystem::copy(fixture("datadirs/filter_no_matching_test"), tmp.path() / "data",
                          std::filesystem::copy_options::recursive);
    const std::string binary = std::string(QL_BIN_DIR) + "/quenlark";
    const std::string dataDir = (tmp.path() / "data").string();
    const std::string errPath = (tmp.path() / "stderr.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(errPath.c_str(), "w", stderr))
            ::_exit(127);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::vector<const char*> argv = {binary.c_str(), "--headless",    "--once",
                                         "--data-dir",   dataDir.c_str(), nullptr};
        ::execv(binary.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws));
    std::string err = tmp.read("stderr.txt");
    EXPECT_EQ(WEXITSTATUS(ws), 0) << err;
    EXPECT_NE(err.find("quenlark: [list] ->ERROR X0100001.rd1 Keine Tests mit \xC3\x9C"
                       "bereinstimmung nach Filtern ! "),
              std::string::npos)
        << err;
    EXPECT_TRUE(tmp.exists("data/error/X0100001.rd1"));
    EXPECT_TRUE(tmp.exists("data/error/X0100001.tx1"));
    EXPECT_FALSE(tmp.exists("data/X0100001.tx1"));
}

} // namespace
} // namespace ql::test
