/*
 * Tests parseOptions and chooseDataDir. parseOptions turns the argument list into options, with an
 * error string that is empty on success. chooseDataDir takes, in order, an explicit directory, the
 * program directory holding aver.zei, an XDG_DATA_HOME value and a home directory. It returns the
 * chosen data directory with a final separator and a flag saying whether aver.zei supplied it.
 */
#include "program/data_dir.h"
#include "program/options.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using app::parseOptions;

TEST(Options, FullCommandLine) {
    // Flags and the two positional file names may be mixed, and the file names keep their order.
    auto r = parseOptions({"--headless", "--data-dir", "/srv/q", "--once", "in.bdt", "out.bdt"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.headless);
    EXPECT_TRUE(r.options.once);
    EXPECT_EQ(r.options.dataDir, std::filesystem::path("/srv/q"));
    EXPECT_EQ(r.options.bdtFiles, (std::vector<std::string>{"in.bdt", "out.bdt"}));
}

TEST(Options, NothingGivenMeansDesktopWithoutFiles) {
    auto r = parseOptions(std::vector<std::string>{});
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.options.headless);
    EXPECT_FALSE(r.options.once);
    // With no --data-dir the data directory stays unset, which the later lookup in chooseDataDir
    // replaces.
    EXPECT_FALSE(r.options.dataDir);
    EXPECT_TRUE(r.options.bdtFiles.empty());
}

TEST(Options, OnceImpliesHeadlessAndEqualsFormIsAccepted) {
    // --once by itself also switches headless on, and "--data-dir=/d" counts the same as
    // "--data-dir /d".
    auto r = parseOptions({"--once", "--data-dir=/d"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.headless);
    EXPECT_EQ(r.options.dataDir, std::filesystem::path("/d"));
}

TEST(Options, DoubleDashArgumentsAreNeverBdtFiles) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Any argument starting with "--" that is not a known option is an error, even after a file
    // name. An empty value after "=" counts as no value. A third positional argument is rejected.
    const Case cases[] = {
        {{"--bdt.txt"}, "unknown option: --bdt.txt"},     {{"a.bdt", "--x"}, "unknown option: --x"},
        {{"--data-dir"}, "--data-dir needs a directory"}, {{"--data-dir="}, "--data-dir needs a directory"},
        {{"a", "b", "c"}, "too many arguments: c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto r = parseOptions(c.args);
        EXPECT_EQ(r.error, c.error);
    }
}

// A lone "-" is not an option, so it is taken as the first BDT file.
TEST(Options, ASingleDashFileIsABdtFile) {
    auto r = parseOptions({"-", "/tmp/x.bdt"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.bdtFiles, (std::vector<std::string>{"-", "/tmp/x.bdt"}));
}

TEST(DataDir, ExplicitDirectoryIsTheDataDirectoryItself) {
    // An explicit directory is used as given plus a final separator, with no Quenlark
    // subdirectory, and the other arguments do not change it.
    auto c = app::chooseDataDir(std::filesystem::path("/srv/quenlark"), "/opt/prog", "/x", "/home/u");
    EXPECT_EQ(c.dataDir.string(), "/srv/quenlark/");
    EXPECT_FALSE(c.fromAverZei);
}

TEST(DataDir, AverZeiNamesTheBaseWithOrWithoutFinalSeparator) {
    TempDir prog;
    // The first line of aver.zei names a base directory, and "Quenlark/" is appended to it.
    // Leading spaces, a final separator, the backslash-and-words tail and a second line all give
    // the same result.
    for (const char* line : {"/srv/praxis", "/srv/praxis/", "/srv/praxis\\ mehr Worte", "  /srv/praxis\r\nzweite"}) {
        SCOPED_TRACE(line);
        prog.write("aver.zei", line);
        auto c = app::chooseDataDir(std::nullopt, prog.path(), "", "/home/u");
        EXPECT_EQ(c.dataDir.string(), "/srv/praxis/Quenlark/");
        EXPECT_TRUE(c.fromAverZei);
    }
}

TEST(DataDir, EmptyAverZeiFallsBackToTheUserDataDirectory) {
    TempDir prog;
    // A file holding only blanks counts as no aver.zei, so the XDG directory is used and
    // fromAverZei is false.
    prog.write("aver.zei", "   \r\n");
    auto c = app::chooseDataDir(std::nullopt, prog.path(), "/xdg", "/home/u");
    EXPECT_EQ(c.dataDir.string(), "/xdg/Quenlark/");
    EXPECT_FALSE(c.fromAverZei);
}

TEST(DataDir, WithoutAverZeiTheXdgOrHomeDirectoryIsUsed) {
    TempDir prog;
    EXPECT_EQ(app::chooseDataDir(std::nullopt, prog.path(), "/xdg", "/home/u").dataDir.string(), "/xdg/Quenlark/");
    // With an empty XDG value, the home directory plus ".local/share/Quenlark/" is used.
    EXPECT_EQ(app::chooseDataDir(std::nullopt, prog.path(), "", "/home/u").dataDir.string(),
              "/home/u/.local/share/Quenlark/");
    // A relative XDG_DATA_HOME is invalid and ignored.
    EXPECT_EQ(app::chooseDataDir(std::nullopt, prog.path(), "rel", "/home/u").dataDir.string(),
              "/home/u/.local/share/Quenlark/");
}

} // namespace
} // namespace ql::test
