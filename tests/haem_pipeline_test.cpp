// Whole haematology packets through the headless command line: the receiver's file pair for each class in a data
// directory, run with --headless --once; the stage file holds the converter's records and an LDT file comes out.

#include "base/codepage.h"
#include "base/ini.h"
#include "base/text.h"
#include "program/headless.h"
#include "support/headless_run.h"
#include "support/ldt_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

namespace ql::test {
namespace {

struct CliCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/haem/<fixture>.in and .expected
    std::string_view dateOrder;
    std::vector<std::string> ldtFiles;   // export/ldt/...
    std::vector<std::string> firstTests; // the first FK 8410 values of the first LDT file
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class HaemPipeline : public HeadlessDataDir, public ::testing::WithParamInterface<CliCase> {
protected:
    // The receiver's pair: the data lines and the raw transmission, here the same bytes, stamped with the packet
    // time the fixtures were made for (05.01.2015 14:25:00 local time).
    void preparePacket(const CliCase& c) {
        prepare("ldt2_packet");
        IniFile ini(data() / "Quenlark.ini");
        ASSERT_TRUE(ini.write("geraet", "com1", c.deviceClass));
        ASSERT_TRUE(ini.write("geraet", "rfdatum1", c.dateOrder));
        const std::string bytes = readFixture("converters/haem/" + std::string(c.fixture) + ".in");
        std::filesystem::remove(data() / "X0100001.rd1");
        std::filesystem::remove(data() / "X0100001.tx1");
        tmp.write("data/X0100001.rd1", bytes);
        tmp.write("data/X0100001.tx1", bytes);
        std::tm tm{};
        tm.tm_year = 2015 - 1900;
        tm.tm_mon = 0;
        tm.tm_mday = 5;
        tm.tm_hour = 14;
        tm.tm_min = 25;
        tm.tm_isdst = -1;
        const timespec stamp{std::mktime(&tm), 0};
        const timespec times[2] = {stamp, stamp};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, (data() / "X0100001.tx1").c_str(), times, 0));
    }
};

TEST_P(HaemPipeline, PacketReachesStageFileAndLdtFile) {
    const CliCase& c = GetParam();
    preparePacket(c);
    ASSERT_EQ(run(), app::kExitOk) << stderrText;

    // The stage file begins with the packet lines exactly as the converter left them.
    const std::string expected = readFixture("converters/haem/" + std::string(c.fixture) + ".expected");
    EXPECT_TRUE(read("ablage/X0100001.dat").starts_with("satellit______\r\n" + expected))
        << read("ablage/X0100001.dat");
    EXPECT_FALSE(exists("error/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(exists("notest/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(exists("X0100001.tx1"));

    ASSERT_FALSE(c.ldtFiles.empty());
    for (const std::string& name : c.ldtFiles) {
        SCOPED_TRACE(name);
        const std::string ldt = read("export/ldt/" + name);
        EXPECT_TRUE(ldt2Consistent(ldt)) << stderrText;
    }
    const auto tests = fieldValues(read("export/ldt/" + c.ldtFiles.front()), "8410");
    ASSERT_GE(tests.size(), c.firstTests.size());
    EXPECT_EQ(std::vector<std::string>(tests.begin(), tests.begin() + static_cast<long>(c.firstTests.size())),
              c.firstTests);
}

INSTANTIATE_TEST_SUITE_P(
    EveryClass, HaemPipeline,
    ::testing::Values(
        CliCase{"K-1000", "k1000_frame_119", "y/m/d", {"X0100001.LDT"}, {"Test1", "Test2", "Test3"}},
        CliCase{"Poch-100i", "poch100i_frame_129", "d/m/y", {"X0100001.LDT"}, {"Test1", "Test2"}},
        CliCase{"MICROS-AH", "micros_coded_lines", "d/m/y", {"X0100001.LDT"}, {"Wert1", "Wert2", "Wert3"}},
        CliCase{"Micros-Emi", "micros_astm", "d/m/y", {"X0100001.LDT"}, {"WBC"}},
        CliCase{"COULTER_ACT", "coulter_act", "m/d/y", {"X0100001.LDT"}, {"Wert1", "Wert2", "Wert3"}},
        CliCase{"CELL-DYN3200", "celldyn3200_comma_in_name", "d/m/y", {"X0100001.LDT"}, {"WBC-C", "NEU-C"}},
        CliCase{"CELL-DYN1800", "celldyn1800_patient", "d/m/y", {"X0100001.LDT"}, {"WBC-C", "LYM-C"}},
        CliCase{"Sysmex-XP-300", "sysmex_xp300_frame_174", "y/m/d", {"X0100001.LDT"}, {"Test1", "Test2"}},
        CliCase{"CELL-DYN-Emerald",
                "emerald_two_measurements",
                "d/m/y",
                {"X0100002.LDT", "X0100003.LDT"},
                {"WBC", "RBC", "HGB"}},
        CliCase{"HemoCue-WBC", "hemocue_wbc", "d/m/y", {"X0100001.LDT"}, {"WBC"}},
        CliCase{"HemoCue-WBC-DIFF", "hemocue_wbc_diff_patient", "d/m/y", {"X0100001.LDT"}, {"WBC", "NEU"}}));

// The transmission file is what the frame check reads: a MICROS text frame whose check character is wrong is set
// aside as a packet without tests, although its data lines look complete.
TEST_F(HeadlessDataDir, MicrosFrameWithBadCheckGoesToNoTest) {
    prepare("ldt2_packet");
    IniFile ini(data() / "Quenlark.ini");
    ASSERT_TRUE(ini.write("geraet", "com1", "MICROS-AH"));
    ASSERT_TRUE(ini.write("geraet", "CRC", "1"));
    tmp.write("data/X0100001.rd1", readFixture("converters/haem/micros_text_frame.in"));
    tmp.write("data/X0100001.tx1", readFixture("converters/haem/micros_text_frame_bad_check.in"));
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("notest/X0100001.rd1"));
    EXPECT_TRUE(exists("notest/X0100001.tx1"));
    EXPECT_FALSE(exists("export/ldt/X0100001.LDT"));
}

// The histogram flag texts of a Sysmex-XP-300 frame reach the LDT file as free-text lines (FK 8490).
TEST_F(HaemPipeline, HistogramTextsOfTheFrameReachTheLdtFile) {
    preparePacket(CliCase{"Sysmex-XP-300", "sysmex_xp300_frame_174", "y/m/d", {"X0100001.LDT"}, {}});
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    const auto notes = fieldValues(read("export/ldt/X0100001.LDT"), "8490");
    const auto has = [&](std::string_view text) {
        for (const auto& n : notes)
            if (n.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("WBC: ")) << read("export/ldt/X0100001.LDT");
    EXPECT_TRUE(has("RBC: "));
    EXPECT_TRUE(has("PLT: "));
}

} // namespace
} // namespace ql::test
