/*
 * Tests writeLdt2, which turns a packet model, the packet's pipe-separated result records, writer
 * options and a context into LDT 2 file bytes plus a file name, a test count, notes and a
 * generated ident. Most tests start from the shared sample model, results, options and context,
 * change one setting and read single fields back with fieldValues by their four-digit field code.
 * File-wide length rules are checked with ldt2Consistent and checkLdt2. A line-list form of
 * checkLdt2 kept here is the reference that checkLdt2 must agree with on odd inputs. One test
 * compares a whole file with a fixture byte for byte.
 */
#include "export/ldt2.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "support/bytes.h"
#include "support/export_packet.h"
#include "support/ldt_check.h"
#include "support/result_packets.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::writer;
using namespace ql::literals;
using ql::test::fieldValues;

namespace {

// Passes everything straight to writeLdt2. The context defaults to the shared sample, so most
// tests only name the model, the results and the options.
LdtFile write(const eval::PacketModel& m, const std::vector<std::string>& r, const LdtOptions& o,
              const PacketContext& c = test::sampleContext()) {
    return writeLdt2(m, r, o, c);
}

// A result record with the given fields set (1-based).
std::string rLine(std::initializer_list<std::pair<std::size_t, std::string>> fields) {
    // Fields count from 1, with the record type R as field 1. In R|1|NA|140|mmol/l| field 3 is the
    // code that becomes FK 8410, field 4 the value and field 5 the unit, and the tests put the
    // comment in field 20.
    std::string line = "R|1|";
    for (const auto& [n, v] : fields)
        line = rec::setField(line, n, v);
    return line;
}

using ql::test::withResults;

} // namespace

// The whole file of a representative packet, byte for byte (code page 437, value tidying, status text, text-like
// values moved to FK 8480, the unit rule, notes).
TEST(Ldt2Writer, SamplePacketGolden) {
    auto f = write(test::samplePacketModel(), test::sampleResults(), test::sampleOptions());
    // EXPECT_BYTES_EQ compares against the fixture byte for byte. The FK 0203 value must come out
    // as code page 437 bytes.
    EXPECT_BYTES_EQ(test::readFixture("export/ldt2/sample_packet.ldt"), f.bytes);
    EXPECT_TRUE(test::ldt2Consistent(f.bytes));
    EXPECT_EQ("X0100A2F.LDT", f.fileName);
    EXPECT_EQ(4, f.testCount);
    EXPECT_EQ(std::vector<std::string>{"Praxis Dr. \x9A"}, fieldValues(f.bytes, "0203"));
}

// Line lengths, record lengths and the total stay right whatever the packet holds.
TEST(Ldt2Writer, LengthsAndTotalsForManyPackets) {
    struct Case {
        const char* name;
        std::vector<std::string> results;
        bool qc;
        bool beides;
    };
    // 2500 characters do not fit on one line. The length prefix has three digits, so a line is at
    // most 999 bytes, and after 3 length digits, 4 FK digits and CR LF at most 990 content bytes
    // remain. The long comment and the 1200-digit value must therefore be split or cut.
    const std::string longText(2500, 'x');
    std::vector<Case> cases = {
        {"no R lines", withResults({}), false, false},
        {"one test", withResults({"R|1|NA|140|mmol/l|"}), false, false},
        {"QC packet", withResults({"R|1|NA|140|mmol/l|"}), true, false},
        {"patient block", withResults({"R|1|NA|140|mmol/l|", "R|2|K|4.1|mmol/l|"}), false, true},
        {"long comment", withResults({"R|1|NA|140|mmol/l||||||||||||||" + longText + "|"}), false, false},
        {"long value", withResults({"R|1|NA|" + std::string(1200, '7') + "|mmol/l|"}), false, false},
    };
    std::size_t previousSize = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = test::samplePacketModel();
        // The QC device and level are set in every case, but only the QC case turns isQc on.
        m.qc.isQc = c.qc;
        m.qc.device = "K-1000";
        m.qc.level = "12";
        auto o = test::sampleOptions();
        o.beides = c.beides;
        o.kom13 = true;
        auto f = write(m, c.results, o);
        EXPECT_TRUE(test::ldt2Consistent(f.bytes));
        EXPECT_FALSE(checkLdt2(f.bytes).has_value());
        // Each case must change the file size compared with the case before it, which shows that
        // its setting reached the output. Two neighbouring cases of equal size would fail here, so
        // the order of the cases matters.
        EXPECT_NE(previousSize, f.bytes.size());
        previousSize = f.bytes.size();
    }
}

