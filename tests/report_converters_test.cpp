// Printed reports, comma pairs, brace records and the single-sample meters: every class through the catalogue, as
// the evaluation cycle calls it, against fixture packets as the devices send or print them.

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/flexor.h"
#include "converters/meters.h"
#include "converters/registry.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <string>
#include <string_view>

namespace ql::conv {
namespace {

using namespace ql::literals;

// This packet time is used unless a test gives another. FastPack writes it into header field 14 as
// a 14-digit stamp.
constexpr std::string_view kPacketTime = "05.01.2015 14:25:00";

// Runs a packet as the evaluation cycle does: the bytes are split into lines, then convertPacket
// gets class, packet time and date order. The lookup check does not stop the test, so an unknown
// class still converts and, as the registry tests show, passes its lines through unchanged.
ConvertResult convert(std::string_view deviceClass, std::string_view bytes, std::string_view packetTime = kPacketTime,
                      std::string_view dateOrder = {}) {
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    input.packetTime = std::string(packetTime);
    input.dateOrder = std::string(dateOrder);
    EXPECT_NE(findByClass(deviceClass), nullptr) << deviceClass;
    return convertPacket(text::splitLines(bytes), input);
}

std::string fixture(std::string_view name, std::string_view ext) {
    return test::readFixture("converters/" + std::string(name) + std::string(ext));
}

// Device, lot and level are compared only when a QC result is expected.
struct QcExpect {
    bool isQc = false;
    std::string_view device;
    std::string_view lot;
    std::string_view level;
};

// An empty raw1 skips the raw line check; a non-empty one need only be a prefix of the produced
// raw line.
struct FixtureCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/<family>/<case>.in and .expected
    std::string_view raw1;    // the stage file's raw line, for the classes that keep one
    QcExpect qc;
};

// gtest prints a failing parameter through this, as its class and fixture rather than as the
// struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

// gtest names may hold only letters, digits and underscores. So the part after the first '/' is
// kept, every other character becomes '_', and the index keeps repeated fixtures apart: the two
// runs of meters/spotchem_il1520 become spotchem_il1520_24 and spotchem_il1520_25.
std::string caseName(std::string_view fixtureName, std::size_t index) {
    std::string name = std::string(fixtureName.substr(fixtureName.find('/') + 1)) + "_" + std::to_string(index);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

class ReportFixtures : public ::testing::TestWithParam<FixtureCase> {};

// Empty fixture reads fail first, so an empty conversion cannot match an empty expectation. The
// converted lines are joined back and compared byte for byte with the .expected file.
TEST_P(ReportFixtures, ConvertsPacketToNormalizedRecords) {
    const FixtureCase& c = GetParam();
    std::string in = fixture(c.fixture, ".in");
    std::string expected = fixture(c.fixture, ".expected");
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(expected.empty());

    ConvertResult result = convert(c.deviceClass, in);

    EXPECT_EQ(result.exit, PacketExit::None) << result.reason;
    EXPECT_BYTES_EQ(expected, text::joinLines(result.lines));
    if (!c.raw1.empty()) {
        EXPECT_TRUE(result.raw1.starts_with(c.raw1)) << result.raw1;
    }
    EXPECT_EQ(result.qc.isQc, c.qc.isQc);
    if (c.qc.isQc) {
        EXPECT_EQ(result.qc.device, c.qc.device);
        EXPECT_EQ(result.qc.lot, c.qc.lot);
        EXPECT_EQ(result.qc.level, c.qc.level);
    }
}

// Each case gives class, fixture, expected raw line prefix and QC facts; {} leaves raw1 empty and
// isQc false.
INSTANTIATE_TEST_SUITE_P(
    AllClasses, ReportFixtures,
    ::testing::Values(
        FixtureCase{"NYCOCARD", "reports/nycocard_crp_qualifier", {}, {}},
        FixtureCase{"NYCOCARD", "reports/nycocard_hba1c", {}, {}},
        FixtureCase{"REFLOTRON", "reports/reflotron_two_blocks", {}, {}},
        FixtureCase{"REFLOTRON", "reports/reflotron_block_without_date", {}, {}},
        FixtureCase{"DATEI-QNK", "reports/datei_qnk_short_date", {}, {}},
        FixtureCase{"PICCOLO", "reports/piccolo_two_reports", "PICCOLO ALLGEMEINE CHEMIE||GENERAL CHEMISTRY 13", {}},
        FixtureCase{"smart", "reports/smart_two_measurements", "Name  Muster Max|ID  4711|", {}},
        FixtureCase{"smart", "reports/smart_no_known_test", {}, {}},
        FixtureCase{"SUPERGL",
                    "supergl/supergl_pair_short_sample",
                    "SUPERGL|00815|0001|P|4711|123|001|05.01.15|14:20|5.6|mmol/l|0|",
                    {}},
        FixtureCase{"SUPERID", "supergl/idcc_two_patients", {}, {}},
        FixtureCase{"SUPERGL", "supergl/supergl_control", {}, {true, "SuperGL", "kA", "2"}},
        FixtureCase{"Flexor", "flexor/flexor_flag_l_and_errors", "R|0815|N|4711|Muster, Max|", {}},
        FixtureCase{"Flexor", "flexor/flexor_extended_two_samples", "X|0816|E|", {}},
        FixtureCase{"MiniVidas", "meters/minividas_tags_at_item_start", {}, {}},
        FixtureCase{"MiniVidas", "meters/minividas_no_ci", {}, {}},
        FixtureCase{"QUO-Test", "meters/quo_test_operator", {}, {}},
        FixtureCase{"QUO-Test", "meters/quo_test_letters_no_operator", {}, {}},
        FixtureCase{"FastPack", "meters/fastpack_patient", {}, {}},
        FixtureCase{"FastPack", "meters/fastpack_control_after_abort", {}, {true, "FastPack", "LOT55", "1"}},
        FixtureCase{"GlukometerPro", "meters/glukometer_single", {}, {}},
        FixtureCase{"GlukometerPro", "meters/glukometer_stored_readings", {}, {}},
        FixtureCase{"HemoCue", "meters/hemocue_glucose", {}, {}},
        FixtureCase{"Spotchem-SP4430", "meters/spotchem_sp4430_gap_and_flags", {}, {}},
        FixtureCase{"Spotchem-SP4430", "meters/spotchem_sp4430_letters_id", {}, {}},
        FixtureCase{"Spotchem-IL1520", "meters/spotchem_il1520", {}, {}},
        // The class name is compared without regard to case.
        FixtureCase{"spotchem-il1520", "meters/spotchem_il1520", {}, {}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return caseName(info.param.fixture, info.index); });

// ---- damaged packets: one per format, each ends with the exit and reason of its class

struct DamagedCase {
    std::string_view deviceClass;
    std::string_view fixture;
    PacketExit exit;
    // Kept in UTF-8 here and turned into Windows-1252 before the comparison, the code page of the
    // reasons the converters return.
    std::string_view reasonUtf8;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class DamagedPackets : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPackets, EndWithTheirReason) {
    const DamagedCase& c = GetParam();
    std::string in = fixture(c.fixture, ".in");
    ASSERT_FALSE(in.empty());
    ConvertResult result = convert(c.deviceClass, in);
    EXPECT_EQ(result.exit, c.exit);
    EXPECT_EQ(result.reason, codepage::utf8ToCp1252(c.reasonUtf8));
    // Nothing of a damaged packet goes on as records (a sample kind the Flexor does not measure keeps its records
    // for the stage file only).
    if (c.exit != PacketExit::NoTest || c.deviceClass != "Flexor") {
        EXPECT_TRUE(result.lines.empty());
    }
}

constexpr std::string_view kInvalid = "Datei hat ungültiges Format !";

// Exits differ by class: QuietError, Error or NoTest. The same no_filter_text packet gives
// kInvalid for PICCOLO and smart but "kein Test" for the meter classes.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, DamagedPackets,
    ::testing::Values(DamagedCase{"NYCOCARD", "reports/nycocard_no_value", PacketExit::QuietError, kInvalid},
                      DamagedCase{"REFLOTRON", "reports/reflotron_unknown_test", PacketExit::QuietError, kInvalid},
                      DamagedCase{"DATEI-QNK", "reports/datei_qnk_without_separator", PacketExit::Error, kInvalid},
                      DamagedCase{"PICCOLO", "meters/no_filter_text", PacketExit::NoTest, kInvalid},
                      DamagedCase{"smart", "meters/no_filter_text", PacketExit::NoTest, kInvalid},
                      DamagedCase{"SUPERGL", "supergl/supergl_short_line", PacketExit::NoTest, kInvalid},
                      DamagedCase{"Flexor", "flexor/flexor_no_record", PacketExit::NoTest, kInvalid},
                      DamagedCase{"Flexor", "flexor/flexor_control_kind", PacketExit::NoTest, "kein Test"},
                      DamagedCase{"FastPack", "meters/fastpack_three_lines", PacketExit::NoTest, "kein Test"},
                      DamagedCase{"MiniVidas", "meters/no_filter_text", PacketExit::NoTest, "kein Test"},
                      DamagedCase{"QUO-Test", "meters/no_filter_text", PacketExit::NoTest, "kein Test"},
                      DamagedCase{"GlukometerPro", "meters/no_filter_text", PacketExit::NoTest, "kein Test"},
                      DamagedCase{"HemoCue", "meters/no_filter_text", PacketExit::NoTest, "kein Test"},
                      DamagedCase{"Spotchem-SP4430", "meters/no_filter_text", PacketExit::NoTest, "kein Test"},
                      DamagedCase{"Spotchem-IL1520", "meters/no_filter_text", PacketExit::NoTest, "kein Test"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) {
        // caseName cuts at the first '/', the one after the class, so
        // "Flexor/flexor/flexor_no_record" at index 6 gives "flexor_flexor_no_record_6". The index
        // keeps the many no_filter_text cases apart.
        return caseName(std::string(info.param.deviceClass) + "/" + std::string(info.param.fixture), info.index);
    });

// ---- single rules, inline packets

// A packet that already holds records is passed on unchanged by every class that tests a marker.
TEST(ReportConverters, PacketWithMarkerPassesUnchanged) {
    struct Case {
        std::string_view deviceClass;
        std::string_view first;
    };
    const Case cases[] = {
        {"SUPERGL", "H|\\^&|||SUPERGL"},       {"SUPERID", "H|\\^&|||IDCC"},          {"smart", "H|\\^&|||smart"},
        {"PICCOLO", "H|\\^&|||PICCOLO^SNR-1"}, {"Flexor", "H|\\^&|||Flexor"},         {"DATEI-QNK", "H|\\^&|||X"},
        {"MiniVidas", "H|\\^&|||MiniVidas"},   {"QUO-Test", "H|\\^&|||Quo-Test^SN1"}, {"FastPack", "H|\\^&|||FastPack"},
        {"GlukometerPro", "H|\\^&|||G"},       {"HemoCue", "H|\\^&|||HemoCue"},       {"Spotchem-SP4430", "H|\\^&|||S"},
        {"Spotchem-IL1520", "H|\\^&|||S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        // The same patient, order, result and terminator lines follow every header, so only the
        // header differs between classes.
        std::string packet = std::string(c.first) + "\r\nP|1||4711\r\nO|1||12\r\nR|1|^^^GLU|95\r\nL|1|N\r\n";
        ConvertResult r = convert(c.deviceClass, packet);
        EXPECT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(r.lines, text::splitLines(packet));
    }
}

// Each letter yields one text and the texts are joined with "; ". "G#" and "#G" give the same
// order, so the output does not follow the order of the letters. No letters give an empty string.
TEST(ReportConverters, FlexorErrorLetters) {
    EXPECT_EQ(flexor::errorTexts("G#"), "general hardware error; insufficient sample");
    EXPECT_EQ(flexor::errorTexts("#G"), "general hardware error; insufficient sample");
    EXPECT_EQ(flexor::errorTexts("m+"), "Reference high error; Absorbance low limit error");
    EXPECT_EQ(flexor::errorTexts(""), "");
}

// A NYCOCARD CRP value printed with a decimal comma keeps its decimals.
TEST(ReportConverters, NycocardCommaValueIsNotCut) {
    // lines[3] is the result record after header, patient and order. Fields count from 1 with the
    // record letter as field 1, so field 3 is the test and field 4 the value.
    ConvertResult r = convert("NYCOCARD", "NycoCard\r\n05.01.15\r\nMe\xE2ung CRP = 12,5 mg/l\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(r.lines[3], 4), "12,5");
    EXPECT_EQ(rec::field(r.lines[3], 3), "^^^CRP");
}

// A FastPack packet time with a one-digit hour still gives a 14-digit packet stamp.
TEST(ReportConverters, FastPackOneDigitHour) {
    // Hour 9 is padded to "09", so the stamp still holds year, month, day, hour, minute and second
    // in 14 digits.
    ConvertResult r = convert("FastPack", fixture("meters/fastpack_patient", ".in"), "05.01.2015 9:05:07");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(r.lines.front(), 14), "20150105090507");
}

// A FastPack result without any digit is a text result and stays whole.
TEST(ReportConverters, FastPackTextResult) {
    // The comma items of the reading give value, date and time, and test name. "negativ" has no
    // digit and goes whole into field 4, while "05/01/15 14:20" becomes the field 12 stamp with
    // seconds 00.
    ConvertResult r = convert("FastPack", "FastPack\r\nErgebnis\r\nnegativ,05/01/15 14:20,FP1,2.0,HCG\r\nEnde\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines[3], "R|1|^^^HCG|negativ|||||F|||20150105142000");
}

// With a date order the single reading's date goes through the device date conversion.
TEST(ReportConverters, GlukometerDateOrder) {
    std::string in = fixture("meters/glukometer_single", ".in");
    // The order "m/d/y" reads the fixture's date month first, giving 1 May 2015 in field 12.
    ConvertResult r = convert("GlukometerPro", in, kPacketTime, "m/d/y");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(r.lines[3], 12), "20150501142000");
    // A date the order cannot read stays as sent.
    r = convert("GlukometerPro", in, kPacketTime, "y/m/d");
    EXPECT_EQ(rec::field(r.lines[3], 12), "20150105142000");
}

// The order's letters place day, month and year among the three parts. Two-digit years become 2015
// or 1999 as the cases show, a four-digit year is taken as it stands, and "14:20" gets seconds 00.
// An empty order, day 00, a month of letters or 31 February give nullopt.
TEST(ReportConverters, DeviceDateConversion) {
    struct Case {
        std::string_view order, p1, p2, p3, time;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"d/m/y", "05", "01", "15", "14:20", "20150105142000"},
        {"m/d/y", "01", "05", "15", "14:20:30", "20150105142030"},
        {"y/m/d", "15", "01", "05", "", "20150105091100"},
        {"y/d/m", "99", "31", "12", "x", "19991231091100"},
        {"d/y/m", "05", "2015", "01", "14:20", "20150105142000"},
        {"m/y/d", "01", "15", "05", "14:20", "20150105142000"},
        {"", "05", "01", "15", "14:20", std::nullopt},
        {"d/m/y", "00", "01", "15", "14:20", std::nullopt},
        {"d/m/y", "05", "ab", "15", "14:20", std::nullopt},
        {"d/m/y", "31", "02", "15", "14:20", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.order) + " " + std::string(c.p1) + std::string(c.p2) + std::string(c.p3));
        EXPECT_EQ(meters::deviceDate(c.order, c.p1, c.p2, c.p3, c.time), c.expected);
    }
}

// A received line the first pass would read as a record is kept as a raw line instead of on top.
TEST(ReportConverters, ReceivedLineThatLooksLikeARecordIsNotKeptOnTop) {
    // The line starts with "R", and the 4711 after it becomes the patient id. The converter keeps
    // the line only in raw1 and builds its own header and patient record.
    ConvertResult r = convert("QUO-Test", "R4711|12|A1C^L1^2015/01/05^14:20:00^1^2|6.1^%|\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.raw1, "R4711|12|A1C^L1^2015/01/05^14:20:00^1^2|6.1^%|");
    ASSERT_FALSE(r.lines.empty());
    EXPECT_TRUE(r.lines.front().starts_with("H|\\^&|||Quo-Test^SN1^SW2|"));
    EXPECT_EQ(r.lines[1], "P|1||4711");
}

// HemoCue: a test word other than GLUCOSE or Hb is passed on as sent; without one there is no result.
TEST(ReportConverters, HemoCueTestWords) {
    // Items are separated by the byte \xB0. The literal is split after each \xB0 so that following
    // hex digits such as "05" are not read into the escape. "Hb 201+" yields the test word Hb.
    ConvertResult r = convert("HemoCue", "HEMOCUE\xB0HemoCue Hb 201+\xB0"
                                         "05.01.2015 14:20\xB0"
                                         "13.1 g/dl\xB0\r\n");
    EXPECT_EQ(r.lines[4], "R|1|^^^Hb|13.1|g/dl|||||||20150105142000");
    r = convert("HemoCue", "HEMOCUE\xB0HemoCue Lactate\xB0"
                           "05.01.2015 14:20\xB0"
                           "2.1 mmol/l\xB0\r\n");
    EXPECT_EQ(rec::field(r.lines[4], 3), "^^^Lactate");
    r = convert("HemoCue", "HEMOCUE\xB0HemoCue\xB0"
                           "05.01.2015 14:20\xB0"
                           "2.1 mmol/l\xB0\r\n");
    // Without a test word no result record is written, so the order record comes right before the
    // terminator.
    EXPECT_EQ(r.lines.back(), "L|1|N");
    EXPECT_EQ(r.lines[r.lines.size() - 2], "O|1||Sample #^auto||||||||||||");
}

// Missing MiniVidas date or time items leave the result time empty instead of a partial stamp.
TEST(ReportConverters, MiniVidasWithoutTimeItems) {
    // Each item carries its tag at the start: "rt" brings the test, and "qn" brings the value and
    // unit. There is no date or time item, so field 12 stays empty.
    ConvertResult r = convert("MiniVidas", "mtrsl|ci12|rtTSH|qn1.0 mU/l|\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines[4], "R|1|^^^TSH|1.0|mU/l|||||||");
}

// Every class of these families over every fixture packet of the families, cut short at every length and with
// single bytes changed: each ends as records or with a reason, never with an exception or a crash.
TEST(ReportConverters, CutAndChangedPacketsEndWithRecordsOrAReason) {
    // Each class meets every .in packet of the four families, including packets of other classes.
    // Each packet is cut to every third length and has one byte replaced at every fifth position.
    // A non-None exit needs a reason; a None exit either returns the packet unchanged or ends with
    // the terminator "L|1|N".
    constexpr std::string_view kClasses[] = {
        "NYCOCARD",  "REFLOTRON", "SUPERGL",  "smart",         "PICCOLO", "Flexor",          "DATEI-QNK",
        "MiniVidas", "Quo-Test",  "FastPack", "GlukometerPro", "HemoCue", "Spotchem-SP4430", "Spotchem-IL1520"};
    std::vector<std::string> packets;
    for (std::string_view family : {"reports", "supergl", "flexor", "meters"})
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(QL_TEST_DATA_DIR) / "converters" / family))
            if (entry.path().extension() == ".in")
                packets.push_back(
                    test::readFixture("converters/" + std::string(family) + "/" + entry.path().filename().string()));
    // More than 30 packets here and 10000 runs at the end show that the fixture directory was
    // found and the loops really ran.
    ASSERT_GT(packets.size(), 30u);
    const char changes[] = {'|', ';', '\xB0', ',', '{', '}', '\r', ' ', '^', 'L', 'R', '0'};
    std::size_t runs = 0;
    auto check = [&](std::string_view cls, const std::string& bytes) {
        ConvertInput input;
        input.deviceClass = std::string(cls);
        input.packetTime = std::string(kPacketTime);
        // A date order is set so the device date conversion is exercised as well.
        input.dateOrder = "d/m/y";
        ConvertResult r = convertPacket(text::splitLines(bytes), input);
        ++runs;
        if (r.exit != PacketExit::None) {
            EXPECT_FALSE(r.reason.empty()) << cls << ": " << bytes;
        } else if (r.lines != text::splitLines(bytes)) {
            ASSERT_FALSE(r.lines.empty()) << cls << ": " << bytes;
            EXPECT_EQ(r.lines.back(), "L|1|N") << cls << ": " << bytes;
        }
    };
    for (auto cls : kClasses)
        for (const auto& packet : packets) {
            // cut 0 feeds the empty packet first.
            for (std::size_t cut = 0; cut < packet.size(); cut += 3)
                check(cls, packet.substr(0, cut));
            for (std::size_t at = 0; at < packet.size(); at += 5)
                check(cls, packet.substr(0, at) + changes[at % sizeof changes] + packet.substr(at + 1));
        }
    EXPECT_GT(runs, 10000u);
}

} // namespace
} // namespace ql::conv
