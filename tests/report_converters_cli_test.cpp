// Whole packets of the report and meter classes through the headless command line: the packet as the device sends
// it in the data directory, the class in the settings, then the stage file and the LDT files in the export
// directory. Packets with several patients (stored readings, pairs of other samples, several reports) reach the
// export as separate packets through the split.

#include "base/codepage.h"
#include "base/ini.h"
#include "base/record.h"
#include "base/text.h"
#include "program/headless.h"
#include "support/headless_run.h"
#include "support/ldt_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <utime.h>

namespace ql::test {
namespace {

using namespace ql::literals;

struct CliCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/<fixture>.in as the data file, .expected as the converted lines
    std::size_t parts;        // packets the export sees: 1, or the number of patients the split makes
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class ReportPacketsCli : public HeadlessDataDir, public ::testing::WithParamInterface<CliCase> {
protected:
    // The packet pair X0100001, its reference file dated 05.01.2015 14:25:00 (the fixtures' packet time).
    void receive(std::string_view deviceClass, std::string_view fixtureName) {
        prepare("converter_packets");
        IniFile ini(data() / "Quenlark.ini");
        ASSERT_TRUE(ini.write("geraet", "com1", deviceClass));
        tmp.write("data/X0100001.rd1", readFixture("converters/" + std::string(fixtureName) + ".in"));
        tmp.write("data/X0100001.tx1", "");
        std::tm local{};
        local.tm_year = 2015 - 1900;
        local.tm_mon = 0;
        local.tm_mday = 5;
        local.tm_hour = 14;
        local.tm_min = 25;
        local.tm_isdst = -1;
        utimbuf times{};
        times.actime = times.modtime = std::mktime(&local);
        ASSERT_EQ(::utime((data() / "X0100001.tx1").c_str(), &times), 0);
    }

    std::vector<std::filesystem::path> ldtFiles() const {
        std::vector<std::filesystem::path> files;
        if (!std::filesystem::exists(data() / "export/ldt"))
            return files;
        for (const auto& entry : std::filesystem::directory_iterator(data() / "export/ldt"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
};

// Test name and value of every result record of converted lines.
std::vector<std::string> results(const std::string& converted) {
    std::vector<std::string> found;
    for (const auto& line : text::splitLines(converted))
        if (line.starts_with("R|"))
            found.push_back(rec::field(line, 3).substr(3) + " = " + rec::field(line, 4));
    return found;
}

// Test name (8410) and value of every test of an LDT file: the numeric value 8420, or for a value with a sign
// (such as "<0.50") the first word of its text result 8480.
std::vector<std::string> exportedResults(const std::string& ldt) {
    std::vector<LdtLineView> lines;
    std::vector<std::string> found;
    if (!parseLdt(ldt, lines))
        return found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].fk != "8410")
            continue;
        std::string value;
        for (std::size_t j = i + 1; j < lines.size() && lines[j].fk != "8410" && value.empty(); ++j)
            if (lines[j].fk == "8420" || lines[j].fk == "8480")
                value = text::word(lines[j].content, 1);
        found.push_back(lines[i].content + " = " + value);
    }
    return found;
}

TEST_P(ReportPacketsCli, PacketReachesTheStageFileAndLdtFiles) {
    const CliCase& c = GetParam();
    receive(c.deviceClass, c.fixture);
    ASSERT_EQ(run(), app::kExitOk) << stderrText;

    // The stage file begins with the packet lines as the converter left them.
    const std::string expected = readFixture("converters/" + std::string(c.fixture) + ".expected");
    EXPECT_TRUE(read("ablage/X0100001.dat").starts_with("satellit______\r\n" + expected))
        << read("ablage/X0100001.dat");
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("notest/X0100001.rd1"));

