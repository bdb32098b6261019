/*
 * Tests the second series of ASTM converters through the catalogue, the way the evaluation cycle
 * reaches them. The `convert` helper fills a ConvertInput with one fixed packet time and the
 * Kestrel flag, checks that the class is registered, and passes the packet's split lines to
 * convertPacket. A parameterised case converts each whole fixture packet and compares the joined
 * lines and the QC details with the matching `.expected` file. The other tests build short
 * CR-separated packets inline and check single fields through rec::field, firstOf and allOf. The
 * last tests check the catalogue rows and feed every class damaged copies of foreign fixtures.
 */
#include "converters/astm_series2.h"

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
ConvertResult convert(std::string_view deviceClass, std::string_view bytes, bool kestrel = false) {
    // The packet time uses the dd.mm.yyyy hh:nn:ss form; the converter rearranges it into the
    // header's yyyymmddhhnnss message time, which SysmexXnResultAndQcLevel checks in field 14.
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    input.packetTime = "05.01.2015 14:25:00";
    input.kestrel = kestrel;
    // This is a non-fatal check, so an unregistered class is reported and convertPacket still runs
    // and shows what it does with an unknown class.
    EXPECT_NE(findByClass(deviceClass), nullptr) << deviceClass;
    return convertPacket(text::splitLines(bytes), input);
}

std::string fixtureIn(std::string_view name) {
    return test::readFixture("converters/astm2/" + std::string(name) + ".in");
}

// An order of a routine patient sample: field 6 "R", field 16 "S", followed by `more` fields from 17 on.
std::string routineOrder(std::string_view sampleField, std::string_view more = {}) {
    // Field 1 is the record kind, so "O|1|1|" puts the sample in field 4, "R" in field 6, and the
    // ten separators move "S" to field 16. `more` is appended straight after "S", so it must start
    // with '|'; for example "|||YELLOW|x^y" gives fields 17 and 18 empty, 19 "YELLOW" and 20
    // "x^y".
    return "O|1|1|" + std::string(sampleField) + "||R" + std::string(10, '|') + "S" + std::string(more);
}

// Returns the first line of that kind, or an empty string when there is none;
// UrisysCommentStarAndResultNumbers relies on the empty string to show that a C record was
// removed.
std::string firstOf(const ConvertResult& r, char kind) {
    for (const auto& line : r.lines)
        if (recordKind(line) == kind)
            return line;
    return {};
}

// Keeps the output order, so index 0 is the first record of that kind the converter wrote.
std::vector<std::string> allOf(const ConvertResult& r, char kind) {
    std::vector<std::string> out;
    for (const auto& line : r.lines)
        if (recordKind(line) == kind)
            out.push_back(line);
    return out;
}

// A default-constructed QcExpect, written `{}` in the case list, stands for a patient packet;
// device, lot and level are compared only when isQc is true.
struct QcExpect {
    bool isQc = false;
    std::string_view device;
    std::string_view lot;
    std::string_view level;
};

struct FixtureCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/astm2/<fixture>.in and .expected
    QcExpect qc;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