TEST(Ldt2Writer, ChecksDetectAWrongTotal) {
    auto f = write(test::samplePacketModel(), test::sampleResults(), test::sampleOptions());
    std::string broken = f.bytes;
    // The file ends with the 9202 line: eight total digits, then CR LF. So size - 10 is the first
    // of those digits, and overwriting them with 00000001 keeps every line length right while
    // breaking only the total.
    broken.replace(broken.size() - 10, 8, "00000001");
    auto problem = checkLdt2(broken);
    ASSERT_TRUE(problem.has_value());
    // rfind at position 0 only matches at the start, so this checks that the problem text begins
    // with the total-mismatch message.
    EXPECT_EQ(0u, problem->rfind("Summe 8100 <> Eintrag Gesamtanzahl Byte\r\n[ ", 0));
}

namespace {

// checkLdt2 as it was before it read the lines one by one: a line list, then the same checks.
std::optional<std::string> checkLdt2ByLineList(const std::string& bytes) {
    long long sum8100 = 0;
    long long total9202 = -1;
    // Each line, without its line ending, must start with three digits giving its own length plus
    // 2 for CR LF. For example, 014810000044 is 12 characters long, and 014 = 14 = 12 + 2.
    for (std::string_view line : text::splitLineViews(bytes)) {
        const std::string_view head = text::midView(line, 1, 3);
        long long len = 0;
        for (char c : head)
            len = len * 10 + (c - '0');
        if (!text::isDigits(head) || len != static_cast<long long>(line.size() + 2))
            return "Zeilenlaenge falsch: " + std::string(line.substr(0, 20));
        // midView counts from 1 here: characters 4 to 7 are the field code and the content starts
        // at 8. So 014810000044 has FK 8100, and its content 00044 adds 44 to the sum.
        std::string_view fk = text::midView(line, 4, 4);
        // 8100 contents are summed over all records, while a later 9202 overwrites an earlier one.
        // An unparsable 8100 adds 0, and an unparsable 9202 sets -1, which can never equal a size.
        if (fk == "8100")
            sum8100 += text::parseInt(text::midView(line, 8, 5)).value_or(0);
        else if (fk == "9202")
            total9202 = text::parseInt(text::midView(line, 8, 8)).value_or(-1);
    }
    const long long size = static_cast<long long>(bytes.size());
    // Both the summed record lengths and the 9202 total must equal the byte count. With no 9202
    // line the total stays -1, so empty input fails here too.
    if (sum8100 != size || total9202 != size)
        return "Summe 8100 <> Eintrag Gesamtanzahl Byte\r\n[ " + std::to_string(sum8100) + "<>" +
               std::to_string(total9202) + " ]";
    return std::nullopt;
}

} // namespace

TEST(Ldt2Writer, CheckAgreesWithTheLineListForm) {
    const std::string good = "0148100000480179202000000480138000822\r\n";
    // The inputs cover empty and one-character files, lone CR or LF line ends, a missing final CR
    // LF, non-digit lengths and contents, signs and blanks inside numbers, bytes above 127, and a
    // file repeated twice.
    const std::string cases[] = {
        "",
        "\r\n",
        "3\r\n",
        "04\r\n",
        "3",
        "x\r\n",
        "01380008220\r\n014810000044\r\n0179202000000044\r\n",
        "01380008220\r\n014810000041\r\n0179202000000041",
        "01380008220\n014810000044\n0179202000000044\n",
        "01380008220\r014810000044\r0179202000000044\r",
        "0138000822\r\n",
        "9998490" + std::string(990, 'x') + "\r\n",
        "0148100000x4\r\n0179202000000030\r\n",
        "01x8100\r\n",
        "014810000028\r\n0179202abc\r\n",
        "\xE4\xF6\xFC\r\n",
        good,
        "0098100\r\n",
        "0118100 7\r\n",
        "0128100-12\r\n",
        "01\r\n",
        "0118100\r\r\n",
        "0138000822\n\r0179202000000019",
        "014810000030\r\n0168100\r00014\r\n",
        "014810000028\r\n0179202 00000028\r\n",
        good + good,
    };
    for (const std::string& c : cases)
        EXPECT_EQ(checkLdt2(c), checkLdt2ByLineList(c)) << c.substr(0, 40);
}

