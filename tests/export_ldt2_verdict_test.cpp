/*
 * Tests the LDT2 writer's `consistent` flag and the reuse of test entries. The first test builds
 * result lines with `withComment` or `withResults` and lays each case's option changes over the
 * sample options. It then calls `writeLdt2` and compares the flag with the expected verdict,
 * running `checkLdt2` and `ldt2Consistent` on any file the writer vouches for. The second test
 * shows that a file written with a three-character record type really does fail `checkLdt2`. The
 * third test feeds one reused `TestEntry` through `clearTestEntry` and `evaluateTestInto`,
 * checking it against a fresh `evaluateTest` result for each line.
 */
#include "export/ldt2.h"
#include "export/ldt_common.h"

#include "base/record.h"
#include "support/export_packet.h"
#include "support/ldt_check.h"
#include "support/result_packets.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ql;
using namespace ql::writer;

namespace {

using ql::test::withResults;

// A result line with a comment (field 20) and the rest as the sample has them.
std::string withComment(const std::string& comment) {
    // Counting "R" as field 1, NA is field 3, the flag H is field 7 and "Para" is field 19, so the
    // comment lands in field 20 and the final bar closes it.
    return "R|1|NA|140|mmol/l|135;145|H||||||||||||Para|" + comment + "|";
}

} // namespace

