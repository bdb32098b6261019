/*
 * Tests the urine strip converters through their public entry points. Each device class's fixture
 * packet goes through the catalogue lookup and convertPacket, and the result is compared byte for
 * byte with its expected normalized lines. The grade tables are checked cell by cell and for pad
 * order. The small readers are each driven by a table of inputs and expected outputs: month names,
 * value and unit split, clock times, device dates, sample fields, result records, Clinitek grades,
 * Mission lines and Sysmex pad fields. Every conversion here uses the same fixed packet time, so
 * header stamps taken from it read 20240513101112.
 */
#include "converters/urine.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/registry.h"
#include "converters/urine_common.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ql::conv::urine {
namespace {

using namespace ql::literals;

// Through the catalogue, as the evaluation cycle calls it: the registration is part of what is tested.
ConvertResult convert(std::string_view deviceClass, std::string_view bytes, std::string_view dateOrder = {}) {
    // Only the class, the packet time and the date order are set; every other field of the input
    // keeps its default.
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    // The fixed packet time gives the stamp 20240513101112 after the reordering that
    // PacketTimeAsStamp checks. The expected fixture files carry that stamp.
    input.packetTime = "13.05.2024 10:11:12";
    input.dateOrder = std::string(dateOrder);
    // This is EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a
    // value. A missing registration is reported, but the conversion still runs.
    EXPECT_NE(findByClass(deviceClass), nullptr) << deviceClass;
    // The call goes through convertPacket rather than the class's own function, so the lookup by
    // class name is exercised on every fixture.
    return convertPacket(text::splitLines(bytes), input);
}

// Builds the path under converters/urine from the name and the extension. For example,
// ureader_two_strips with .in reads converters/urine/ureader_two_strips.in.
std::string fixture(std::string_view name, std::string_view ext) {
    return test::readFixture("converters/urine/" + std::string(name) + std::string(ext));
}

// Keeps the output lines whose record type letter matches, in their original order. The counts of
// H, P, O and L records below rely on it.
std::vector<std::string> recordsOf(const ConvertResult& r, char type) {
    std::vector<std::string> out;
    for (const auto& line : r.lines)
        if (rec::recordType(line) == type)
            out.push_back(line);
    return out;
}

struct FixtureCase {
    std::string_view deviceClass;
    // The fixture name is the shared stem of the input packet file and the expected output file.
    std::string_view fixture; // tests/data/converters/urine/<fixture>.in and .expected
    // The number of strips in the packet, which is the expected count of both P and O records.
    std::size_t strips;
    // Whether the class keeps the received line in raw1. Only the two Mission classes do not.
    bool keepsRawLine;
};

// Gives gtest a readable name for the parameter in failure output, instead of a byte dump.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class UrineFixtures : public ::testing::TestWithParam<FixtureCase> {};

// Each packet as the reader sends it against the normalized lines: one header, per strip a patient and an order
// record, result numbers counting on across strips, one terminator.
TEST_P(UrineFixtures, ConvertsPacketToNormalizedRecords) {
    const FixtureCase& c = GetParam();
    const std::string in = fixture(c.fixture, ".in");
    const std::string expected = fixture(c.fixture, ".expected");
    // An unreadable or absent fixture yields an empty string. This check makes it fail here
    // instead of comparing two empty outputs as equal.
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(expected.empty());

    ConvertResult r = convert(c.deviceClass, in);

    // ASSERT stops the test on a failed conversion, so the byte comparison does not run on partial
    // output. The converter's reason is printed.
    ASSERT_EQ(r.exit, PacketExit::None) << r.reason;
    EXPECT_BYTES_EQ(expected, text::joinLines(r.lines));
    EXPECT_EQ(recordsOf(r, 'H').size(), 1u);
    EXPECT_EQ(recordsOf(r, 'P').size(), c.strips);
    EXPECT_EQ(recordsOf(r, 'O').size(), c.strips);
    // Exactly one terminator is allowed; a split into several L records would fail here even if
    // the byte comparison were updated.
    EXPECT_EQ(recordsOf(r, 'L'), std::vector<std::string>{"L|1|N"});
    EXPECT_EQ(r.lines.back(), "L|1|N");
    // raw1 must be empty exactly when the case says the class does not keep the received line.
    EXPECT_EQ(r.raw1.empty(), !c.keepsRawLine);
    // No fixture here is a quality control packet.
    EXPECT_FALSE(r.qc.isQc);
}

// The last case repeats the CYBOW-R50S packet under a lowercase class name. It must give the same
// output, which shows that the lookup ignores case.
INSTANTIATE_TEST_SUITE_P(AllClasses, UrineFixtures,
                         ::testing::Values(FixtureCase{"CYBOW-R50S", "cybow_r50s_two_strips", 2, true},
                                           FixtureCase{"CYBOW-R50", "cybow_r50_albumin_auto_sample", 1, true},
                                           FixtureCase{"CYBOW100+", "cybow100_two_strips_am_pm", 2, true},
                                           FixtureCase{"CYBOW300", "cybow300_standard_then_2mac", 2, true},
                                           FixtureCase{"UReader", "ureader_two_strips", 2, true},
                                           FixtureCase{"CLINITEK_STATUS", "clinitek_two_strips", 2, true},
                                           FixtureCase{"Miditron", "miditron_layout_a_last_line", 1, true},
                                           FixtureCase{"Mission-U500", "mission_u500_report", 1, false},
                                           FixtureCase{"Mission-U120", "mission_u120_report", 1, false},
                                           FixtureCase{"Sysmex-UC-1000", "sysmex_uc1000_full_strip", 1, true},
                                           FixtureCase{"Pocketchem", "pocketchem_10ea", 1, true},
                                           // The class name is compared without regard to case.
                                           FixtureCase{"cybow-r50s", "cybow_r50s_two_strips", 2, true}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             // The index is appended because the fixture cybow_r50s_two_strips
                             // occurs twice. For example, the twelfth case becomes
                             // cybow_r50s_two_strips_11, so test names stay unique.
                             std::string name = std::string(info.param.fixture) + "_" + std::to_string(info.index);
                             // gtest allows only letters, digits and underscores in parameter
                             // names, so every other character becomes an underscore.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(UrineStrip, RegisteredInTheCatalogue) {
    struct Row {
        int listNo;
        std::string_view name;
        ConvertFn fn;
    };
    // Each class's list number and converter function as the catalogue must hold them.
    const Row rows[] = {
        {13, "UReader", &convertUReader},          {14, "CYBOW300", &convertCybow300},
        {15, "CYBOW100+", &convertCybow100Plus},   {18, "CLINITEK_STATUS", &convertClinitekStatus},
        {27, "CYBOW-R50", &convertCybowR50},       {28, "Miditron", &convertMiditron},
        {43, "CYBOW-R50S", &convertCybowR50S},     {52, "Mission-U500", &convertMissionU500},
        {53, "Mission-U120", &convertMissionU120}, {75, "Sysmex-UC-1000", &convertSysmexUc1000},
        {80, "Pocketchem", &convertPocketchem},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceClass* entry = findByClass(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->listNo, row.listNo);
        EXPECT_EQ(entry->convert, row.fn);
        // None of the urine classes may have a preparation step before conversion.
        EXPECT_EQ(entry->pre, PreStep::None);
    }
}

// ---- grade tables

struct GradeCase {
    const GradeTables* tables;
    // Selects the albumin pad list instead of the standard one.
    bool albumin;
    std::string_view test;
    int level;
    std::string_view grade;
    // An empty value means the level must lie outside the pad's table, so gradeOf has to return
    // null.
    std::string_view value;
    std::string_view unit;
    bool borderline;
};

void PrintTo(const GradeCase& c, std::ostream* os) {
    *os << c.test << " level " << c.level;
}

class GradeTable : public ::testing::TestWithParam<GradeCase> {};

TEST_P(GradeTable, CellReadsGradeValueUnit) {
    const GradeCase& c = GetParam();
    // Chooses between the standard and the albumin pad list of the table under test.
    auto pads = c.albumin ? c.tables->albumin : c.tables->standard;
    const Pad* pad = nullptr;
    // The search does not stop at a match, so with duplicate test names the last pad found wins.
    for (const auto& p : pads)
        if (p.test == c.test)
            pad = &p;
    ASSERT_NE(pad, nullptr);
    // gradeOf yields a pointer into the table, or null for a level it does not hold.
    const Grade* g = gradeOf(*pad, c.level);
    // Rows with an empty value check only that the level is rejected. Examples are URO level 5, SG
    // level 7, pH level 6, NIT level 2 and level -1.
    if (c.value.empty()) {
        EXPECT_EQ(g, nullptr);
        return;
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->grade, c.grade);
    EXPECT_EQ(g->value, c.value);
    EXPECT_EQ(g->unit, c.unit);
    EXPECT_EQ(g->borderline, c.borderline);
}

// Short aliases for the four tables, so that each case row fits on one line.
const GradeTables* const kConv = &kCybowConventional;
const GradeTables* const k100 = &kCybow100Conventional;
const GradeTables* const kR50s = &kR50sConventional;
const GradeTables* const kSi = &kR50sSi;

// The same pad can differ between tables. For example, BLD level 1 is borderline in the
// conventional table but not in the CYBOW100+ table, while GLU level 1 is borderline in both.
INSTANTIATE_TEST_SUITE_P(Cells, GradeTable,
                         ::testing::Values(GradeCase{kConv, false, "URO", 0, "", "Normal", "", false},
                                           GradeCase{kConv, false, "URO", 4, "", "8", "mg/dL", false},
                                           GradeCase{kConv, false, "URO", 5, "", "", "", false},
                                           GradeCase{kConv, false, "GLU", 1, "+/-", "100", "mg/dL", true},
                                           GradeCase{kConv, false, "GLU", 4, "+++", "1000", "mg/dL", false},
                                           GradeCase{kConv, false, "BIL", 3, "+++", "Large", "", false},
                                           GradeCase{kConv, false, "KET", 1, "+/-", "5", "mg/dL", true},
                                           GradeCase{kConv, false, "SG", 0, "", "1000", "", false},
                                           GradeCase{kConv, false, "SG", 3, "", "1015", "", false},
                                           GradeCase{kConv, false, "SG", 6, "", "1030", "", false},
                                           GradeCase{kConv, false, "SG", 7, "", "", "", false},
                                           GradeCase{kConv, false, "BLD", 1, "+/-", "Trace", "", true},
                                           GradeCase{kConv, false, "pH", 2, "", "6,5", "", false},
                                           GradeCase{kConv, false, "pH", 6, "", "", "", false},
                                           GradeCase{kConv, false, "PRO", 5, "++++", "1000", "mg/dL", false},
                                           GradeCase{kConv, false, "NIT", 1, "+", "Positive", "", false},
                                           GradeCase{kConv, false, "NIT", 2, "", "", "", false},
                                           GradeCase{kConv, false, "LEU", 2, "++", "Moderate", "", false},
                                           GradeCase{kConv, true, "ALB", 2, "", "80", "mg/L", false},
                                           GradeCase{kConv, true, "CRE", 4, "", "300", "mg/dL", false},
                                           GradeCase{kConv, false, "URO", -1, "", "", "", false},
                                           // CYBOW100+: BLD trace without the borderline status
                                           GradeCase{k100, false, "BLD", 1, "+/-", "Trace", "", false},
                                           GradeCase{k100, false, "GLU", 1, "+/-", "100", "mg/dL", true},
                                           // CYBOW-R50S conventional
                                           GradeCase{kR50s, false, "URO", 0, "", "norm", "", false},
                                           GradeCase{kR50s, false, "URO", 2, "+", "2", "mg/dL", false},
                                           GradeCase{kR50s, false, "GLU", 0, "", "neg", "", false},
                                           GradeCase{kR50s, false, "BLD", 2, "+", "10", "RBC/\xB5L", false},
                                           GradeCase{kR50s, false, "BLD", 4, "+++", "250", "RBC/\xB5L", false},
                                           GradeCase{kR50s, false, "PRO", 1, "+/-", "trace", "", true},
                                           GradeCase{kR50s, false, "NIT", 1, "", "pos", "", false},
                                           GradeCase{kR50s, false, "SG", 3, "", "1015", "", false},
                                           // CYBOW-R50S SI
                                           GradeCase{kSi, false, "URO-S", 1, "", "16", "\xB5mol/L", false},
                                           GradeCase{kSi, false, "URO-S", 4, "+++", "131", "\xB5mol/L", false},
                                           GradeCase{kSi, false, "GLU-S", 1, "+/-", "5,5", "mmol/L", true},
                                           GradeCase{kSi, false, "KET-S", 2, "+", "1,5", "mmol/L", false},
                                           GradeCase{kSi, false, "SG-S", 3, "", "1015", "", false},
                                           GradeCase{kSi, false, "BLD-S", 1, "+/-", "Trace", "", true},
                                           GradeCase{kSi, false, "PRO-S", 5, "++++", "10", "g/L", false},
                                           GradeCase{kSi, false, "NIT-S", 0, "", "neg", "", false},
                                           GradeCase{kSi, false, "LEU-S", 3, "+++", "500", "WBC/\xB5L", false},
                                           GradeCase{kSi, true, "ALB-S", 3, "", "150", "mg/L", false},
                                           GradeCase{kSi, true, "CRE-S", 3, "", "17,7", "mmol/L", false},
                                           GradeCase{kSi, true, "CRE-S", 5, "", "", "", false}));

// Every table has ten standard pads whose code positions run 1 to 10 in list order, and none of
// them has an empty level list.
TEST(UrineStrip, EveryGradeTableHasItsPadsInCodeOrder) {
    for (const GradeTables* t : {kConv, k100, kR50s, kSi}) {
        ASSERT_EQ(t->standard.size(), 10u);
        for (std::size_t i = 0; i < t->standard.size(); ++i) {
            EXPECT_EQ(t->standard[i].codePosition, i + 1);
            EXPECT_FALSE(t->standard[i].levels.empty());
        }
    }
    // CYBOW100+ has no albumin pads, while the other three tables have exactly two each, albumin
    // and creatinine.
    EXPECT_TRUE(k100->albumin.empty());
    for (const GradeTables* t : {kConv, kR50s, kSi})
        ASSERT_EQ(t->albumin.size(), 2u);
}

TEST(UrineStrip, AlbuminCreatinineRatio) {
    struct Case {
        std::string_view alb, cre, value, grade;
    };
    // The ratio is albumin divided by creatinine times 100. Both boundaries matter: 30 exactly
    // stays normal, while 300 exactly, as in 150 / 50 * 100 or 30 / 10 * 100, already counts as
    // high abnormal.
    const Case cases[] = {
        {"80", "50", "Abnormal(30-300 mg/g)", "+"},
        // 30 / 100 * 100 is exactly 30: still normal.
        {"30", "100", "Normal(<30mg/g)", ""},
        {"150", "50", "High Abnormal(>300mg/g)", "++"},
        {"30", "10", "High Abnormal(>300mg/g)", "++"},
        // A real division: 10 / 300 * 100 is 3.3, 80 / 200 * 100 is 40.
        {"10", "300", "Normal(<30mg/g)", ""},
        {"80", "200", "Abnormal(30-300 mg/g)", "+"},
        // Both pads at their lowest level: no measurement to grade.
        {"10", "10", "Messung bitte mit neuer Probe wiederholen!", ""},
        // A level the table does not know: no ratio is made up.
        {"", "50", "", ""},
        {"80", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.alb) + "/" + std::string(c.cre));
        Ratio r = albuminRatio(c.alb, c.cre);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.grade, c.grade);
    }
}

