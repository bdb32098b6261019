/*
 * Runs the first-series ASTM converters through the class catalogue. Each fixture packet is
 * converted and compared byte for byte with its normalized lines and QC fields. Inline packets
 * then pin single class-specific edits, the record kinds each class keeps, the catalogue rows and
 * the failure exits. The convert helper fixes a packet time and checks that the class is
 * registered before handing split lines to convertPacket, so every test also covers the lookup. A
 * final test feeds damaged copies of several fixtures to most classes and requires either lines or
 * a reason.
 */
#include "converters/astm_series1.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/registry.h"
#include "support/bytes.h"
#include "support/damaged.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ql::conv::astm {
namespace {

using namespace ql::literals;

// Through the catalogue, as the evaluation cycle calls it: the registration is part of what is tested.
ConvertResult convert(std::string_view deviceClass, std::string_view bytes) {
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    input.packetTime = "05.01.2015 14:25:00";
    // The lookup result is only checked, not used; convertPacket picks the converter from
    // input.deviceClass itself, as the DATEI-ASTM test without this helper shows.
    EXPECT_NE(findByClass(deviceClass), nullptr) << deviceClass;
    return convertPacket(text::splitLines(bytes), input);
}

// Compared only when isQc is true; device, lot and level are checked as whole strings.
struct QcExpect {
    bool isQc = false;
    std::string_view device;
    std::string_view lot;
    std::string_view level;
};

struct FixtureCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/astm/<fixture>.in and .expected
    QcExpect qc;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class AstmSeries1Fixtures : public ::testing::TestWithParam<FixtureCase> {};

// Each packet as the analyser sends it (records, some with frame digits, CR or CR LF) against the normalized lines.
TEST_P(AstmSeries1Fixtures, ConvertsPacketToNormalizedRecords) {
    const FixtureCase& c = GetParam();
    std::string in = test::readFixture("converters/astm/" + std::string(c.fixture) + ".in");
    std::string expected = test::readFixture("converters/astm/" + std::string(c.fixture) + ".expected");
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(expected.empty());

    ConvertResult result = convert(c.deviceClass, in);

    EXPECT_EQ(result.exit, PacketExit::None) << result.reason;
    // joinLines of the result must give the .expected file byte for byte, so line ends and
    // trailing delimiters count too.
    EXPECT_BYTES_EQ(expected, text::joinLines(result.lines));
    EXPECT_EQ(result.qc.isQc, c.qc.isQc);
    // QC details are compared only for QC cases, so the empty QcExpect of a patient case says
    // nothing about device, lot or level.
    if (c.qc.isQc) {
        EXPECT_EQ(result.qc.device, c.qc.device);
        EXPECT_EQ(result.qc.lot, c.qc.lot);
        EXPECT_EQ(result.qc.level, c.qc.level);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllClasses, AstmSeries1Fixtures,
    ::testing::Values(
        FixtureCase{"Osmetech", "osmetech_patient", {}},
        FixtureCase{"OPTI-CCA-TS2", "opti_cca_ts2_qc", {true, "OPTI-CCA-TS2-QC", "LOT4711", "2"}},
        // The same packet from the other OPTI classes is not looked at for QC.
        FixtureCase{"OPTI-CCATS", "opti_cca_ts2_qc", {}}, FixtureCase{"OPTI-R", "opti_r_birth_date_short", {}},
        FixtureCase{"GEM3000", "gem3000_text_before_header", {}},
        FixtureCase{"AQT90", "aqt90_qc", {true, "AQT90", "LOT77", "2"}}, FixtureCase{"AQT90", "aqt90_patient", {}},
        FixtureCase{"ACL7000", "acl7000_patient", {}}, FixtureCase{"COBAS", "cobas_patient", {}},
        FixtureCase{"COBAS", "cobas_qc_header_lowercase", {true, "COBAS", "LOT-99", "2"}},
        FixtureCase{"COBAS", "cobas_qc_order", {true, "COBAS", "123456", "1"}},
        FixtureCase{"PICCOLO-Xpress", "piccolo_xpress_patient", {}},
        FixtureCase{"PICCOLO-Xpress", "piccolo_xpress_control", {true, "PICCOLO-Xpress", "kA", "1"}},
        FixtureCase{"ABX-ASTM", "abx_astm_patient", {}}, FixtureCase{"ABX-ESAT", "abx_esat_header_date", {}},
        FixtureCase{"DocUReader", "docureader_patient", {}},
        FixtureCase{"DocUReader", "docureader_qc_level", {true, "DocUReader", "kA", "2"}},
        FixtureCase{"DATEI-ASTM", "datei_astm_normalized", {}},
        // The class name is compared without regard to case.
        FixtureCase{"cobas", "cobas_patient", {}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
        // A fixture can appear under several classes (opti_cca_ts2_qc, cobas_patient), so the
        // index keeps the names unique; gtest names allow only letters, digits and '_'.
        std::string name = std::string(info.param.fixture) + "_" + std::to_string(info.index);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// ---- single edits, inline packets

std::string firstOf(const ConvertResult& r, char kind) {
    // Returns the first line of that kind, or an empty string when there is none, which then fails
    // the comparisons.
    for (const auto& line : r.lines)
        if (recordKind(line) == kind)
            return line;
    return {};
}

TEST(AstmSeries1, DocUReaderOrderWithoutDigitsFailsQuietly) {
    ConvertResult r = convert("DocUReader", test::readFixture("converters/astm/docureader_order_without_digits.in"));
    // Unlike a packet without records, this failure sets noNotice and still empties the lines.
    EXPECT_EQ(r.exit, PacketExit::Error);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
    EXPECT_TRUE(r.noNotice);
    EXPECT_TRUE(r.lines.empty());
}

TEST(AstmSeries1, DocUReaderEmptyTestFieldWithoutPatientIdent) {
    // An empty test field in R becomes "^^^ohne Inhalt", and the sample number 17 from order field
    // 3 is copied into field 4.
    ConvertResult r = convert("DocUReader", "H|\\^&\rP|1||\rO|1|17\rR|1||neg\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(firstOf(r, 'R'), "R|1|^^^ohne Inhalt|neg|");
    EXPECT_EQ(firstOf(r, 'O'), "O|1|17|17|");
}

TEST(AstmSeries1, DocUReaderStripLevelAndZeroSampleNumber) {
    struct Case {
        std::string_view patientIdent;
        std::string_view level;
    };
    // The level comes from the patient ident in field 4. Blanks are trimmed, "L1" and " L3 " give
    // their digit, "Pruefstreifen" gives 4, and "L4" gives no level. The sample id QC000 ends up
    // as "0" in field 4.
    for (const auto& c : {Case{"L1", "1"}, Case{" L3 ", "3"}, Case{"Pruefstreifen", "4"}, Case{"L4", ""}}) {
        SCOPED_TRACE(c.patientIdent);
        std::string packet = "H|\\^&||||||||||Q\rP|1||" + std::string(c.patientIdent) + "\rO|1|QC000\rL|1|N\r";
        ConvertResult r = convert("DocUReader", packet);
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_TRUE(r.qc.isQc);
        EXPECT_EQ(r.qc.level, c.level);
        EXPECT_EQ(firstOf(r, 'O'), "O|1|QC000|0|");
    }
}

// The test field adjustment of PICCOLO-Xpress and DocUReader.
TEST(AstmSeries1, TestFieldAdjustment) {
    struct Case {
        std::string_view sent;
        std::string_view written;
    };
    // When the test field has at least three carets, its first three components are emptied and
    // the rest kept, so "A^B^C^D" gives "^^^D" and "GLU^^^" gives "^^^". With fewer carets
    // ("1^^GLU", "^^") the field stays as sent. Both classes must give the same result.
    const Case cases[] = {
        {"1^^^GLU", "^^^GLU"},    {"^1^^GLU", "^^^GLU"}, {"12^^^GLU", "^^^GLU"}, {"GLU^^^", "^^^"},
        {"^^^GLU^1", "^^^GLU^1"}, {"1^^GLU", "1^^GLU"},  {"GLU", "GLU"},         {"^^", "^^"},
        {"A^B^C^D", "^^^D"},
    };
    for (std::string_view cls : {"PICCOLO-Xpress", "DocUReader"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(cls) + " " + std::string(c.sent));
            ConvertResult r = convert(cls, "H|\\^&\rP|1\rO|1|1\rR|2|" + std::string(c.sent) + "|5\rL|1|N\r");
            ASSERT_EQ(r.exit, PacketExit::None);
            EXPECT_EQ(rec::field(firstOf(r, 'R'), 3), c.written);
        }
}

// Work values belong to one packet: a patient's sample name, operator or result time never reaches the next one.
TEST(AstmSeries1, WorkValuesStartEmptyForEveryPacket) {
    // The first packet carries a patient name, a result date-time and an operator; the second
    // packet has none of them and must not inherit them.
    std::string first = "H|\\^&\rP|1||||||||||||||Patient A\rO|1|||||20150105140000||||Op A\rR|1|^^^ALB|4\rL|1|N\r";
    std::string second = "H|\\^&\rP|1\rR|1||4\rR|1|^^^ALB|4\rL|1|N\r";
    ASSERT_EQ(convert("PICCOLO-Xpress", first).exit, PacketExit::None);
    ConvertResult r = convert("PICCOLO-Xpress", second);
    ASSERT_EQ(r.exit, PacketExit::None);
    // Five lines: H, P, both R records and L; the R record without a test field gets "^^^ohne
    // Inhalt" and empty fields up to a trailing '|'.
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_EQ(r.lines[2], "R|1|^^^ohne Inhalt|4||||||");
    // Fields 11 and 12 of the second R record stay empty, although the first packet held values
    // that could have filled them.
    EXPECT_EQ(rec::field(r.lines[3], 11), "");
    EXPECT_EQ(rec::field(r.lines[3], 12), "");

    // A COBAS birth date of another length stays as sent; the one of the packet before does not reach it.
    ASSERT_EQ(convert("COBAS", "H|\\^&\rP|1|||||||1960-03-15\rL|1|N\r").exit, PacketExit::None);
    ConvertResult cobas = convert("COBAS", "H|\\^&\rP|1|||||||15.3.60\rL|1|N\r");
    // The P line comes back exactly as sent, without a trailing '|', so no edit touched it.
    EXPECT_EQ(firstOf(cobas, 'P'), "P|1|||||||15.3.60");
}

TEST(AstmSeries1, OptiClassesNameTheirQcDeviceAfterTheSampleId) {
    // The part of the sample id before the caret, upper-cased, is appended to the catalogue
    // spelling of the class for the QC device, so "src^x" gives OPTI-CCA-TS2-SRC. Level 3 comes
    // from the "OPTI^3^^" control text and the lot from the later "L9" field.
    std::string packet = "H|\\^&\rP|1\rO|1||src^x||||||||||||OPTI^3^^|||L9\rR|1|^^^pH|7.4\rL|1|N\r";
    ConvertResult r = convert("opti-cca-ts2", packet);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_TRUE(r.qc.isQc);
    EXPECT_EQ(r.qc.device, "OPTI-CCA-TS2-SRC");
    EXPECT_EQ(r.qc.level, "3");
    EXPECT_EQ(r.qc.lot, "L9");
    EXPECT_EQ(rec::field(firstOf(r, 'O'), 4), "Sample #^auto");
}

TEST(AstmSeries1, GemSpecimenCodes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"A", "Arterial^sample"},
        {"V", "Venous^sample"},
        {"C", "Capillary^sample"},
        {"I", "QC^sample"},
        {"Q", "Parallel^QC^sample"},
        {"O", "Other^sample"},
        {"AB", "Arterial^bypass^sample"},
        {"VB", "Venous^bypass^sample"},
        {"CB", "Capillar^bypass^sample"},
        {"OB", "Other^bypass^sample"},
        {"P", "Calibration^Protocol^sample"},
        {"X", "X"},
        {"a", "a"},
        {"", ""},
    };
    for (const auto& [code, written] : cases) {
        SCOPED_TRACE(code);
        // Field 16 of the order holds the specimen code. Known codes are written out with '^'
        // between words, while unknown, lower-case and empty codes stay as sent. Field 4 keeps the
        // 5.
        ConvertResult r = convert("GEM3000", "1H|\\^&\r2O|1|7|5||||||||||||" + std::string(code) + "\r3L|1\r");
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(rec::field(firstOf(r, 'O'), 16), written);
        EXPECT_EQ(rec::field(firstOf(r, 'O'), 4), "5");
    }
}

// Records of kinds the normalized set does not use are removed; C records only by some classes.
TEST(AstmSeries1, RemovedRecordKinds) {
    // Frame digits run 1 to 7 and then 0, so S and Q are read as kinds. M, Q and S are removed for
    // every class, C only by classes that do not keep it, and L is kept everywhere.
    const std::string packet = "1H|\\^&\r2P|1\r3O|1|1|1\r4R|1|^^^X|1\r5C|1|I|c\r6M|1\r7Q|1\r0S|1\r1L|1|N\r";
    struct Case {
        std::string_view deviceClass;
        std::string_view kinds;
    };
    const Case cases[] = {
        {"Osmetech", "HPORL"}, {"OPTI-R", "HPORL"},    {"OPTI-CCATS", "HPORL"},      {"OPTI-CCA-TS2", "HPORL"},
        {"GEM3000", "HPORCL"}, {"AQT90", "HPORCL"},    {"ACL7000", "HPORCL"},        {"COBAS", "HPORL"},
        {"ABX-ASTM", "HPORL"}, {"ABX-ESAT", "HPORCL"}, {"PICCOLO-Xpress", "HPORCL"}, {"DocUReader", "HPORCL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        ConvertResult r = convert(c.deviceClass, packet);
        ASSERT_EQ(r.exit, PacketExit::None);
        std::string kinds;
        for (const auto& line : r.lines)
            kinds += recordKind(line);
        EXPECT_EQ(kinds, c.kinds);
    }
}

// Bytes that hold no record of the class cannot be read; the pass does not hand on an empty packet.
TEST(AstmSeries1, PacketWithoutAnyRecordIsUnreadable) {
    for (std::string_view cls : {"COBAS", "GEM3000", "OPTI-R", "ABX-ESAT"}) {
        SCOPED_TRACE(cls);
        // Nothing here has a kind the class keeps: control bytes, empty lines, "9X|1" (9 is no
        // frame digit) and an M record. This failure keeps the notice.
        ConvertResult r = convert(cls, "\x01\x02garbage\r\r9X|1\rM|1|x\r");
        EXPECT_EQ(r.exit, PacketExit::Error);
        EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
        EXPECT_FALSE(r.noNotice);
    }
}

TEST(AstmSeries1, RegisteredInTheCatalogue) {
    struct Row {
        int listNo;
        std::string_view name;
        ConvertFn fn;
    };
    const Row rows[] = {
        {2, "ABX-ASTM", &convertAbxAstm},
        {5, "Osmetech", &convertOpti},
        {12, "COBAS", &convertCobas},
        {16, "AQT90", &convertAqt90},
        {17, "ACL7000", &convertAcl7000},
        {19, "GEM3000", &convertGem3000},
        {21, "ABX-ESAT", &convertAbxEsat},
        {26, "DATEI-ASTM", &convertDateiAstm},
        {30, "PICCOLO-Xpress", &convertPiccoloXpress},
        {31, "DocUReader", &convertDocUReader},
        {34, "OPTI-R", &convertOpti},
        {35, "OPTI-CCATS", &convertOpti},
        {42, "OPTI-CCA-TS2", &convertOpti},
    };
    // Every listed class uses no pre-step, and the Osmetech and three OPTI classes share
    // convertOpti under different list numbers.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceClass* entry = findByClass(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->listNo, row.listNo);
        EXPECT_EQ(entry->convert, row.fn);
        EXPECT_EQ(entry->pre, PreStep::None);
    }
}

TEST(AstmSeries1, DateiAstmWithoutLinesIsSetAsideAsNoTest) {
    ConvertInput input;
    input.deviceClass = "DATEI-ASTM";
    // Called without the convert helper: an empty DATEI-ASTM packet is set aside as NoTest, yet it
    // carries the format reason.
    ConvertResult r = convertPacket({}, input);
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
}

TEST(AstmSeries1, AbxEsatHeaderKeepsOtherSenders) {
    // The header line is still rebuilt, padded with empty fields up to a trailing '|' after field
    // 16.
    ConvertResult r = convert("ABX-ESAT", "H|\\^&|||OTHER|||||||X|2015010514|20150105142000\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    // Not "SAT": field 5 stays; field 13 is not a 14-character date-time, field 14 is taken.
    EXPECT_EQ(r.lines[0], "H|\\^&|||OTHER|||||||X|2015010514|20150105142000|||");
}

} // namespace
} // namespace ql::conv::astm

namespace ql::conv::astm {
namespace {

// Every class over every fixture, cut short at every byte and with single bytes flipped: the converter either hands
// on records or ends the packet with a reason, never crashes and never returns a silent empty packet.
TEST(AstmSeries1, DamagedPacketsEndWithAReason) {
    // Classes and fixtures are crossed, so each damaged copy of each fixture is read by every
    // listed class, not only by its own.
    const std::string_view classes[] = {"Osmetech",       "OPTI-CCA-TS2", "GEM3000",   "AQT90",
                                        "ACL7000",        "COBAS",        "ABX-ASTM",  "ABX-ESAT",
                                        "PICCOLO-Xpress", "DocUReader",   "DATEI-ASTM"};
    const std::string_view fixtures[] = {"cobas_patient",        "piccolo_xpress_patient",
                                         "docureader_qc_level",  "gem3000_text_before_header",
                                         "abx_esat_header_date", "opti_cca_ts2_qc"};
    // A packet that passes must hold lines, and one that fails must give a reason; a crash ends
    // the whole test run.
    auto check = [](std::string_view cls, const std::string& bytes) {
        ConvertResult r = convert(cls, bytes);
        if (r.exit == PacketExit::None)
            EXPECT_FALSE(r.lines.empty()) << cls;
        else
            EXPECT_FALSE(r.reason.empty()) << cls;
    };
    for (auto fixtureName : fixtures) {
        const std::string sent = test::readFixture("converters/astm/" + std::string(fixtureName) + ".in");
        for (auto cls : classes) {
            SCOPED_TRACE(std::string(cls) + " " + std::string(fixtureName));
            // Each damaged copy from forEachDamagedCopy is checked under the trace of its class
            // and fixture.
            test::forEachDamagedCopy(sent, 7, 5, [&](const std::string& bytes) { check(cls, bytes); });
        }
    }
}

} // namespace
} // namespace ql::conv::astm
