/*
 * Tests the readers of the immunology device classes, each called through the converter catalogue
 * with a class and an optional port date order. Fixture pairs under converters/immuno must convert
 * to their expected lines byte for byte. Packets that already hold normalized records must pass
 * unchanged, and damaged or empty packets must end as NoTest, or at least with a reason, instead
 * of as an empty packet. Table tests check single fields of the result records: flags and comments
 * from marks, dates under a date order, interpretations, keywords and the splitting of a result
 * field. Further tests check the catalogue's list numbers and converter functions.
 */
#include "converters/immuno_reports.h"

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

namespace ql::conv::immuno {
namespace {

using namespace ql::literals;

// Through the catalogue, as the evaluation cycle calls it: the registration is part of what is tested.
ConvertResult convert(std::string_view deviceClass, std::string_view bytes, std::string_view dateOrder = {}) {
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    input.packetTime = "13.05.2024 10:11:12";
    input.dateOrder = std::string(dateOrder);
    // The class is looked up first, so a missing registration is reported by name here as well as
    // by the conversion itself.
    EXPECT_NE(findByClass(deviceClass), nullptr) << deviceClass;
    return convertPacket(text::splitLines(bytes), input);
}

// Keeps the lines of one record type in their order, so tests can index the first result or
// patient record however many lines precede it.
std::vector<std::string> recordsOf(const ConvertResult& r, char kind) {
    std::vector<std::string> out;
    for (const auto& line : r.lines)
        if (rec::recordType(line) == kind)
            out.push_back(line);
    return out;
}

// One parameter row: device class and fixture base name.
struct FixtureCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/immuno/<fixture>.in and .expected
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class ImmunoFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ImmunoFixtures, ConvertsReportToNormalizedRecords) {
    const FixtureCase& c = GetParam();
    const std::string in = test::readFixture("converters/immuno/" + std::string(c.fixture) + ".in");
    const std::string expected = test::readFixture("converters/immuno/" + std::string(c.fixture) + ".expected");
    // Checking both files for content keeps an absent or empty fixture from passing as empty
    // compared with empty.
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(expected.empty());

    ConvertResult r = convert(c.deviceClass, in);

    ASSERT_EQ(r.exit, PacketExit::None) << r.reason;
    EXPECT_BYTES_EQ(expected, text::joinLines(r.lines));
    // A report fixture must convert with no QC flag and no notice.
    EXPECT_FALSE(r.qc.isQc);
    EXPECT_TRUE(r.notice.empty());
}

INSTANTIATE_TEST_SUITE_P(AllReaders, ImmunoFixtures,
                         ::testing::Values(FixtureCase{"Samsung-DM", "samsung_dm_two_samples"},
                                           // Without the export file line the packet time dates the header.
                                           FixtureCase{"Samsung-DM", "samsung_dm_no_csv_line_no_unit"},
                                           FixtureCase{"AeskuLab-SQII", "aeskulab_sqii_plate"},
                                           FixtureCase{"CUBE", "cube_two_measurements"},
                                           FixtureCase{"FREND", "frend_colon_results"},
                                           // The class name is compared without regard to case.
                                           FixtureCase{"frend", "frend_colon_results"},
                                           FixtureCase{"FujiFilm-FDC-NX500", "fujifilm_two_samples"},
                                           FixtureCase{"FujiFilm-FDC-NX500", "fujifilm_line_end_mark"}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             // The index is part of the name because frend_colon_results is used
                             // twice, once with the class name in lower case.
                             return std::string(info.param.fixture) + "_" + std::to_string(info.index);
                         });

TEST(ImmunoReports, AlreadyConvertedPacketsPassUnchanged) {
    struct Case {
        std::string_view deviceClass;
        std::string_view packet;
    };
    // Each packet opens with an H record naming its class, sometimes with extra ^ parts, and is
    // returned line for line, including the non-record line in the third case.
    const Case cases[] = {
        {"Samsung-DM", "H|\\^&|||Samsung-DM^SN:1|||||||||20240513101112\r\nP|1||4711\r\nL|1|N\r\n"},
        {"AeskuLab-SQII", "H|\\^&|||AeskuLab-SQII|||||||||20240513101112\r\nL|1|N\r\n"},
        {"CUBE", "H|\\^&|||CUBE|||||||||20240513101112\r\nName x\r\nL|1|N\r\n"},
        {"FREND", "H|\\^&|||FREND^A^B|||||||||20240513101112\r\nL|1|N\r\n"},
        {"FujiFilm-FDC-NX500", "H|\\^&|||FujiFilm^FDC^NX500|||||||||20240513101112\r\nL|1|N\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        ConvertResult r = convert(c.deviceClass, c.packet);
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(text::joinLines(r.lines), c.packet);
    }
}

// Packets without anything to read are set aside quietly as packets without a test.
TEST(ImmunoReports, DamagedPacketsAreSetAsideAsNoTest) {
    struct Case {
        std::string_view deviceClass;
        std::string_view packet;
        std::string_view fault;
    };
    // Each row names its fault, and every row must end NoTest with a reason and no lines. The last
    // two rows show that a sample line needs R as its second character and must go on past its
    // head fields into a result section.
    const Case cases[] = {
        {"Samsung-DM", "13.05.2024 10:11:12 x.csv\r\nSERVER\r\nNo,SerialNo\r\n", "only the lines around the table"},
        {"AeskuLab-SQII", "", "empty packet"},
        {"CUBE",
         "ID: 4711\xB0"
         "CRP 5 mg/l\r\n",
         "no line with the name field"},
        {"FREND", "Anti HBs: 12\r\n", "no line with the patient field"},
        {"FujiFilm-FDC-NX500", "no comma in this line\r\n", "no sample line"},
        {"FujiFilm-FDC-NX500", "~X,1,2,3\r\n", "second character is not R"},
        {"FujiFilm-FDC-NX500", "~R,1,2024-05-13,09:00,1,2,3,4,1\r\n", "sample line without result section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.deviceClass) + ": " + std::string(c.fault));
        ConvertResult r = convert(c.deviceClass, c.packet);
        EXPECT_EQ(r.exit, PacketExit::NoTest);
        EXPECT_FALSE(r.reason.empty());
        EXPECT_TRUE(r.lines.empty());
    }
}

// A block cut short in the second sample line: none of the packet's records are passed on.
TEST(ImmunoReports, FujiFilmCutOffBlockRejectsTheWholePacket) {
    std::string sent = test::readFixture("converters/immuno/fujifilm_two_samples.in");
    auto lines = text::splitLines(sent);
    // The size check pins the layout the cut relies on: index 1 is the first sample's line.
    ASSERT_EQ(lines.size(), 3u);
    lines[1].resize(lines[1].size() - 20); // the third block of the first sample loses its end
    ConvertResult r = convert("FujiFilm-FDC-NX500", text::joinLines(lines));
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_TRUE(r.lines.empty());
}

TEST(ImmunoReports, FujiFilmMarksGiveFlagAndComments) {
    struct Case {
        std::string_view marks;
        std::string_view flag;
        std::vector<std::string> comments;
    };
    // Only H or L set the flag, and with both, as in "HL", the result is L. Every other mark adds
    // one comment, in the order given, from field 20 onward, and comment fields not filled must
    // stay empty.
    const Case cases[] = {
        {"", "", {}},
        {"H", "H", {}},
        {"HL", "L", {}},
        {"$?",
         "",
         {"Temperature control error (thermistor disconnection).",
          "Photometer malfunktion (out of the wite plate range)"}},
        {"E\xA5", "", {"Calculation error or malfunktion of ISE test results", "Un-spotted slide"}},
        {"&+-*",
         "",
         {"Temperature control error (Incubator temperature has exceedet the upper limit of the range.)",
          "Temperature control error (Incubator temperature has fallen below the lower limit of the "
          "range.)",
          "Photometer malfunktion (white plate fluctuation)", "Abnormalli high testing value"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.marks));
        // The head is padded with spaces to 84 characters and the marks to 5, so the line keeps
        // the fixed widths of the sent sample lines.
        std::string head = "~R,0001,2024-05-13,09:12,1,4711,NAME,01,1";
        head.resize(84, ' ');
        std::string block = "GLU     ,0001,98 mg/dL      ,00,     70,    109," + text::padRight(c.marks, 5);
        ConvertResult r = convert("FujiFilm-FDC-NX500", head + "," + block + "\r\n");
        ASSERT_EQ(r.exit, PacketExit::None);
        auto results = recordsOf(r, 'R');
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(rec::field(results[0], 7), c.flag);
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(rec::field(results[0], 20 + i), i < c.comments.size() ? c.comments[i] : "");
    }
}

TEST(ImmunoReports, FujiFilmDateThroughThePortDateOrder) {
    std::string head = "~R,0001,05.03.2024,09:12,1,4711,NAME,01,1";
    head.resize(84, ' ');
    const std::string packet = head + ",GLU     ,0001,98 mg/dL      ,00,     70,    109,     \r\n";
    struct Case {
        std::string_view order;
        std::string_view time;
    };
    // With no order or d/m/y, the device date's first part becomes the day; with m/d/y, it becomes
    // the month, so 05 and 03 swap places in the result time.
    for (const auto& c :
         {Case{"", "20240305091200"}, Case{"d/m/y", "20240305091200"}, Case{"m/d/y", "20240503091200"}}) {
        SCOPED_TRACE(c.order);
        ConvertResult r = convert("FujiFilm-FDC-NX500", packet, c.order);
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(rec::field(recordsOf(r, 'R').at(0), 12), c.time);
    }
    // A date the order cannot make a date of stays as the device sent it.
    ConvertResult r = convert("FujiFilm-FDC-NX500", packet, "y/d/m");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(rec::field(recordsOf(r, 'R').at(0), 12), "20240305091200");
}

TEST(ImmunoReports, AeskuLabInterpretations) {
    struct Case {
        std::string_view value;
        std::string_view interpretation;
        std::string_view flag;
        std::string_view status;
        std::string_view comment;
        std::string_view note;
    };
    // The interpretation column sets the flag; "grenzwertig" instead gives "+/-" with status G and
    // no comment. Interpretations that are not bare signs are also copied to comment field 20. A
    // trailing asterisk stays on the value and adds the invalid-measurement note in field 21.
    const Case cases[] = {
        {"8.0", "schwerer Mangel", "--", "", "schwerer Mangel", ""},
        {"400", "Vit D Intoxikation", "++", "", "Vit D Intoxikation", ""},
        {"22", "grenzwertig", "+/-", "G", "", ""},
        {"12.3*", "Insuffizienz", "-", "", "Insuffizienz", "Messung ungueltig!"},
        {"330", ">325nmol/l", "+", "", ">325nmol/l", ""},
        {"50", "+", "+", "", "", ""},
        {"5", "--", "--", "", "", ""},
        {"45", "ausreichend", "", "", "ausreichend", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interpretation);
        // A "Test:" line names the test; the row is tab-separated into position, type, sample id,
        // material, value and interpretation.
        std::string packet = "\"Test:\"\t\"VitD\"\r\n\"A1\"\tT\t4711\tSerum\t" + std::string(c.value) + "\t" +
                             std::string(c.interpretation) + "\r\n";
        ConvertResult r = convert("AeskuLab-SQII", packet);
        ASSERT_EQ(r.exit, PacketExit::None);
        auto results = recordsOf(r, 'R');
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(rec::field(results[0], 3), "^^^VitD");
        EXPECT_EQ(rec::field(results[0], 4), c.value);
        EXPECT_EQ(rec::field(results[0], 7), c.flag);
        EXPECT_EQ(rec::field(results[0], 9), c.status);
        EXPECT_EQ(rec::field(results[0], 20), c.comment);
        EXPECT_EQ(rec::field(results[0], 21), c.note);
        // Without the export file line: the packet time dates the header, the result has no time.
        EXPECT_EQ(rec::field(r.lines.front(), 14), "20240513101112");
        EXPECT_EQ(rec::field(results[0], 12), "");
    }
}

TEST(ImmunoReports, CubeKeywords) {
    struct Case {
        std::string_view field;
        std::size_t resultField; // of the first result, 0: the test name is not set
        std::string_view expected;
    };
    // Each field follows a name field in one line, joined by the byte 0xB0. Lot and serial go to
    // comment fields 20 and 21. Test keywords match only as written, except the spelling "hscrp",
    // which becomes hsCRP. The unit goes to field 5, the range ends become "low ; high" in field
    // 6, and the operator goes to field 11.
    const Case cases[] = {
        {"Lot No: 123", 20, "123"},
        {"SER NO: X9", 21, "X9"},
        {"CRP 5.2 mg/l", 3, "^^^CRP"},
        {"crp 5.2 mg/l", 3, "^^^"}, // only "CRP" as written counts
        {"hscrp 1.1 mg/l", 3, "^^^hsCRP"},
        {"Fer 80 ng/ml", 5, "ng/ml"},
        {"\xB5"
         "Alb 30 mg/l",
         3, "^^^Microalbumin"},
        {"Lp(a) 20 mg/dl", 3, "^^^Lipoprotein (a)"},
        {"K+ 4.1 mmol/l", 3, "^^^K+ Potassium"},
        {"Range: 0 - 5", 6, "0 ; 5"},
        {"Operat: bob", 11, "bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ConvertResult r = convert("CUBE", "Name: A B\xB0" + std::string(c.field) + "\r\n");
        ASSERT_EQ(r.exit, PacketExit::None);
        auto results = recordsOf(r, 'R');
        ASSERT_EQ(results.size(), 1u); // no HCT or eAG value: only the first result
        EXPECT_EQ(rec::field(results[0], c.resultField), c.expected);
    }
}

TEST(ImmunoReports, FrendResultFields) {
    struct Case {
        std::string_view field;
        std::string_view test, value, unit, comment;
    };
    // The result field splits as "name: value unit". Spaces around '-' in the name are removed and
    // '~' becomes '-'. "< 5" is joined to "<5", and a trailing part in parentheses goes to comment
    // field 20 instead of the unit.
    const Case cases[] = {
        {"Anti HBs: 12 mIU/ml", "Anti-HBs", "12", "mIU/ml", ""},
        {"CRP: < 5 mg/l", "CRP", "<5", "mg/l", ""},
        {"X: 3.1 (ref)", "X", "3.1", "", "(ref)"},
        {"A - B: 1 U", "A-B", "1", "U", ""},
        {"T~4: 7.5 pmol/l", "T-4", "7.5", "pmol/l", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The result field is the last of the line's 0xB0-separated fields, after the date,
        // patient and empty fields.
        std::string line = "D 1 2024-05-13 09:45:30\xB0P ID : 4711 Patient ID\xB0O\xB0S\xB0\xB0\xB0\xB0\xB0" +
                           std::string(c.field) + "\r\n";
        ConvertResult r = convert("FREND", line);
        ASSERT_EQ(r.exit, PacketExit::None);
        auto results = recordsOf(r, 'R');
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(rec::field(results[0], 3), "^^^" + std::string(c.test));
        EXPECT_EQ(rec::field(results[0], 4), c.value);
        EXPECT_EQ(rec::field(results[0], 5), c.unit);
        EXPECT_EQ(rec::field(results[0], 20), c.comment);
    }
}

TEST(ImmunoReports, RegisteredInTheCatalogue) {
    struct Row {
        int listNo;
        std::string_view name;
        ConvertFn fn;
    };
    // Each class must keep its list number and point at exactly this converter function, so a
    // renumbered entry or a swapped function fails here.
    const Row rows[] = {
        {38, "FujiFilm-FDC-NX500", &convertFujiFilmNx500},
        {45, "CUBE", &convertCube},
        {59, "AeskuLab-SQII", &convertAeskuLabSqii},
        {63, "Samsung-DM", &convertSamsungDm},
        {89, "FREND", &convertFrend},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceClass* entry = findByClass(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->listNo, row.listNo);
        EXPECT_EQ(entry->convert, row.fn);
    }
}

// Every reader over every fixture, cut short and with single bytes flipped: records or an ended packet with a
// reason, never a crash and never a silent empty packet.
TEST(ImmunoReports, DamagedPacketsEndWithAReason) {
    // Every class reads every fixture, including the other classes' fixtures, so input in a
    // foreign layout is damaged and checked too.
    const std::string_view classes[] = {"Samsung-DM", "AeskuLab-SQII", "CUBE", "FREND", "FujiFilm-FDC-NX500"};
    const std::string_view fixtures[] = {"samsung_dm_two_samples", "aeskulab_sqii_plate", "cube_two_measurements",
                                         "frend_colon_results", "fujifilm_two_samples"};
    for (auto fixtureName : fixtures) {
        const std::string sent = test::readFixture("converters/immuno/" + std::string(fixtureName) + ".in");
        for (auto cls : classes) {
            SCOPED_TRACE(std::string(cls) + " " + std::string(fixtureName));
            // A packet that converts must yield lines, and one that ends must carry a reason; the
            // check is called once for each damaged copy.
            auto check = [&](const std::string& bytes) {
                ConvertResult r = convert(cls, bytes);
                if (r.exit == PacketExit::None)
                    EXPECT_FALSE(r.lines.empty());
                else
                    EXPECT_FALSE(r.reason.empty());
            };
            test::forEachDamagedCopy(sent, 5, 3, check);
        }
    }
}

} // namespace
} // namespace ql::conv::immuno