// ---- word and column readers

TEST(UrineStrip, MonthAbbreviations) {
    // Both German and English abbreviations are accepted, and the Ä form is given in the program's
    // code page. Lowercase, unknown and empty text all give "13", so the match is case-sensitive.
    const std::pair<std::string, std::string_view> cases[] = {
        {"JAN", "01"}, {"FEB", "02"}, {"MÄR"_cp, "03"}, {"MAR", "03"}, {"MAI", "05"}, {"OKT", "10"},
        {"OCT", "10"}, {"DEZ", "12"}, {"DEC", "12"},    {"jan", "13"}, {"XYZ", "13"}, {"", "13"}};
    for (const auto& [sent, month] : cases)
        EXPECT_EQ(monthNumber(sent), month) << sent;
}

TEST(UrineStrip, ValueAndUnitOfAPadText) {
    struct Case {
        std::string_view sent, numberChars, value, unit;
    };
    // The value is the leading run of digits and the given number characters. When the text does
    // not start with one, as with neg or <5 mg/dL, the whole text stays the value and the unit is
    // empty. A dash is a number character only when it is passed, and a trailing one is dropped:
    // 160-mg/g gives 160 and mg/g.
    const Case cases[] = {
        {"100 mg/dL", ",.", "100", "mg/dL"},
        {"0,2mg/dL", ",.", "0,2", "mg/dL"},
        {"1.020", ",.", "1.020", ""},
        {"neg", ",.", "neg", ""},
        {"<5 mg/dL", ",.", "<5 mg/dL", ""},
        {".5 g/L", ",.", ".5", "g/L"},
        {"160-mg/g", ",.-", "160", "mg/g"},
        {"30-300-mg/g", ",.-", "30-300", "mg/g"},
        // A unit that itself holds digits stays whole.
        {"5 10^9/L", ",.", "5", "10^9/L"},
        {"", ",.", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        ValueUnit v = splitValueUnit(c.sent, c.numberChars);
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.unit, c.unit);
    }
}