// The index makes a fixture that appears twice unique; for example, the lower-case class case at
// index 24 gives "sysmex_xn_1000_patient_24". Any character that is not alphanumeric becomes '_'
// because gtest accepts only letters, digits and underscores in parameter names.
std::string caseName(std::string_view text, std::size_t index) {
    std::string name = std::string(text) + "_" + std::to_string(index);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

class AstmSeries2Fixtures : public ::testing::TestWithParam<FixtureCase> {};

// Each packet as the analyser sends it (frame digits, STX/ETX around records, CR or CR LF) against the edited lines.
TEST_P(AstmSeries2Fixtures, ConvertsPacketToNormalizedRecords) {
    const FixtureCase& c = GetParam();
    std::string in = fixtureIn(c.fixture);
    std::string expected = test::readFixture("converters/astm2/" + std::string(c.fixture) + ".expected");
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(expected.empty());

    ConvertResult result = convert(c.deviceClass, in);

    // The reason is streamed so that a failing packet shows why the converter ended it.
    EXPECT_EQ(result.exit, PacketExit::None) << result.reason;
    // The comparison is byte for byte, so line endings and every separator in the edited records
    // must match the fixture.
    EXPECT_BYTES_EQ(expected, text::joinLines(result.lines));
    EXPECT_TRUE(result.notice.empty());
    EXPECT_EQ(result.qc.isQc, c.qc.isQc);
    // QC details are checked only for QC fixtures, because a patient packet's qc fields are not
    // part of its expectation.
    if (c.qc.isQc) {
        EXPECT_EQ(result.qc.device, c.qc.device);
        EXPECT_EQ(result.qc.lot, c.qc.lot);
        EXPECT_EQ(result.qc.level, c.qc.level);
    }
}

// The expected QC device is not always the class name: the UF5000 QC fixture expects "UF-5000",
// the lot "kA" and an empty level.
INSTANTIATE_TEST_SUITE_P(
    AllClasses, AstmSeries2Fixtures,
    ::testing::Values(FixtureCase{"Sysmex-XN-1000", "sysmex_xn_1000_patient", {}},
                      FixtureCase{"Sysmex-XN-550", "sysmex_xn_550_patient_id_from_order", {}},
                      FixtureCase{"Sysmex-XN-550", "sysmex_xn_550_qc", {true, "Sysmex-XN-550", "86311", "1"}},
                      FixtureCase{"Sysmex-XS-1000", "sysmex_xs_1000_patient", {}},
                      FixtureCase{"Sysmex-XS-1000", "sysmex_xs_1000_qc", {true, "Sysmex-XS-1000", "42312", "2"}},
                      FixtureCase{"Yumizen-H500", "yumizen_h500_patient", {}},
                      FixtureCase{"Yumizen-H500", "yumizen_h500_qc", {true, "Yumizen-H500", "LOT5531N", "2"}},
                      FixtureCase{"Coulter-DxH", "coulter_dxh_patient", {}},
                      FixtureCase{"ABX-Pentra-400", "abx_pentra_400_patient", {}},
                      FixtureCase{"ABX-Pentra-MS-CRP", "abx_pentra_ms_crp_patient", {}},
                      FixtureCase{"Urisys-1100", "urisys_1100_patient", {}},
                      FixtureCase{"Cobas-u-411", "cobas_u_411_patient", {}},
                      FixtureCase{"Aution-Eleven", "aution_eleven_patient", {}},
                      FixtureCase{"Aution-Max-AX4030", "aution_max_patient", {}},
                      FixtureCase{"Sysmex-UWAM-UF5000", "sysmex_uf5000_patient", {}},
                      FixtureCase{"Sysmex-UWAM-UF5000", "sysmex_uf5000_qc", {true, "UF-5000", "kA", ""}},
                      FixtureCase{"ACCESS", "access_patient", {}}, FixtureCase{"PathFast", "pathfast_patient", {}},
                      FixtureCase{"PathFast", "pathfast_qc", {true, "PathFast", "QC2", "2"}},
                      FixtureCase{"Labgeo-PT10", "labgeo_pt10_patient", {}},
                      FixtureCase{"D-Concept", "d_concept_patient", {}},
                      FixtureCase{"Adams-HA8180", "adams_ha8180_patient", {}}, FixtureCase{"ABL-9", "abl9_patient", {}},
                      FixtureCase{"ABL-9", "abl9_qc", {true, "ABL-9", "LOT A7", "2"}},
                      // The class name is compared without regard to case.
                      FixtureCase{"sysmex-xn-1000", "sysmex_xn_1000_patient", {}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return caseName(info.param.fixture, info.index); });

// Packets that are no patient measurement are set aside as no-test packets, quietly.
TEST(AstmSeries2, NoPatientMeasurementIsSetAside) {
    struct Case {
        std::string_view deviceClass;
        std::string_view fixture;
    };
    const Case cases[] = {{"Aution-Max-AX4030", "aution_max_control"},
                          {"Labgeo-PT10", "labgeo_pt10_control"},
                          {"Adams-HA8180", "adams_ha8180_control"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        ConvertResult r = convert(c.deviceClass, fixtureIn(c.fixture));
        EXPECT_EQ(r.exit, PacketExit::NoTest);
        EXPECT_EQ(r.reason, "kein Test");
        // No lines are handed on, so nothing reaches the stage file or the LDT output.
        EXPECT_TRUE(r.lines.empty());
        EXPECT_TRUE(r.notice.empty());
    }
}

TEST(AstmSeries2, SysmexXnResultAndQcLevel) {
    // In this trace the frame digit stays on "2R". The test ID loses one leading empty component,
    // the "N" in field 7 is dropped, the stamp from field 13 is also written into field 12, and
    // the record is padded to 16 fields.
    ConvertResult r = convert("Sysmex-XN-550", "1H|\\^&\r2R|5|^^^^WBC^1|7.5|10*3/uL||N||F||||20150105141900\r3L|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines[1], "2R|5|^^^WBC^1|7.5|10*3/uL||||F|||20150105141900|20150105141900|||");
    // The header gets the packet time as its message time.
    EXPECT_EQ(rec::field(r.lines[0], 14), "20150105142500");

    struct Case {
        std::string_view control;
        std::string_view lot;
        std::string_view level;
    };
    // The control name is component 3 of field 4, and the "Q" lands in field 12. In these cases
    // the lot is the text after "QC-", and the level is its last character when that is a digit,
    // otherwise "?". "QC-86313" gives lot "86313" and level "3", while "QC-8631A" gives level "?".
    for (const auto& c : {Case{"QC-86313", "86313", "3"}, Case{"QC-8631A", "8631A", "?"}, Case{"QC", "", "?"}}) {
        SCOPED_TRACE(c.control);
        ConvertResult qc =
            convert("Sysmex-XN-1000", "H|\\^&\rO|1||^^" + std::string(c.control) + "^B||||||||Q\rL|1|N\r");
        ASSERT_EQ(qc.exit, PacketExit::None);
        EXPECT_TRUE(qc.qc.isQc);
        EXPECT_EQ(qc.qc.device, "Sysmex-XN-1000");
        // A control name with nothing after "QC" is reported with the lot "kA".
        EXPECT_EQ(qc.qc.lot, c.lot.empty() ? "kA" : c.lot);
        EXPECT_EQ(qc.qc.level, c.level);
    }
}

// A packet time the converter cannot rearrange is no time stamp: the packet cannot be read.
TEST(AstmSeries2, SysmexWithoutUsablePacketTimeIsUnreadable) {
    // The helper is bypassed so that a packet time with no zero padding and no seconds can be
    // supplied; it cannot be rearranged into the 14-digit stamp.
    ConvertInput input;
    input.deviceClass = "Sysmex-XS-1000";
    input.packetTime = "5.1.2015 14:25";
    ConvertResult r = convertPacket(text::splitLines(fixtureIn("sysmex_xs_1000_patient")), input);
    EXPECT_EQ(r.exit, PacketExit::Error);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
}

TEST(AstmSeries2, YumizenPatientIdFromTheOrderTwoLinesDown) {
    // The P record's field 4 "none" is replaced by the first component of the order's field 3,
    // "815^A" becoming "815". This happens because the O record is two lines below P, with one C
    // record between them.
    ConvertResult r = convert("Yumizen-H500", "H|\\^&\rP|1||none\rC|1||x\rO|1|815^A\rR|1|^^^WBC|5\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(firstOf(r, 'P'), 4), "815");
    EXPECT_EQ(rec::field(firstOf(r, 'O'), 4), "815");
    // Neither of the next two lines is the order: no id.
    r = convert("Yumizen-H500", "H|\\^&\rP|1||none\rC|1\rC|2\rO|1|815\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(firstOf(r, 'P'), 4), "");
}

// A sample label with letters is handed on behind "Sample #" instead of rejecting the packet; QC runs keep theirs.
TEST(AstmSeries2, SampleIdsWithLettersAreKept) {
    struct Case {
        std::string_view deviceClass;
        std::string_view order;
        std::string_view written;
    };
    // These traces show how field 4 is written. On XS-1000 a label with letters gets the "Sample
    // #^" prefix. The XN-550 sample and its QC order (with "Q" in field 12) stay unchanged.
    // Aution-Eleven and ABL-9 prefix field 4, while D-Concept leaves a digits-only "0815" as sent.
    const Case cases[] = {
        {"Sysmex-XS-1000", "O|1||AB815^1^1^A", "Sample #^AB815^1^1^A"},
        {"Sysmex-XN-550", "O|1||^^AB815^B", "^^AB815^B"},
        {"Sysmex-XN-550", "O|1||QC^^X||||||||Q", "QC^^X"},
        {"Aution-Eleven", "O|1|4711|U-12", "Sample #^U-12"},
        {"ABL-9", "O|1|1|Sample^12", "Sample #^Sample^12"},
        {"D-Concept", "O|1|4711|0815", "0815"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        ConvertResult r = convert(c.deviceClass, "H|\\^&\r" + std::string(c.order) + "\rL|1|N\r");
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(rec::field(firstOf(r, 'O'), 4), c.written);
    }
}

TEST(AstmSeries2, CoulterKeepsASampleIdWithLetters) {
    // Coulter splits components at '!'. Only "AB123" from "AB123!x" is kept, behind the prefix.
    // The "L" after the value moves to field 7, and the range "4.0!-!10.0" in field 7 moves to
    // field 6 as "4.0 10.0", with the "-" component dropped.
    ConvertResult r = convert("Coulter-DxH", "H|\\^&\rO|1||AB123!x\rR|1|!!!WBC|5!L|||4.0!-!10.0\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(firstOf(r, 'O'), 4), "Sample #^AB123");
    EXPECT_EQ(rec::field(firstOf(r, 'R'), 6), "4.0 10.0");
    EXPECT_EQ(rec::field(firstOf(r, 'R'), 7), "L");
}

TEST(AstmSeries2, AbxUnitCodes) {
    // Numeric codes map to unit texts, the codes 0 and 60 come back unchanged, and an empty code
    // stays empty. Text that is not a number throws ConvertError.
    EXPECT_EQ(abxUnit("15"), "mg/dL");
    EXPECT_EQ(abxUnit("6"), "µmol/L"_cp);
    EXPECT_EQ(abxUnit("48"), "IU/mL");
    EXPECT_EQ(abxUnit("0"), "0");
    EXPECT_EQ(abxUnit("60"), "60");
    EXPECT_EQ(abxUnit(""), "");
    EXPECT_THROW(abxUnit("mg"), ConvertError);

    // The unit code sits in field 5. The thrown ConvertError surfaces as an Error exit with the
    // ABX-specific reason, and no lines are kept.
    ConvertResult r = convert("ABX-Pentra-400", "H|\\^&\rP|1\rO|1|1\rR|1|1^GLU|5|mg\rL|1|N\r");
    EXPECT_EQ(r.exit, PacketExit::Error);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format (Geraetefilter) !"_cp);
    EXPECT_TRUE(r.lines.empty());
}

TEST(AstmSeries2, AbxReservedResultGoesToTheFirstFreeCommentField) {
    for (std::string_view cls : {"ABX-Pentra-400", "ABX-Pentra-MS-CRP"}) {
        SCOPED_TRACE(cls);
        // The mark in field 7 ("a" in the first record, "A" in the second) adds "Wert unter
        // Vorbehalt" to the first empty comment field from field 20 on. The first record's field
        // 20 is empty, so the text goes there and field 7 is cleared. The second record already
        // holds "busy" in field 20, so the text goes to field 21.
        ConvertResult r = convert(cls, "H|\\^&\rR|1|GLU^GLU|5|0|x|a\rR|2|CRP^CRP|5|0||A|||||||||||||busy\rL|1|N\r");
        ASSERT_EQ(r.exit, PacketExit::None);
        auto results = allOf(r, 'R');
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(rec::field(results[0], 7), "");
        EXPECT_EQ(rec::field(results[0], 20), "Wert unter Vorbehalt");
        EXPECT_EQ(rec::field(results[1], 20), "busy");
        EXPECT_EQ(rec::field(results[1], 21), "Wert unter Vorbehalt");
    }
}

// The customer variant Kestrel needs the patient's sex; a QC record sets the packet aside without a message.
TEST(AstmSeries2, AbxKestrelSexCheckAndQcRecord) {
    // The sex is field 9 of the P record; withSex differs from withoutSex only by that "F".
    const std::string withoutSex = "H|\\^&\rP|1||4711\rO|1|815\rR|1|1^GLU|5|15\rL|1|N\r";
    const std::string withSex = "H|\\^&\rP|1||4711|||||F\rO|1|815\rR|1|1^GLU|5|15\rL|1|N\r";
    for (std::string_view cls : {"ABX-Pentra-400", "ABX-Pentra-MS-CRP"}) {
        SCOPED_TRACE(cls);
        ConvertResult r = convert(cls, withoutSex, true);
        EXPECT_EQ(r.exit, PacketExit::NoTest);
        EXPECT_EQ(r.reason, "kein Test");
        EXPECT_EQ(r.notice, "Gerät "_cp + std::string(cls) +
                                ":\r\n\r\nAngabe Geschlecht fehlt!\r\nBitte wiederholen Sie die Messung.\r\n\r\n"
                                "Die Daten werden verworfen!\r\n");
        EXPECT_EQ(convert(cls, withSex, true).exit, PacketExit::None);
        // Without the variant nobody asks for the sex.
        ConvertResult plain = convert(cls, withoutSex, false);
        EXPECT_EQ(plain.exit, PacketExit::None);
        EXPECT_TRUE(plain.notice.empty());

        // The Q record sets the packet aside as NoTest with no notice, even though the Kestrel
        // flag is on and the sex "M" is present.
        ConvertResult qc = convert(cls, "H|\\^&\rP|1|||||||M\rO|1|1\rQ|1|^ctrl\rR|1|1^GLU|5|15\rL|1|N\r", true);
        EXPECT_EQ(qc.exit, PacketExit::NoTest);
        EXPECT_TRUE(qc.notice.empty());
    }
}

TEST(AstmSeries2, UrisysCommentStarAndResultNumbers) {
    // A "C|1|I|*" comment after a result sets that result's field 7 to "+", and the C record
    // itself does not appear in the output.
    ConvertResult r = convert("Urisys-1100", "H|\\^&\rP|1\rO|1|4711\rR|1|^^^1^LEU|neg\rC|1|I|*\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(firstOf(r, 'R'), 7), "+");
    EXPECT_EQ(firstOf(r, 'C'), "");
    // A comment under an order marks nothing.
    r = convert("Urisys-1100", "H|\\^&\rO|1|4711\rC|1|I|*\rR|1|^^^1^LEU|neg\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(firstOf(r, 'O'), 7), "");
    // A result without a sequence number cannot be placed.
    r = convert("Cobas-u-411", "H|\\^&\rO|1|4711\rR|x|^^^1^LEU|neg\rL|1|N\r");
    EXPECT_EQ(r.exit, PacketExit::Error);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
}

// "00" is appended only to a time stamp of exactly 12 characters; 14 characters and empty fields stay as sent.
TEST(AstmSeries2, TimeStampsGetSecondsOnlyWhenTheyLackThem) {
    struct Case {
        std::string_view sent;
        std::string_view written;
    };
    // The header line puts the stamp in field 14 and "P" in field 12, and the result line puts the
    // same stamp in field 12. Each case therefore checks both places for every class.
    const Case cases[] = {{"201501051420", "20150105142000"}, {"20150105142010", "20150105142010"}, {"", ""}};
    for (std::string_view cls : {"Aution-Eleven", "Aution-Max-AX4030", "D-Concept", "Adams-HA8180"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(cls) + " " + std::string(c.sent));
            std::string stamp(c.sent);
            ConvertResult r = convert(cls, "H|\\^&|||X|||||||P||" + stamp + "\rP|1\r" + routineOrder("1") + "\r" +
                                               "R|1|^^^A|1|||||F|||" + stamp + "\rL|1|N\r");
            ASSERT_EQ(r.exit, PacketExit::None) << r.reason;
            EXPECT_EQ(rec::field(firstOf(r, 'H'), 14), c.written);
            EXPECT_EQ(rec::field(allOf(r, 'R').front(), 12), c.written);
        }
}

TEST(AstmSeries2, AutionMaxValues) {
    struct Case {
        std::string_view value;
        std::string_view flag;
        std::string_view written;
        std::string_view status;
    };
    // Value in field 4, flag in field 7, and status in field 9, traced. "+-^15" and "-^neg" keep
    // only the second component, with status "G" and "F". "2+^100" with flag "*" becomes "2+ 100"
    // with status "A". A lone "-" with flag "!" keeps "-" and takes "!" as its status.
    const Case cases[] = {
        {"+-^15", "", "15", "G"}, {"-^neg", "", "neg", "F"}, {"2+^100", "*", "2+ 100", "A"},
        {"-", "!", "-", "!"},     {"+-", "", "+-", "G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ConvertResult r =
            convert("Aution-Max-AX4030", "H|\\^&\r" + routineOrder("1") + "\rR|1|^^^A|" + std::string(c.value) + "|||" +
                                             std::string(c.flag) + "||F\rL|1|N\r");
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(rec::field(firstOf(r, 'R'), 4), c.written);
        EXPECT_EQ(rec::field(firstOf(r, 'R'), 9), c.status);
    }
    // Field 20 without marks adds no abnormality text.
    ConvertResult r = convert("Aution-Max-AX4030", "H|\\^&\r" + routineOrder("1", "|||YELLOW|x^y") + "\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(firstOf(r, 'O'), 30), "YELLOW");
    EXPECT_EQ(rec::field(firstOf(r, 'O'), 31), "x y");
}

TEST(AstmSeries2, PathFastFlagsBelongToEachResult) {
    ConvertResult r =
        convert("PathFast", "H|\\^&\rP|1|||\rO|1|4711\rR|1|^a^TnI|5^|||H\rR|2|^a^CK|7^|||>\rR|3|^a^MB|2|||LL\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    auto results = allOf(r, 'R');
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(rec::field(results[0], 7), "H");
    EXPECT_EQ(rec::field(results[1], 7), "");
    EXPECT_EQ(rec::field(results[2], 7), "L");
    EXPECT_EQ(rec::field(firstOf(r, 'P'), 4), "4711");
}

TEST(AstmSeries2, Abl9ControlLevelsAndOtherOrders) {
    struct Case {
        std::string_view material;
        std::string_view level;
    };
    for (const auto& c :
         {Case{"S7430", "1"}, Case{"S7440", "2"}, Case{"S7450", "3"}, Case{"7430/7450", "3"}, Case{"S9999", ""}}) {
        SCOPED_TRACE(c.material);
        // "QC #1" in field 3 marks a control. The ten separators place "LOT" in field 13 and the
        // material in field 15, and the level comes from the material as traced. "7430/7450" gives
        // "3", and an unmatched "S9999" gives an empty level.
        ConvertResult r = convert("ABL-9", "H|\\^&\rO|1|1|QC #1" + std::string(10, '|') + "LOT||" +
                                               std::string(c.material) + "\rR|1|^^^pH|7.1\rL|1|N\r");
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_TRUE(r.qc.isQc);
        EXPECT_EQ(r.qc.level, c.level);
    }
    // An order that is neither a sample nor a control, here "Cal 2", is set aside as NoTest.
    ConvertResult cal = convert("ABL-9", "H|\\^&\rO|1|1|Cal 2\rR|1|^^^pH|7.1\rL|1|N\r");
    EXPECT_EQ(cal.exit, PacketExit::NoTest);
    EXPECT_EQ(cal.reason, "kein Test");
}

TEST(AstmSeries2, AdamsAddedResultsContinueTheNumbering) {
    // The second and third components of R|7's value and unit become added "A1c_m" results. They
    // are numbered from one past the highest sequence number in the packet, 9, so they are 10 and
    // 11. They come after R|9 and before the single L record, which stays last.
    ConvertResult r = convert("Adams-HA8180", "H|\\^&\rP|1\rO|1|7|||R\rR|7|^^^A1c|5.6^38^114|%^mmol/mol^mg/dL\r"
                                              "R|9|^^^X|1\rL|1|N\r");
    ASSERT_EQ(r.exit, PacketExit::None);
    auto results = allOf(r, 'R');
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[2], "R|10|^^^A1c_m|38|mmol/mol||||F");
    EXPECT_EQ(results[3], "R|11|^^^A1c_m|114|mg/dL||||F");
    EXPECT_EQ(r.lines.back(), "L|1|N");
    EXPECT_EQ(allOf(r, 'L').size(), 1u);
}

TEST(AstmSeries2, LabgeoAndUwamEdits) {
    // The separators put "P" in header field 12, which keeps the packet; the range "3.5-5.0" in
    // field 6 is written as "3.5;5.0".
    ConvertResult labgeo = convert("Labgeo-PT10", "H|\\^&||||||||||P\rO|1|5\rR|1|^^^K|4|mmol/L|3.5-5.0\rL|1|N\r");
    ASSERT_EQ(labgeo.exit, PacketExit::None);
    EXPECT_EQ(rec::field(firstOf(labgeo, 'R'), 6), "3.5;5.0");

    // The test ID is rebuilt from fields 3 and 4 as traced: "RBC^^" with "RAW^00FF" gives
    // "^^^RBC-RAW", and "MAIN X^^" with "MAINFORMAT^1" gives "^^^MAIN-X-MAIN", the space turning
    // into '-'. The packet has no L record.
    ConvertResult uwam = convert("Sysmex-UWAM-UF5000", "H|\\^&|||UF\rR|1|RBC^^|RAW^00FF\rR|2|MAIN X^^|MAINFORMAT^1\r");
    ASSERT_EQ(uwam.exit, PacketExit::None);
    auto results = allOf(uwam, 'R');
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(rec::field(results[0], 3), "^^^RBC-RAW");
    EXPECT_EQ(rec::field(results[1], 3), "^^^MAIN-X-MAIN");
    // No device named by the results: the header keeps its own sender.
    EXPECT_EQ(rec::field(firstOf(uwam, 'H'), 5), "UF");
}

// The kinds each class keeps; every other record is removed.
TEST(AstmSeries2, RemovedRecordKinds) {
    // The frame digits run 1 to 7 and wrap to 0, as ASTM frame numbers do. Sysmex-XN output keeps
    // the digit, as SysmexXnResultAndQcLevel shows, so recordKind is relied on to read the kind
    // behind it.
    const std::string packet =
        "1H|\\^&\r2P|1\r3" + routineOrder("1") + "\r4R|1|^^^X|1\r5C|1|I|c\r6M|1\r7Q|1\r0S|1\r1L|1|N\r";
    struct Case {
        std::string_view deviceClass;
        std::string_view kinds;
    };
    const Case cases[] = {
        {"Yumizen-H500", "HPORCL"},   {"Sysmex-XN-550", "HPORCL"},    {"Sysmex-XN-1000", "HPORCL"},
        {"Sysmex-XS-1000", "HPORCL"}, {"Coulter-DxH", "HPORL"},       {"ABX-Pentra-400", ""},
        {"ABX-Pentra-MS-CRP", ""},    {"Urisys-1100", "HPORL"},       {"Cobas-u-411", "HPORL"},
        {"Aution-Eleven", "HPORL"},   {"Aution-Max-AX4030", "HPORL"}, {"Sysmex-UWAM-UF5000", "HPORCL"},
        {"ACCESS", "HPORL"},          {"PathFast", "HPORL"},          {"Labgeo-PT10", ""},
        {"D-Concept", "HPORL"},       {"Adams-HA8180", "HPORCL"},     {"ABL-9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        ConvertResult r = convert(c.deviceClass, packet);
        std::string kinds;
        for (const auto& line : r.lines)
            kinds += recordKind(line);
        // The ABX classes set a packet with a Q record aside, Labgeo-PT10 one whose header field 12 is not "P" and
        // ABL-9 one whose order is neither a sample nor a control.
        EXPECT_EQ(r.exit, c.kinds.empty() ? PacketExit::NoTest : PacketExit::None);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(AstmSeries2, RegisteredInTheCatalogue) {
    struct Row {
        int listNo;
        std::string_view name;
        ConvertFn fn;
    };
    // Urisys-1100 and Cobas-u-411 share convertUrisys, and both Sysmex-XN classes share
    // convertSysmexXn. The function pointer is compared so that each class is shown to reach the
    // intended routine, not just any registered entry.
    const Row rows[] = {
        {39, "ABX-Pentra-400", &convertAbxPentra400},
        {50, "ACCESS", &convertAccess},
        {51, "Urisys-1100", &convertUrisys},
        {54, "Labgeo-PT10", &convertLabgeoPt10},
        {57, "Aution-Eleven", &convertAutionEleven},
        {61, "Yumizen-H500", &convertYumizenH500},
        {62, "Sysmex-XN-550", &convertSysmexXn},
        {65, "Cobas-u-411", &convertUrisys},
        {66, "Adams-HA8180", &convertAdamsHa8180},
        {67, "Aution-Max-AX4030", &convertAutionMax},
        {69, "ABL-9", &convertAbl9},
        {73, "D-Concept", &convertDConcept},
        {76, "Sysmex-XS-1000", &convertSysmexXs1000},
        {77, "Sysmex-XN-1000", &convertSysmexXn},
        {83, "ABX-Pentra-MS-CRP", &convertAbxPentraMsCrp},
        {86, "Coulter-DxH", &convertCoulterDxh},
        {87, "PathFast", &convertPathFast},
        {88, "Sysmex-UWAM-UF5000", &convertSysmexUwam},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceClass* entry = findByClass(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->listNo, row.listNo);
        EXPECT_EQ(entry->convert, row.fn);
        // No class in this series has a pre-step before conversion.
        EXPECT_EQ(entry->pre, PreStep::None);
    }
}

// Every class over every fixture, cut short and with single bytes flipped: the converter either hands on records or
// ends the packet with a reason, never crashes and never returns a silent empty packet.
TEST(AstmSeries2, DamagedPacketsEndWithAReason) {
    // Sysmex-XN-550 and Cobas-u-411 are not listed; their converters are the ones shared with
    // Sysmex-XN-1000 and Urisys-1100. Every fixture goes to every class, so each converter must
    // also cope with packets of other devices.
    const std::string_view classes[] = {
        "Yumizen-H500",       "Sysmex-XN-1000", "Sysmex-XS-1000", "Coulter-DxH",
        "ABX-Pentra-400",     "Urisys-1100",    "Aution-Eleven",  "Aution-Max-AX4030",
        "Sysmex-UWAM-UF5000", "ACCESS",         "PathFast",       "Labgeo-PT10",
        "D-Concept",          "Adams-HA8180",   "ABL-9",          "ABX-Pentra-MS-CRP",
    };
    const std::string_view fixtures[] = {"sysmex_xn_1000_patient", "yumizen_h500_patient", "coulter_dxh_patient",
                                         "urisys_1100_patient",    "adams_ha8180_patient", "aution_max_patient",
                                         "pathfast_patient",       "abl9_patient"};
    for (auto fixtureName : fixtures) {
        const std::string sent = fixtureIn(fixtureName);
        for (auto cls : classes) {
            SCOPED_TRACE(std::string(cls) + " " + std::string(fixtureName));
            auto check = [&](const std::string& bytes) {
                // Kestrel is on, so the ABX sex check is also exercised on damaged packets.
                ConvertResult r = convert(cls, bytes, true);
                // A successful exit with no lines, or a failing exit with no reason, would be the
                // silent empty packet this test forbids.
                if (r.exit == PacketExit::None)
                    EXPECT_FALSE(r.lines.empty());
                else
                    EXPECT_FALSE(r.reason.empty());
            };
            test::forEachDamagedCopy(sent, 7, 5, check);
        }
    }
}

} // namespace
} // namespace ql::conv::astm