TEST(Ldt2Writer, EmptyPacketHasThreeCompleteRecords) {
    auto m = test::samplePacketModel();
    m.testCount = 0;
    auto f = write(m, withResults({}), test::sampleOptions());
    EXPECT_TRUE(test::ldt2Consistent(f.bytes));
    // Even with no tests, the file holds three records: 8220, 8204 and the closing 8221.
    EXPECT_EQ((std::vector<std::string>{"8220", "8204", "8221"}), fieldValues(f.bytes, "8000"));
    auto lines = text::splitLines(f.bytes);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("01380008221", lines[lines.size() - 3]);
    // The closing record is 44 bytes long: 13 for 01380008221, 14 for this line and 17 for the
    // 15-character 9202 line, each with CR LF. Its 8100 therefore counts the 9202 line as well.
    EXPECT_EQ("014810000044", lines[lines.size() - 2]);
    // The 9202 total is the size of the whole file, zero-padded to eight digits.
    EXPECT_EQ("0179202" + text::padZero(std::to_string(f.bytes.size()), 8), lines.back());
}

TEST(Ldt2Writer, PracticeNumberPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"1234567", "1234567"}, {"123456789", "123456789"}, {"12345", "0012345"}};
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        auto o = test::sampleOptions();
        // Header entry 1 carries the practice number that is written as FK 0201. Seven or nine
        // digits pass unchanged, while 12345 is padded with leading zeros to 0012345.
        o.header[1].second = in;
        auto f = write(test::samplePacketModel(), test::sampleResults(), o);
        EXPECT_EQ(std::vector<std::string>{out}, fieldValues(f.bytes, "0201"));
    }
}

TEST(Ldt2Writer, PatientNamesPrefixedCutAndDefaulted) {
    auto o = test::sampleOptions();
    o.p4gleichO4 = false;
    auto m = test::samplePacketModel();
    m.patientId = "";
    m.name = "1abc";
    m.firstName = std::string(40, 'b');
    auto f = write(m, test::sampleResults(), o);
    // The name 1abc comes out with an X in front, and the 40-character first name is cut to 32.
    // The birth date is the sample's, and the empty patient id leaves FK 8405 out.
    EXPECT_EQ(std::vector<std::string>{"X1abc"}, fieldValues(f.bytes, "3101"));
    EXPECT_EQ(std::vector<std::string>{std::string(32, 'b')}, fieldValues(f.bytes, "3102"));
    EXPECT_EQ(std::vector<std::string>{"19800201"}, fieldValues(f.bytes, "3103"));
    EXPECT_TRUE(fieldValues(f.bytes, "8405").empty());

    m.name = " ";
    m.firstName = "";
    m.birthDate = "";
    f = write(m, test::sampleResults(), o);
    // A name that is only a blank and an empty first name get placeholder texts, and an empty
    // birth date becomes eight zeros.
    EXPECT_EQ(std::vector<std::string>{"#Name"}, fieldValues(f.bytes, "3101"));
    EXPECT_EQ(std::vector<std::string>{"#Vorname"}, fieldValues(f.bytes, "3102"));
    EXPECT_EQ(std::vector<std::string>{"00000000"}, fieldValues(f.bytes, "3103"));
}

TEST(Ldt2Writer, PatientIdCheckInHandoverMode) {
    auto o = test::sampleOptions();
    o.beides = true;
    o.pidKontrolle = true;
    auto c = test::sampleContext();
    c.handover = true;
    c.practicePatientNumber = "p-77";
    c.packetPatientId = "P-77"; // the comparison is case-sensitive
    auto f = write(test::samplePacketModel(), test::sampleResults(), o, c);
    // The practice number p-77 and the sent id P-77 differ only in case, which counts as a
    // different patient, so name and first name become Pat-Nr and falsch.
    EXPECT_EQ(std::vector<std::string>{"Pat-Nr"}, fieldValues(f.bytes, "3101"));
    EXPECT_EQ(std::vector<std::string>{"falsch"}, fieldValues(f.bytes, "3102"));
    // With beides and no birth date the birth date line is left out.
    EXPECT_TRUE(fieldValues(f.bytes, "3103").empty());
}