TEST(UrineStrip, ClockTimesWithAmPm) {
    // 12 PM stays 12 and 12 AM becomes 00, while other PM hours gain 12, so 1:05PM gives 130500.
    // Text without a suffix is read as 24-hour time. A one-digit minute, hour 25 or non-digits
    // give an empty result.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"12:05PM", "120500"}, {"1:05PM", "130500"}, {"11:59PM", "235900"},
        {"12:10AM", "001000"}, {"9:05AM", "090500"}, {"9:05", "090500"},
        {"14:20", "142000"},   {"1:5PM", ""},        {"", ""},
        {"25:00", ""},         {"ab:cd", ""}};
    for (const auto& [sent, hhmmss] : cases)
        EXPECT_EQ(clockTime(sent), hhmmss) << sent;
}

TEST(UrineStrip, PacketTimeAsStamp) {
    // The packet time day.month.year hours:minutes:seconds is reordered into yyyymmddhhmmss, and
    // an empty packet time stays empty.
    EXPECT_EQ(packetStamp("13.05.2024 10:11:12"), "20240513101112");
    EXPECT_EQ(packetStamp(""), "");
}

TEST(UrineStrip, DeviceDateByDateOrder) {
    struct Case {
        std::string_view p1, p2, p3, time, order, stamp;
    };
    const std::string_view fallback = "20240513101112";
    // The order decides which part is day, month and year. An empty or unknown order reads them as
    // d/m/y, and two-digit years 24 and 99 become 2024 and 1999. A time without seconds gets 00.
    // An impossible date, such as day 0, a non-number or 31 February, returns the fallback, while
    // 29 February 2024 is accepted.
    const Case cases[] = {
        {"13", "05", "2024", "10:11:12", "d/m/y", "20240513101112"},
        {"05", "13", "24", "10:11", "m/d/y", "20240513101100"},
        {"2024", "05", "13", "", "y/m/d", "20240513091100"},
        {"13", "05", "99", "25:00:00", "", "19990513091100"},
        {"13", "05", "24", "10:11:12", "unknown", "20240513101112"},
        {"0", "05", "24", "10:11:12", "d/m/y", fallback},
        {"x", "05", "24", "10:11:12", "d/m/y", fallback},
        {"13", "x", "24", "10:11:12", "d/m/y", fallback},
        {"31", "02", "24", "10:11:12", "d/m/y", fallback},
        {"29", "02", "24", "10:11:12", "d/m/y", "20240229101112"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p1) + "." + std::string(c.p2) + "." + std::string(c.p3) + " " +
                     std::string(c.order));
        EXPECT_EQ(deviceDate(c.p1, c.p2, c.p3, c.time, c.order, fallback), c.stamp);
    }
}

