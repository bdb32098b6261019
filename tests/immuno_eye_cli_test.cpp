// Whole packets of the report, ophthalmic and lens meter classes through the headless command line: the received
// packet as the device sends it, the port set to its class, then the stage file, the LDT files and where the
// packets ended.

#include "base/ini.h"
#include "base/record.h"
#include "base/text.h"
#include "platform/clock.h"
#include "program/headless.h"
#include "support/headless_run.h"
#include "support/ldt_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace ql::test {
namespace {

constexpr std::int64_t kSent = 1715595072; // the reference file's time

class ReportConvertersCli : public HeadlessDataDir {
protected:
    // The packet X0100001 from a converter fixture, the port set to `deviceClass`.
    int runPacket(std::string_view deviceClass, std::string fixtureIn, std::string_view templateFile = {}) {
        if (!fixtureIn.starts_with("converters/"))
            fixtureIn = "converters/" + fixtureIn;
        return runBytes(deviceClass, readFixture(fixtureIn), templateFile);
    }
    // The data directory is prepared here unless the test did so already (to change a setting first).
    int runBytes(std::string_view deviceClass, std::string_view packet, std::string_view templateFile = {}) {
        if (!exists("Quenlark.ini"))
            prepare("converter_port");
        IniFile ini(data() / "Quenlark.ini");
        EXPECT_TRUE(ini.write("geraet", "com1", deviceClass));
        tmp.write("data/X0100001.rd1", packet);
        tmp.write("data/X0100001.tx1", "packet");
        if (!templateFile.empty())
            tmp.write("data/" + std::string(templateFile), readFixture("converters/eye/" + std::string(templateFile)));
        const auto sent = std::chrono::system_clock::from_time_t(kSent);
        std::filesystem::last_write_time(data() / "X0100001.tx1", std::chrono::file_clock::from_sys(sent));
        return run();
    }
    static std::string sentStamp() { return formatCompact(toLocal(kSent)); }

    // The normalized section of a stage file.
    std::vector<std::string> normalized(std::string_view base) const {
        auto lines = text::splitLines(read("ablage/" + std::string(base) + ".dat"));
        auto it = std::find(lines.begin(), lines.end(), "normiert______");
        return it == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, lines.end());
    }
    std::string ldt(std::string_view base) const { return read("export/ldt/" + std::string(base) + ".LDT"); }
};

using V = std::vector<std::string>;

// The record lines of a converter fixture's expected output (what the first pass keeps), with the packet time of
// the fixture replaced by the one of this run.
V expectedRecords(const std::string& fixtureExpected) {
    V out;
    const DateTime sent = toLocal(kSent);
    for (auto line : text::splitLines(readFixture("converters/" + fixtureExpected))) {
        if (line.find('|') == std::string::npos)
            continue;
        line = text::replaceAll(line, "20240513101112", formatCompact(sent));
        line = text::replaceAll(line, "13.05.2024_10:11:12", formatDate(sent) + "_" + formatTime(sent));
        out.push_back(line);
    }
    return out;
}

// The test names of each patient's results, in order.
std::vector<V> testsPerPatient(const V& records) {
    std::vector<V> parts;
    for (const auto& line : records) {
        if (rec::recordType(line) == 'P')
            parts.emplace_back();
        else if (rec::recordType(line) == 'R' && !parts.empty())
            parts.back().push_back(rec::field(line, 3).substr(3));
    }
    return parts;
}

std::string baseName(int number) {
    return "X01" + text::padZero(std::to_string(number), 5);
}

struct PacketCase {
    std::string_view deviceClass;
    std::string_view fixture; // below tests/data/converters, without .in / .expected
    std::string_view templateFile;
};

void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class ReportPackets : public ReportConvertersCli, public ::testing::WithParamInterface<PacketCase> {};

// The stage file holds the converted records; every patient of the packet reaches an LDT file of its own with its
// own tests; nothing goes to the error or no-test directory.
TEST_P(ReportPackets, EverySampleReachesItsOwnLdtFile) {
    const PacketCase& c = GetParam();
    ASSERT_EQ(runPacket(c.deviceClass, std::string(c.fixture) + ".in", c.templateFile), app::kExitOk) << stderrText;

    const V records = expectedRecords(std::string(c.fixture) + ".expected");
    EXPECT_EQ(normalized("X0100001"), records) << stderrText;
    const auto parts = testsPerPatient(records);
    ASSERT_FALSE(parts.empty());
    // A packet of several patients is split into new packets X0100002, X0100003, ...
    const int first = parts.size() == 1 ? 1 : 2;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string base = baseName(first + static_cast<int>(i));
        SCOPED_TRACE(base);
        const std::string file = ldt(base);
        EXPECT_TRUE(ldt2Consistent(file));
        EXPECT_EQ(fieldValues(file, "8410"), parts[i]);
    }
    EXPECT_FALSE(exists("export/ldt/" + baseName(first + static_cast<int>(parts.size())) + ".LDT"));
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("notest/X0100001.rd1"));
    EXPECT_FALSE(said("Bitte stellen Sie"));
}