TEST(Ldt2Writer, CharacterSetIsoTurnsBarIntoUmlaut) {
    auto o = test::sampleOptions();
    o.charset = 3;
    auto m = test::samplePacketModel();
    m.operatorName = "a|b \xE4";
    auto f = write(m, test::sampleResults(), o);
    // The second 8490 line holds the operator name. With charset 3 the bar becomes byte F6 and
    // byte E4 stays; with charset 1 the bar stays and E4 is written as an opening brace.
    EXPECT_EQ("Benutzer: a\xF6"
              "b \xE4",
              fieldValues(f.bytes, "8490").at(1));
    o.charset = 1;
    f = write(m, test::sampleResults(), o);
    EXPECT_EQ("Benutzer: a|b {", fieldValues(f.bytes, "8490").at(1));
    EXPECT_TRUE(test::ldt2Consistent(f.bytes));
}

TEST(Ldt2Writer, MicroLitreWrittenAsCodePage437Mu) {
    for (int charset : {1, 2, 3}) {
        SCOPED_TRACE(charset);
        auto o = test::sampleOptions();
        o.charset = charset;
        auto f = write(test::samplePacketModel(), withResults({"R|1|WBC|5|10^3/\xB5L|", "R|2|RBC|4|10^6/uL|"}), o);
        // In every charset, both spellings of the unit (with byte B5, or with a plain u) become
        // byte E6 followed by L in FK 8421.
        EXPECT_EQ((std::vector<std::string>{"10^3/\xE6L", "10^6/\xE6L"}), fieldValues(f.bytes, "8421"));
    }
}

TEST(Ldt2Writer, ReferenceValuesAndComparison) {
    auto o = test::sampleOptions();
    o.norm1 = true;
    o.treshold = true;
    auto m = test::samplePacketModel();
    m.referenceValuesPresent = true;
    auto f = write(m,
                   withResults({"R|1|A|5|mg|bis 4,5.|", "R|2|B|2|mg|ab 3|", "R|3|C|7|mg|3.5;5.0|", "R|4|D|2*|mg|3;5|",
                                "R|5|E|9|mg|3;5|"}),
                   o);
    // Ranges are tidied before they are written. The comma in bis 4,5. becomes a point and the
    // final point is dropped, and a semicolon between two bounds becomes a dash.
    EXPECT_EQ((std::vector<std::string>{"bis 4.5", "ab 3", "3.5-5.0", "3-5", "3-5"}), fieldValues(f.bytes, "8460"));
    // Lower bounds (8461) come from ab and from two-sided ranges, and upper bounds (8462) from bis
    // and from two-sided ranges. A has no lower bound and B no upper bound, so each list has four
    // entries.
    EXPECT_EQ((std::vector<std::string>{"3", "3.5", "3", "3"}), fieldValues(f.bytes, "8461"));
    EXPECT_EQ((std::vector<std::string>{"4.5", "5.0", "5", "5"}), fieldValues(f.bytes, "8462"));
    // A (bis 4.5, value 5): "+"; B (ab 3, value 2): "-"; C (7 > 5.0): "+"; after the "*" of D nothing is compared.
    EXPECT_EQ((std::vector<std::string>{"+", "-", "+"}), fieldValues(f.bytes, "8422"));
    // The result reports no reference values present, even though the model had the flag set.
    EXPECT_FALSE(f.referenceValuesPresent);
}

TEST(Ldt2Writer, TextLikeValueAndEmptyBoundSkipComparison) {
    auto o = test::sampleOptions();
    o.norm1 = true;
    o.treshold = true;
    o.r8420a8480 = false;
    auto m = test::samplePacketModel();
    m.referenceValuesPresent = true;
    auto f = write(m, withResults({"R|1|A|pos|mg|1;2|", "R|2|B|9|mg|3|H|", "R|3|C|0.5|mg|1;2|"}), o);
    // The text-like value keeps its flag state (none), the one-word range gives no bounds, C is compared.
    EXPECT_EQ((std::vector<std::string>{"+", "-"}), fieldValues(f.bytes, "8422"));
    EXPECT_EQ((std::vector<std::string>{"1-2", "1-2"}), fieldValues(f.bytes, "8460"));
    // With r8420a8480 off, the text-like value pos stays in FK 8420 instead of moving to FK 8480.
    EXPECT_EQ((std::vector<std::string>{"pos", "9", "0.5"}), fieldValues(f.bytes, "8420"));
}