TEST(UrineStrip, SampleFieldKeepsIdentifiersWithLetters) {
    // Empty text, or text whose first part is all digits, is kept unchanged, as is text already
    // starting with Sample #^. Text starting with a letter gets the Sample #^ prefix, even with
    // further ^ parts.
    EXPECT_EQ(sampleField("0012"), "0012");
    EXPECT_EQ(sampleField(""), "");
    EXPECT_EQ(sampleField("Sample #^auto"), "Sample #^auto");
    EXPECT_EQ(sampleField("AB12"), "Sample #^AB12");
    EXPECT_EQ(sampleField("00012^R01^10S"), "00012^R01^10S");
    EXPECT_EQ(sampleField("A0012^R01^10S"), "Sample #^A0012^R01^10S");
}

TEST(UrineStrip, ResultRecordFields) {
    // With only these fields set, the record ends at the status field, and the empty fields
    // between value, unit, grade and status stay as empty slots.
    Result r{.test = "GLU", .value = "100", .unit = "mg/dL", .grade = "+/-", .status = "G"};
    EXPECT_EQ(resultRecord(3, r), "R|3|^^^GLU|100|mg/dL||+/-||G");
    r.time = "20240513101112";
    r.operatorName = "Anna";
    r.comment = "Wert positiv";
    // Operator, time and comment land in fields 11, 12 and 20 as rec::field counts them. The
    // comment is the last field, so the record has exactly 20 fields.
    const std::string line = resultRecord(1, r);
    EXPECT_EQ(rec::field(line, 11), "Anna");
    EXPECT_EQ(rec::field(line, 12), "20240513101112");
    EXPECT_EQ(rec::field(line, 20), "Wert positiv");
    EXPECT_EQ(rec::fieldCount(line), 20u);
}