    // One LDT file per patient; together they hold every result of the packet, in order.
    auto files = ldtFiles();
    ASSERT_EQ(files.size(), c.parts) << stderrText;
    std::vector<std::string> exported;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string ldt = tmp.read("data/export/ldt/" + file.filename().string());
        EXPECT_TRUE(ldt2Consistent(ldt));
        for (auto& result : exportedResults(ldt))
            exported.push_back(result);
    }
    EXPECT_EQ(exported, results(expected));
}

INSTANTIATE_TEST_SUITE_P(AllClasses, ReportPacketsCli,
                         ::testing::Values(CliCase{"NYCOCARD", "reports/nycocard_crp_qualifier", 1},
                                           CliCase{"REFLOTRON", "reports/reflotron_two_blocks", 2},
                                           CliCase{"DATEI-QNK", "reports/datei_qnk_short_date", 1},
                                           CliCase{"PICCOLO", "reports/piccolo_two_reports", 2},
                                           CliCase{"smart", "reports/smart_two_measurements", 2},
                                           CliCase{"SUPERGL", "supergl/supergl_pair_short_sample", 1},
                                           CliCase{"SUPERID", "supergl/idcc_two_patients", 2},
                                           CliCase{"Flexor", "flexor/flexor_flag_l_and_errors", 1},
                                           CliCase{"Flexor", "flexor/flexor_extended_two_samples", 2},
                                           CliCase{"MiniVidas", "meters/minividas_tags_at_item_start", 1},
                                           CliCase{"Quo-Test", "meters/quo_test_letters_no_operator", 1},
                                           CliCase{"FastPack", "meters/fastpack_patient", 1},
                                           CliCase{"GlukometerPro", "meters/glukometer_stored_readings", 3},
                                           CliCase{"HemoCue", "meters/hemocue_glucose", 1},
                                           CliCase{"Spotchem-SP4430", "meters/spotchem_sp4430_letters_id", 1},
                                           CliCase{"Spotchem-IL1520", "meters/spotchem_il1520", 1}),
                         [](const ::testing::TestParamInfo<CliCase>& info) {
                             std::string name =
                                 std::string(info.param.fixture.substr(info.param.fixture.find('/') + 1)) + "_" +
                                 std::to_string(info.index);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

struct EndCase {
    std::string_view deviceClass;
    std::string_view fixture;
    std::string_view directory;
    std::string_view logged; // Windows-1252
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class ReportPacketsCliEnds : public HeadlessDataDir, public ::testing::WithParamInterface<EndCase> {};

// Packets a converter ends: the no-test directory, or the error directory; the service goes on.
TEST_P(ReportPacketsCliEnds, RejectedPacketsEndWithTheirReason) {
    const EndCase& c = GetParam();
    prepare("converter_packets");
    IniFile ini(data() / "Quenlark.ini");
    ASSERT_TRUE(ini.write("geraet", "com1", c.deviceClass));
    tmp.write("data/X0100001.rd1", readFixture("converters/" + std::string(c.fixture) + ".in"));
    tmp.write("data/X0100001.tx1", "");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists(std::string(c.directory) + "/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("export/ldt/X0100001.LDT"));
    EXPECT_NE(read("LL202405.log").find("X0100001.rd1 > " + std::string(c.logged) + "\r\n"), std::string::npos)
        << read("LL202405.log");
}

INSTANTIATE_TEST_SUITE_P(
    Rejected, ReportPacketsCliEnds,
    ::testing::Values(EndCase{"Flexor", "flexor/flexor_control_kind", "notest", "kein Test"},
                      EndCase{"smart", "reports/smart_no_known_test", "notest", "kein Test"},
                      EndCase{"FastPack", "meters/fastpack_three_lines", "notest", "kein Test"},
                      EndCase{"NYCOCARD", "reports/nycocard_no_value", "error", "Datei hat ung\xFCltiges Format !"},
                      EndCase{"DATEI-QNK", "reports/datei_qnk_without_separator", "error",
                              "Datei hat ung\xFCltiges Format !"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace ql::test