TEST(Ldt2Writer, OverlongContentSplitOrCut) {
    auto o = test::sampleOptions();
    o.kom13 = true;
    std::string words;
    // Appends Hinweis plus a blank until the text has at least 1500 characters: 188 words, 1504
    // characters, or 1503 once the trailing blank is trimmed.
    while (words.size() < 1500)
        words += "Hinweis ";
    auto f = write(test::samplePacketModel(),
                   withResults({rLine({{3, std::string(1000, 'T')}, {4, "5"}, {5, "mg"}, {20, words}})}), o);
    EXPECT_TRUE(test::ldt2Consistent(f.bytes));
    // The 1000-character code is cut to the 990 content bytes that one line can hold.
    EXPECT_EQ(std::string(990, 'T'), fieldValues(f.bytes, "8410").at(0));
    auto notes = fieldValues(f.bytes, "8480");
    ASSERT_EQ(3u, notes.size()); // "Anmerkung:" and the comment in two lines
    EXPECT_EQ("Anmerkung:", notes[0]);
    EXPECT_LE(notes[1].size(), 990u);
    // The comment is split at a blank: joining the two parts with one blank gives back the trimmed
    // text.
    EXPECT_EQ(text::trim(words), notes[1] + " " + notes[2]);
    EXPECT_EQ(3u, f.notes.size()); // 8410 and 8411 cut, the comment split
}

TEST(Ldt2Writer, QcPacketBlocks) {
    auto m = test::samplePacketModel();
    m.qc = {true, "K-1000", "LOT7", "13"};
    auto o = test::sampleOptions();
    o.p4gleichO4 = false;
    auto c = test::sampleContext();
    auto f = write(m, withResults({"R|1|NA|140|mmol/l|"}), o, c);
    // The QC packet is written as two patient blocks named after the device, with level texts 1
    // and 3 and fixed birth dates. A Charge test comes before the packet's own NA.
    EXPECT_EQ((std::vector<std::string>{"K-1000-1", "K-1000-1"}), fieldValues(f.bytes, "3101"));
    EXPECT_EQ((std::vector<std::string>{"Quali-Level-1", "Quali-Level-3"}), fieldValues(f.bytes, "3102"));
    EXPECT_EQ((std::vector<std::string>{"19111111", "19331111"}), fieldValues(f.bytes, "3103"));
    EXPECT_EQ((std::vector<std::string>{"Charge", "NA"}), fieldValues(f.bytes, "8410"));
    // The ident is generated from the context's time and is also the value written as FK 8405.
    EXPECT_EQ(generatedIdent(c.now), f.generatedIdent);
    EXPECT_EQ(std::vector<std::string>{f.generatedIdent}, fieldValues(f.bytes, "8405"));
    auto notes = fieldValues(f.bytes, "8480");
    // The last note reports the lot and the level taken from the model's qc data.
    EXPECT_EQ("Quali-Report: Charge LOT7 - Level 13", notes.back());
}