TEST(UrineStrip, ClinitekGrades) {
    // Only 1+ to 4+ map to one to four plus signs; a bare plus, neg or 5+ gives no grade.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"1+", "+"}, {"2+", "++"}, {"3+", "+++"}, {"4+", "++++"}, {"+", ""}, {"neg", ""}, {"5+", ""}};
    for (const auto& [value, grade] : cases)
        EXPECT_EQ(clinitekGrade(value), grade) << value;
}

TEST(UrineStrip, MissionResultLines) {
    struct Case {
        std::string line;
        bool u120;
        std::string_view test, value, unit, flag, status;
    };
    // A leading asterisk gives status G, and otherwise the status is F. 2+ and 3+ become runs of
    // plus signs, +- is kept, and - gives no flag. Lines with a colon split into test and text.
    // The two different single-byte spellings of the same letter in Klarheit both come out as
    // trueb. The U120 form also accepts a space between value and unit.
    const Case cases[] = {
        {"GLU 2+ 100mg/dL", false, "GLU", "100", "mg/dL", "++", "F"},
        {"*LEU +- 25Leu/uL", false, "LEU", "25", "Leu/uL", "+-", "G"},
        {"NIT + pos", false, "NIT", "pos", "", "+", "F"},
        {"BLD 3+ 200Ery/uL", false, "BLD", "200", "Ery/uL", "+++", "F"},
        {"PRO - neg", false, "PRO", "neg", "", "", "F"},
        {"URO -", false, "URO", "", "", "", "F"},
        {"URO - 3.2umol/L", false, "URO", "3.2", "umol/L", "", "F"},
        {"pH 6.0", false, "pH", "6.0", "", "", "F"},
        {"KET - <0.5mmol/L", false, "KET", "<0.5", "mmol/L", "", "F"},
        {"Farbe: hellgelb", false, "Farbe", "hellgelb", "", "", "F"},
        {"Klarheit: tr\xFC"
         "b",
         false, "Klarheit", "trueb", "", "", "F"},
        {"Klarheit: tr\x81"
         "b",
         false, "Klarheit", "trueb", "", "", "F"},
        {"GLU 2+ 100 mg/dL", true, "GLU", "100", "mg/dL", "++", "F"},
        {"Col YELLOW", true, "Col", "YELLOW", "", "", "F"},
        {"PRO - neg", true, "PRO", "neg", "", "", "F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MissionResult m = missionResult(c.line, c.u120);
        EXPECT_EQ(m.test, c.test);
        EXPECT_EQ(m.value, c.value);
        EXPECT_EQ(m.unit, c.unit);
        EXPECT_EQ(m.flag, c.flag);
        EXPECT_EQ(m.status, c.status);
    }
}

TEST(UrineStrip, SysmexPadFields) {
    struct Case {
        std::string_view test, field, value, unit, flag, status, comment;
    };
    // The character after the leading digit marks the pad. An asterisk adds the comment Wert
    // positiv, an exclamation mark gives status X with the strong staining comment, and a question
    // mark gives the weak staining comment. An empty field still gets the test's unit and status
    // X, and COLOR returns the word with no status.
    const Case cases[] = {
        {"RBC", "0 2+    0.06", "20", "cells/\xB5L", "++", "F", ""},
        {"RBC", "0*+     0.75", "250", "cells/\xB5L", "+", "F", "Wert positiv"},
        {"NIT", "0 +", "pos", "", "+", "F", ""},
        {"NIT", "0 -", "neg", "", "", "F", ""},
        {"URO", "0 normal", "norm", "", "", "F", ""},
        {"GLU", "1!+-    50", "50", "mg/dL", "+-", "X", "abnormale Faerbung stark"},
        {"PRO", "0?>=1+", "", "mg/dL", ">=1+", "F", "abnormale Faerbung schwach"},
        {"SG", "0 dilute", "dilute", "", "", "F", ""},
        {"LEU", "0 3+    500", "500", "cells/\xB5L", "+++", "F", ""},
        {"A/C", "0       30", "30", "mg/gCr", "", "F", ""},
        {"COLOR", "0     YELLOW      1+", "YELLOW", "", "", "", ""},
        {"KET", "", "", "mg/dL", "", "X", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.test) + " " + std::string(c.field));
        // Each pad is read from its test name and raw field alone. Value, unit, flag, status and
        // comment are compared together for each row.
        SysmexPad p = sysmexPad(c.test, c.field);
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(p.unit, c.unit);
        EXPECT_EQ(p.flag, c.flag);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.comment, c.comment);
    }
}

} // namespace
} // namespace ql::conv::urine