// The writer vouches for a file only when checkLdt2 finds nothing wrong with it; contents and settings that could
// break a line or a record's size leave the check to be run.
TEST(ExportLdt2Verdict, ConsistentOnlyWhenTheCheckPasses) {
    // Each case has a name for `SCOPED_TRACE`, a change applied after the default options, its
    // result lines and the verdict `writeLdt2` must give.
    struct Case {
        const char* name;
        std::function<void(LdtOptions&)> options;
        std::vector<std::string> results;
        bool consistent;
    };
    auto none = [](LdtOptions&) {};
    // Sixty comments of 2000 bytes make 120000 bytes of comment text alone, above the 99999-byte
    // record limit named in the last case.
    std::vector<std::string> huge;
    for (int i = 0; i < 60; ++i)
        huge.push_back(withComment(std::string(2000, 'y')));
    // Long comments and values, tabs, umlauts and brackets are expected to be vouched for. Line
    // breaks in contents and odd record types or header field keys are expected not to be.
    const std::vector<Case> cases = {
        {"sample packet", none, test::sampleResults(), true},
        {"no tests", none, withResults({}), true},
        {"comment over the line length", none, withResults({withComment(std::string(2500, 'x'))}), true},
        {"value over the line length", none, withResults({"R|1|NA|" + std::string(1200, '7') + "|mmol/l|"}), true},
        {"tab in a comment", none, withResults({withComment("a\tb")}), true},
        {"umlauts and brackets", none, withResults({withComment("\xE4\xF6\xFC [x] {y} ~")}), true},
        {"CR in a comment", none, withResults({withComment("a\rb")}), false},
        {"LF in a comment", none, withResults({withComment("a\nb")}), false},
        {"CR LF in a long comment", none, withResults({withComment(std::string(1500, 'x') + "\r\nz")}), false},
        {"record type of three characters", [](LdtOptions& o) { o.recordType = "820"; }, test::sampleResults(), false},
        {"record type with LF", [](LdtOptions& o) { o.recordType = "82\n4"; }, test::sampleResults(), false},
        {"header FK 9202", [](LdtOptions& o) { o.header.emplace_back("9202", "00000001"); }, test::sampleResults(),
         false},
        {"header FK 8100", [](LdtOptions& o) { o.header.emplace_back("8100", "00001"); }, test::sampleResults(), false},
        {"header FK of three characters", [](LdtOptions& o) { o.header.emplace_back("920", "x"); },
         test::sampleResults(), false},
        {"header FK of five characters", [](LdtOptions& o) { o.header.emplace_back("92021", "x"); },
         test::sampleResults(), false},
        {"header FK with CR", [](LdtOptions& o) { o.header.emplace_back("92\r2", "x"); }, test::sampleResults(), false},
        {"record over 99999 bytes", [](LdtOptions& o) { o.kom13 = true; }, withResults(huge), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LdtOptions o = test::sampleOptions();
        // Every case starts from the sample options with kom13 on; the case's lambda runs
        // afterwards, so it can change either.
        o.kom13 = true;
        c.options(o);
        const LdtFile f = writeLdt2(test::samplePacketModel(), c.results, o, test::sampleContext());
        EXPECT_EQ(c.consistent, f.consistent);
        // Only a true verdict is cross-checked. A false verdict claims nothing about the bytes,
        // and the next test shows such a file can fail.
        if (f.consistent) {
            EXPECT_EQ(std::nullopt, checkLdt2(f.bytes));
            EXPECT_TRUE(test::ldt2Consistent(f.bytes));
        }
    }
}

// Settings or contents the writer cannot vouch for give files that do fail the check: the check is still needed.
TEST(ExportLdt2Verdict, UnvouchedFilesCanFailTheCheck) {
    LdtOptions o = test::sampleOptions();
    o.recordType = "820";
    const LdtFile f = writeLdt2(test::samplePacketModel(), test::sampleResults(), o, test::sampleContext());
    ASSERT_FALSE(f.consistent);
    const auto problem = checkLdt2(f.bytes);
    ASSERT_TRUE(problem.has_value());
    // `rfind` with position 0 returns 0 only when the message starts with this text, so this is a
    // prefix test.
    EXPECT_EQ(0u, problem->rfind("Zeilenlaenge falsch: 0138000820", 0));
}

// One entry cleared and reused for test after test holds exactly what a new entry for each test holds.
TEST(ExportLdt2Verdict, ReusedEntryMatchesNewEntry) {
    const std::vector<std::string> lines = {
        "R|1|WBC|007|10*3/uL|4.0;10.0|H||F||Anna|20240513100500|||||||Param|Kom 1|Kom 2|Kom 3|||||GOP1|",
        "R|2|HGB|-05|g/dl|12;16|||R||Anna|20240513100500|",
        "R|3|NIT|neg|||||||Anna|20240513100500|",
        "R|4|PLT|250|10*3/\xB5L|150;400|L||||Anna|20240513100500||||||Abschnitt|",
        "R|5|ZABC|Textzeile|",
        "R|6|CRP|<5|mg/l|bis;5|||X|",
        "R|7|GLU|>1000|mg/dl|ab;70|A||*|",
        "R|8|K|4,1|mmol/l|3,5;5,1|||S|",
        "R|9|NA||||||||",
        "R|10|POS|POS -0.0|||N|",
        // More fields than are read: field 27 is the fee code, the rest is left alone.
        "R|11|LONG|5|u|1;9|N" + std::string(20, '|') + "FEE|after|more|x|y|z|",
    };
    // Four combinations are run. `std::to_string` of the two flags gives traces such as "01" for
    // LDT2 with `leereSaetzeLoeschen` on.
    for (bool ldt3 : {false, true}) {
        for (bool leereSaetze : {false, true}) {
            SCOPED_TRACE(std::to_string(ldt3) + std::to_string(leereSaetze));
            LdtOptions o = test::sampleOptions();
            o.norm1 = true;
            o.leereSaetzeLoeschen = leereSaetze;
            eval::PacketModel m = test::samplePacketModel();
            m.textLines = true;
            m.referenceValuesPresent = true;
            const PacketContext ctx = test::sampleContext();
            // Each path keeps its own active flag across the lines, so a difference in how one
            // line updates it shows up on the following lines.
            bool activeFresh = true, activeReused = true;
            // One entry serves every line of a combination, so anything `clearTestEntry` leaves
            // behind from an earlier line would show up in a comparison.
            TestEntry reused;
            for (const std::string& line : lines) {
                SCOPED_TRACE(line);
                const TestEntry fresh = evaluateTest(line, m, o, ctx, activeFresh, ldt3);
                if (rec::Fields(line).view(3) == "LONG") {
                    EXPECT_EQ("FEE", fresh.feeCode);
                }
                clearTestEntry(reused);
                evaluateTestInto(reused, line, m, o, ctx, activeReused, ldt3);
                EXPECT_EQ(activeFresh, activeReused);
                EXPECT_EQ(fresh.skipped, reused.skipped);
                EXPECT_EQ(fresh.textLike, reused.textLike);
                // Pointers to members compare these fields in one loop; members not listed here
                // are compared only if named above.
                for (auto member :
                     {&TestEntry::ident, &TestEntry::value, &TestEntry::valueText, &TestEntry::unit, &TestEntry::status,
                      &TestEntry::mappedFlag, &TestEntry::flag, &TestEntry::feeCode, &TestEntry::parameterText,
                      &TestEntry::comment1, &TestEntry::comment2, &TestEntry::comment3, &TestEntry::section})
                    EXPECT_EQ(fresh.*member, reused.*member);
                // The sizes are asserted first so that the index loop stays in range for both
                // entries.
                ASSERT_EQ(fresh.referenceLines.size(), reused.referenceLines.size());
                for (std::size_t i = 0; i < fresh.referenceLines.size(); ++i)
                    EXPECT_EQ(fresh.referenceLines.begin()[i], reused.referenceLines.begin()[i]);
            }
        }
    }
}