TEST(Ldt2Writer, GeneratedIdentMadeOncePerPacket) {
    auto o = test::sampleOptions();
    o.p4gleichO4 = false;
    o.autonr = true;
    o.dateTime8311 = true;
    auto m = test::samplePacketModel();
    m.patientId = "";
    auto f = write(m, test::sampleResults(), o);
    // With no patient id and autonr on, an eight-character ident is generated.
    ASSERT_EQ(8u, f.generatedIdent.size());
    // 13.05.2024 10:15:30: 16204 days since 1.1.1980 (0x3F4C x 65536), 36930 s of 86400 x 65536 = 28012.09 (0x6D6C).
    EXPECT_EQ("3f4c6d6c", generatedIdent(DateTime{2024, 5, 13, 10, 15, 30}));
    // The value is days since 1.1.1980 times 65536, plus the day's fraction times 65536, written
    // in lower-case hex right-aligned with blanks in eight characters. So 1.1.1980 gives 0, and
    // one day later gives 0x10000.
    EXPECT_EQ("       0", generatedIdent(DateTime{1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ("   10000", generatedIdent(DateTime{1980, 1, 2, 0, 0, 0}));
    // The ident made for this packet stays, and 8311 carries no date when the ident was generated.
    m.requestIdent = "    abcd";
    f = write(m, test::sampleResults(), o);
    EXPECT_EQ(std::vector<std::string>{"    abcd"}, fieldValues(f.bytes, "8311"));
}

TEST(Ldt2Writer, RequestIdentWithTheTimeOfWriting) {
    auto o = test::sampleOptions();
    o.dateTime8311 = true;
    o.fk8311 = true;
    const auto m = test::samplePacketModel();
    // The times include three- and five-digit years, hour 25, minute 61, second 99 and a negative
    // month. For each one, 8311 must end with a dash and exactly what formatDateTime makes of that
    // time.
    const DateTime times[] = {{2024, 5, 13, 10, 15, 30}, {2026, 12, 1, 0, 0, 9},    {999, 1, 2, 3, 4, 5},
                              {10000, 1, 1, 1, 1, 1},    {2024, 5, 13, 25, 61, 99}, {2024, -1, 100, 0, 0, 0}};
    for (const DateTime& now : times) {
        auto c = test::sampleContext();
        c.now = now;
        const auto f = write(m, test::sampleResults(), o, c);
        const auto idents = fieldValues(f.bytes, "8311");
        ASSERT_EQ(1u, idents.size());
        const std::string stamp = formatDateTime(now);
        // The ident must have something before the stamp, so 8311 is never the stamp alone.
        ASSERT_GT(idents[0].size(), stamp.size());
        EXPECT_EQ(idents[0].substr(idents[0].size() - stamp.size() - 1), "-" + stamp);
    }
}

TEST(Ldt2Writer, EmptyReportDateLeavesDateLineOut) {
    auto m = test::samplePacketModel();
    m.resultTime = "";
    m.resultDate = "";
    m.messageDate = "";
    auto f = write(m, test::sampleResults(), test::sampleOptions());
    for (const auto& note : fieldValues(f.bytes, "8490"))
        EXPECT_NE(0u, note.rfind("am ", 0)) << note;
}

// Without a result time the interpretation leaves the message date (yyyymmdd, or ddmmyyyy with LDT_aD) and time.
TEST(Ldt2Writer, ReportDateFromMessageDateInEitherOrder) {
    for (bool ldtAd : {false, true}) {
        SCOPED_TRACE(ldtAd);
        auto m = test::samplePacketModel();
        m.resultTime = "";
        m.messageDate = ldtAd ? "13052024" : "20240513";
        m.resultDate = m.messageDate;
        m.resultTimeHhnn = m.messageTimeHhnn;
        auto o = test::sampleOptions();
        o.ldtAd = ldtAd;
        auto f = write(m, test::sampleResults(), o);
        // Either order of the message date yields the same report date line, the third 8490 note,
        // while FK 8301 keeps the date in the order it was sent.
        EXPECT_EQ("am 13.05.2024 um 10:11 Uhr", fieldValues(f.bytes, "8490").at(2));
        EXPECT_EQ(std::vector<std::string>{ldtAd ? "13052024" : "20240513"}, fieldValues(f.bytes, "8301"));
    }
}

TEST(Ldt2Writer, KestrelFileNameAndCustomerNumber) {
    auto o = test::sampleOptions();
    o.kestrel = true;
    o.customerNumber = "4711";
    o.kPatient = true;
    auto f = write(test::samplePacketModel(), test::sampleResults(), o);
    // With kestrel on, the file name starts X47 instead of X01. FK 8609 holds K, 8615 holds the
    // customer number, and 8491 holds the device followed by SN and that number.
    EXPECT_EQ("X4700A2F.LDT", f.fileName);
    EXPECT_EQ((std::vector<std::string>{"K"}), fieldValues(f.bytes, "8609"));
    EXPECT_EQ((std::vector<std::string>{"4711"}), fieldValues(f.bytes, "8615"));
    EXPECT_EQ((std::vector<std::string>{"K-1000 SN4711"}), fieldValues(f.bytes, "8491"));
    o.customerNumber = "";
    f = write(test::samplePacketModel(), test::sampleResults(), o);
    // An empty customer number leaves FK 8615 out.
    EXPECT_TRUE(fieldValues(f.bytes, "8615").empty());
}

TEST(Ldt2Writer, DroppedTestsLowerTheCount) {
    auto o = test::sampleOptions();
    o.leereSaetzeLoeschen = true;
    auto m = test::samplePacketModel();
    m.textLines = true;
    m.testCount = 4;
    auto f = write(m,
                   withResults({rLine({{3, "Z001"}, {4, "Text"}}), rLine({{3, "NA"}, {9, "x"}}),
                                rLine({{3, "K"}, {4, "4"}, {5, "mmol/l"}}), rLine({{3, "ZABCD"}, {4, "1"}})}),
                   o);
    // With leereSaetzeLoeschen, the Z001 text record and the NA record without a value are
    // dropped. Only K and ZABCD reach FK 8410, and the count falls from 4 to 2.
    EXPECT_EQ(2, f.testCount);
    EXPECT_EQ((std::vector<std::string>{"K", "ZABCD"}), fieldValues(f.bytes, "8410"));
}