INSTANTIATE_TEST_SUITE_P(AllClasses, ReportPackets,
                         ::testing::Values(PacketCase{"Samsung-DM", "immuno/samsung_dm_two_samples", {}},
                                           PacketCase{"Samsung-DM", "immuno/samsung_dm_no_csv_line_no_unit", {}},
                                           PacketCase{"AeskuLab-SQII", "immuno/aeskulab_sqii_plate", {}},
                                           PacketCase{"CUBE", "immuno/cube_two_measurements", {}},
                                           PacketCase{"FREND", "immuno/frend_colon_results", {}},
                                           PacketCase{"FujiFilm-FDC-NX500", "immuno/fujifilm_two_samples", {}},
                                           PacketCase{"ARK-510A", "eye/ark510a_both_eyes", "ARK-510A.vo"},
                                           PacketCase{"NT-510", "eye/nt510_fewer_right", "NT-510.vo"},
                                           PacketCase{"CL-300", "eye/cl300_right_lens", "CL-300.vo"}),
                         [](const ::testing::TestParamInfo<PacketCase>& info) {
                             std::string name(info.param.fixture.substr(info.param.fixture.find('/') + 1));
                             return name + "_" + std::to_string(info.index);
                         });

TEST_F(ReportConvertersCli, PlateValuesAndCommentsInTheirLdtFiles) {
    prepare("converter_port");
    IniFile ini(data() / "Quenlark.ini");
    ASSERT_TRUE(ini.write("settings", "kom13LDT", "1")); // comments go into the LDT file
    ASSERT_EQ(runBytes("AeskuLab-SQII", readFixture("converters/immuno/aeskulab_sqii_plate.in")), app::kExitOk)
        << stderrText;
    // The writer hands on the number of an invalid measurement; the note beside it says so.
    const char* values[] = {"42.1", "8.2", "22.0", "12.3"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fieldValues(ldt(baseName(2 + i)), "8420"), V{values[i]});
    }
    EXPECT_NE(ldt("X0100005").find("Messung ungueltig!"), std::string::npos);
    EXPECT_NE(ldt("X0100003").find("schwerer Mangel"), std::string::npos);
}

TEST_F(ReportConvertersCli, FujiFilmSampleWithLettersIsExported) {
    ASSERT_EQ(runPacket("FujiFilm-FDC-NX500", "converters/immuno/fujifilm_two_samples.in"), app::kExitOk) << stderrText;
    EXPECT_EQ(fieldValues(ldt("X0100003"), "8420"), V{"0.8"});
    EXPECT_EQ(normalized("X0100003").at(2), "O|1||Sample #^AB12^0002");
}

TEST_F(ReportConvertersCli, ArkTemplateTextReachesTheLdtFile) {
    ASSERT_EQ(runPacket("ARK-510A", "converters/eye/ark510a_both_eyes.in", "ARK-510A.vo"), app::kExitOk) << stderrText;
    const std::string file = ldt("X0100001");
    const V tests = fieldValues(file, "8410");
    ASSERT_GE(tests.size(), 2u);
    EXPECT_EQ(tests[tests.size() - 2], "Refraktion_R");
    EXPECT_EQ(tests.back(), "Geraet");
    EXPECT_NE(file.find("R:-_1.00/-_0.50/18013.05.2024_09:30:00"), std::string::npos);
}

// A device date in another format: the packet goes out with the send time, and the user is told.
TEST_F(ReportConvertersCli, ArkDateInAnotherFormatIsReportedAndTheSendTimeUsed) {
    std::string packet = readFixture("converters/eye/ark510a_both_eyes.in");
    packet = text::replaceAll(packet, "DA2024/05/13 09:30", "DA13.05.2024 09:30AM");
    ASSERT_EQ(runBytes("ARK-510A", packet, "ARK-510A.vo"), app::kExitOk) << stderrText;
    EXPECT_TRUE(saidLine("Bitte stellen Sie am NIDEK-Ger\xC3\xA4t / das Datumsformat auf Y/M/D! /  / (Schalter "
                         "\"DATE FORMAT\" im Setup Nr. 27 o. 38) /  / Das Sendedatum wird als Messdatum "
                         "\xC3\xBC"
                         "bernommen! / "))
        << stderrText;
    EXPECT_EQ(rec::field(normalized("X0100001").at(3), 12), sentStamp());
    EXPECT_TRUE(ldt2Consistent(ldt("X0100001")));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
}

TEST_F(ReportConvertersCli, LensMeterWithoutTemplateGoesToTheErrorDirectory) {
    ASSERT_EQ(runPacket("CL-300", "converters/eye/cl300_right_lens.in"), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("export/ldt/X0100001.LDT"));
    EXPECT_NE(read("LL202405.log").find("X0100001.rd1 > Vorlage CL-300.vo fehlt !"), std::string::npos);
}

} // namespace
} // namespace ql::test
