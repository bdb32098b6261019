/*
 * Runs packets of the eye device classes through convertPacket and checks the record lines, exit
 * kinds, reasons and notices it returns. The EyeConverters fixture owns a temporary directory,
 * which convert passes as the data directory. A test calls withTemplates before converting when it
 * wants the template files present, and valueOf then picks a result value out of the output by its
 * test name. Fixture pairs compare whole outputs byte for byte. Smaller case tables pin value
 * preparation, template parsing, date handling, keyed lines, damaged packets and the catalogue
 * entries.
 */
#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/eye_template.h"
#include "converters/lens_meter.h"
#include "converters/ophthalmic.h"
#include "converters/registry.h"
#include "support/bytes.h"
#include "support/damaged.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ql::conv::eye {
namespace {

using namespace ql::literals;

// The data directory holds the template files; a test that wants none passes an empty one.
class EyeConverters : public ::testing::Test {
protected:
    // Copies the three template fixtures into the data directory. A test that skips this call
    // converts with no templates at all, which the missing-template tests rely on.
    void withTemplates() {
        for (const char* name : {"ARK-510A.vo", "NT-510.vo", "CL-300.vo"})
            dir.write(name, test::readFixture(std::string("converters/eye/") + name));
    }
    // Each call builds a fresh input, so nothing carries over between conversions in one test
    // except the files in the data directory.
    ConvertResult convert(std::string_view deviceClass, std::string_view bytes) {
        ConvertInput input;
        input.deviceClass = std::string(deviceClass);
        // With a fixed packet time, any output that falls back to it is predictable: it appears as
        // 20240513101112 in the header and in results that lack a usable device date.
        input.packetTime = "13.05.2024 10:11:12";
        input.dataDir = dir.path();
        // Non-fatal, so an unregistered class is reported here while the conversion still runs and
        // shows what convertPacket does with it.
        EXPECT_NE(findByClass(deviceClass), nullptr) << deviceClass;
        return convertPacket(text::splitLines(bytes), input);
    }
    std::string valueOf(const ConvertResult& r, std::string_view test) {
        for (const auto& line : r.lines)
            if (rec::recordType(line) == 'R' && rec::field(line, 3) == "^^^" + std::string(test))
                return rec::field(line, 4);
        return "<none>";
    }
    test::TempDir dir;
};

struct FixtureCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/eye/<fixture>.in and .expected
};

// Lets gtest print a parameter as its class and fixture name in failure messages instead of as raw
// bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class EyeFixtures : public EyeConverters, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(EyeFixtures, ConvertsMeasurementAndTemplateToRecords) {
    const FixtureCase& c = GetParam();
    withTemplates();
    const std::string in = test::readFixture("converters/eye/" + std::string(c.fixture) + ".in");
    const std::string expected = test::readFixture("converters/eye/" + std::string(c.fixture) + ".expected");
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(expected.empty());

    ConvertResult r = convert(c.deviceClass, in);

    ASSERT_EQ(r.exit, PacketExit::None) << r.reason;
    EXPECT_BYTES_EQ(expected, text::joinLines(r.lines));
    EXPECT_TRUE(r.textLines);
    EXPECT_TRUE(r.notice.empty()); // the device dates are Y/M/D
}

// The lowercase "cl-300" case reuses the CL-300 fixture and expects the same bytes, so class
// lookup and conversion must ignore the case of the class name.
INSTANTIATE_TEST_SUITE_P(AllClasses, EyeFixtures,
                         ::testing::Values(FixtureCase{"ARK-510A", "ark510a_both_eyes"},
                                           FixtureCase{"NT-510", "nt510_fewer_right"},
                                           FixtureCase{"CL-300", "cl300_right_lens"},
                                           FixtureCase{"cl-300", "cl300_right_lens"}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             // The index suffix keeps the two cl300_right_lens cases from sharing
                             // one test name, which gtest does not allow.
                             std::string name = std::string(info.param.fixture) + "_" + std::to_string(info.index);
                             return name;
                         });

TEST(EyeTemplate, PreparedValues) {
    struct Case {
        std::string_view value;
        ZeroRule rule;
        std::string_view shown; // empty: unchanged
        std::string_view kept;
    };
    // An empty shown means prepareValue returns nothing; otherwise shown marks the removed zeros
    // with one "_" and kept drops them. With Once, "0.25" gives "_.25" and ".25", and "1.25" is
    // left alone. With UpToTwoBeforeDigit, "001.50" loses both zeros and "0005" loses two of its
    // three leading zeros ("_05"). "-00.50" keeps one zero before the point, and "0.25" is left
    // alone.
    const Case cases[] = {
        {"0.25", ZeroRule::Once, "_.25", ".25"},
        {"+0.50", ZeroRule::Once, "+_.50", "+.50"},
        {"-01.25", ZeroRule::Once, "-_1.25", "-1.25"},
        {"1.25", ZeroRule::Once, "", ""},
        {"-01.25", ZeroRule::UpToTwoBeforeDigit, "-_1.25", "-1.25"},
        {"001.50", ZeroRule::UpToTwoBeforeDigit, "_1.50", "1.50"},
        {"0.25", ZeroRule::UpToTwoBeforeDigit, "", ""},
        {"-00.50", ZeroRule::UpToTwoBeforeDigit, "-_0.50", "-0.50"},
        {"-1.25", ZeroRule::UpToTwoBeforeDigit, "", ""},
        {"0005", ZeroRule::UpToTwoBeforeDigit, "_05", "05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto prepared = prepareValue(c.value, c.rule);
        if (c.shown.empty()) {
            EXPECT_FALSE(prepared.has_value());
            continue;
        }
        ASSERT_TRUE(prepared.has_value());
        EXPECT_EQ(prepared->shown, c.shown);
        EXPECT_EQ(prepared->kept, c.kept);
    }
}

TEST(EyeTemplate, LinesAndPieces) {
    // Blank lines, including one of spaces only, give no entry. The first word is the name and the
    // pieces are words 2 to 12, so the trailing "12" and "13" are dropped.
    auto lines = parseTemplate("  \r\nA \"x\" #B *C 4 5 6 7 8 9 10 11 12 13\r\n\r\nD\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "A");
    EXPECT_EQ(lines[0].pieces.size(), 11u); // words 2 to 12
    EXPECT_EQ(lines[0].pieces.back(), "11");
    EXPECT_EQ(lines[1].name, "D");
    EXPECT_TRUE(lines[1].pieces.empty());
}

TEST_F(EyeConverters, ArkDevicesDates) {
    struct Case {
        std::string_view da;
        std::string_view measured; // empty: not a Y/M/D date
    };
    // Y/M/D dates with slashes or dots, in 24-hour or AM/PM form, become YYYYMMDDhhmmss: 02:30PM
    // gives 1430 while 12:30PM stays 1230. A month-name date or month 13 counts as not Y/M/D.
    const Case cases[] = {
        {"DA2015/03/05 02:30PM", "20150305143000"},
        {"DA2015/03/05 12:30PM", "20150305123000"},
        {"DA2015/03/05 09:30AM", "20150305093000"},
        {"DA2015.03.05 21:30", "20150305213000"},
        {"DA05-MAR-2015 21:30", ""},
        {"DA2015/13/05 21:30", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.da);
        // Every case uses the same ID and VD lines, so only the date line changes between cases.
        ConvertResult r = convert("ARK-710A", "IDARK-710A\r\n" + std::string(c.da) + "\r\nVD12.00\r\n");
        ASSERT_EQ(r.exit, PacketExit::None);
        const std::string first = r.lines.at(3);
        EXPECT_EQ(rec::field(first, 3), "^^^VD");
        if (c.measured.empty()) {
            // The send time is used and the user is told.
            EXPECT_EQ(rec::field(first, 12), "20240513101112");
            EXPECT_EQ(r.notice, "Bitte stellen Sie am NIDEK-Gerät\r\ndas Datumsformat auf Y/M/D!\r\n\r\n(Schalter "
                                "\"DATE FORMAT\" im Setup Nr. 27 o. 38)\r\n\r\nDas Sendedatum wird als Messdatum "
                                "übernommen!\r\n"_cp);
        } else {
            EXPECT_EQ(rec::field(first, 12), c.measured);
            EXPECT_TRUE(r.notice.empty());
        }
        // The header carries the send time either way.
        EXPECT_EQ(r.lines.front(), "H|\\^&|||ARK-710A|||||||||20240513101112");
    }
}

// Unlike the ARK classes, the tonometer refuses an AM/PM time even in Y/M/D order, and its notice
// asks for 24-hour time as well. The reading still comes through as RmmHg_1.
TEST_F(EyeConverters, TonometerDateWithAmPmIsNotY_M_D24) {
    ConvertResult r = convert("NT-510", "IDNT-510\r\nDA2015/03/05 02:30PM\r\n R01 15\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.notice, "Bitte stellen Sie am NIDEK-Gerät\r\ndas Datumsformat auf Y/M/D und 24H ein!\r\n\r\n(Setup "
                        "Schalter 38 \"DATE FORMAT\")\r\n\r\n"_cp);
    EXPECT_EQ(valueOf(r, "RmmHg_1"), "15");
}

TEST_F(EyeConverters, ArkKeyedLines) {
    struct Case {
        std::string_view line;
        std::string_view test;
        std::string_view value;
    };
    // The key letters choose how the rest of the line is cut. PL0450N gives PLPS 0450 and PLTL ON;
    // F gives OFF, and any other final letter gives no PRTL. The keratometry lines DL, HR and ER
    // split into fixed-width numbers: 07.80, 07.70, 175, 07.75, -00.50. VD12 yields no VD result,
    // while VD12.00 in the date test does.
    const Case cases[] = {
        {"PL0450N", "PLPS", "0450"},
        {"PL0450N", "PLTL", "ON"},
        {"PR0450F", "PRTL", "OFF"},
        {"PR0450X", "PRTL", "<none>"},
        {"EL12", "ERR_L_1", "Error12"},
        {"SR0123", "SRCS", "0123"},
        {"WD12", "WD", "12"},
        {"TR+01.00-00.25 10", "TRAXIS", "10"},
        {"OR-01.00-00.50180 2", "ORCAT_1", "2"},
        {"OR-01.00-00.50180  ", "ORCC_1", "<none>"},
        {"DL07.8007.7017507.75-00.50", "CDLCYL_M", "-00.50"},
        {"HR07.8007.7017507.75-00.50", "PHRAVE_M", "07.75"},
        {"ER07.8007.7017507.75", "PERR1_M", "07.80"},
        {"VD12", "VD", "<none>"},
    };
    // An error line of the left eye does not use up the first keratometry number of its key.
    ConvertResult both = convert("ARK-510A", "EL12\r\nEL07.8007.7017507.75\r\nEL07.8107.7117407.76\r\n");
    ASSERT_EQ(both.exit, PacketExit::None);
    EXPECT_EQ(valueOf(both, "ERR_L_1"), "Error12");
    EXPECT_EQ(valueOf(both, "PELR1_M"), "07.80");
    EXPECT_EQ(valueOf(both, "PELR1_1"), "07.81");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A Y/M/D date line comes first, so no date notice interferes and the keyed line is the
        // only thing that varies.
        ConvertResult r = convert("ARK-510A", "DA2024/05/13 09:30\r\n" + std::string(c.line) + "\r\n");
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(valueOf(r, c.test), c.value);
    }
}

// Without templates the ophthalmic classes still convert fully, down to the L terminator record,
// but add no Geraet result.
TEST_F(EyeConverters, MissingTemplateGivesNoTextResultsForTheOphthalmicClasses) {
    ConvertResult r = convert("ARK-510A", test::readFixture("converters/eye/ark510a_both_eyes.in"));
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(valueOf(r, "Geraet"), "<none>");
    EXPECT_EQ(valueOf(r, "ORSPH_M"), "-01.00"); // no template: the value stays as sent
    EXPECT_EQ(r.lines.back(), "L|1|N");
}

// The lens meter's template is part of its output; without it the packet is kept out with a reason.
TEST_F(EyeConverters, LensMeterWithoutTemplateEndsWithAReason) {
    ConvertResult r = convert("CL-300", test::readFixture("converters/eye/cl300_right_lens.in"));
    EXPECT_EQ(r.exit, PacketExit::Error);
    EXPECT_EQ(r.reason, "Vorlage CL-300.vo fehlt !");
}

// Collects the test names of results whose field 9 is empty. This pins both their order (right
// lens, left lens, then the PD tests, with LUV last) and which results fall outside the list, such
// as RSp, which valueOf still finds.
TEST_F(EyeConverters, LensMeterBothLenses) {
    withTemplates();
    ConvertResult r = convert("CL-300", test::readFixture("converters/eye/cl300_both_lenses.in"));
    ASSERT_EQ(r.exit, PacketExit::None);
    std::vector<std::string> tests;
    for (const auto& line : r.lines)
        if (rec::recordType(line) == 'R' && rec::field(line, 9).empty())
            tests.push_back(rec::field(line, 3).substr(3));
    EXPECT_EQ(tests, (std::vector<std::string>{"RCy", "RAx", "RA1", "RA2", "RPx", "RPy", "RUV", "LSp", "LCy", "LAx",
                                               "LA1", "LA2", "LPx", "LPy", "PDb", "PDr", "PDl", "LUV"}));
    EXPECT_EQ(valueOf(r, "RSp"), "+1.00");
    EXPECT_EQ(valueOf(r, "RPx"), "0.5 OUT");
    EXPECT_EQ(valueOf(r, "RPy"), "0.5 U");
    EXPECT_EQ(valueOf(r, "LPx"), "0.5X"); // an unknown base is appended as sent
    EXPECT_EQ(valueOf(r, "LPy"), "1.0 DWN");
    EXPECT_EQ(valueOf(r, "LSp"), "+01.50");
    // A patient identifier without digits: no sample number.
    EXPECT_EQ(r.lines.at(3), "O|1||Sample #^auto");
}

TEST_F(EyeConverters, LensMeterLetterIdentifierIsKept) {
    withTemplates();
    std::string line = test::readFixture("converters/eye/cl300_right_lens.in");
    const std::size_t at = line.find("4711");
    ASSERT_NE(at, std::string::npos);
    // The identifier mixes letters and digits. Unlike the digitless one above, it is kept whole in
    // both the patient record and the sample number.
    line.replace(at, 4, "KD12");
    ConvertResult r = convert("CL-300", line);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines.at(2), "P|1||KD12");
    EXPECT_EQ(r.lines.at(3), "O|1||Sample #^KD12");
}

TEST_F(EyeConverters, DamagedPacketsAreSetAside) {
    withTemplates();
    struct Case {
        std::string_view deviceClass;
        std::string packet;
        std::string_view fault;
    };
    const std::string right = test::readFixture("converters/eye/cl300_right_lens.in");
    // Every packet lacks something the converter needs, and all of them must end as NoTest with a
    // reason, not as an error. The CL-300 packet cut after 100 bytes tests a measurement line that
    // stops short.
    const Case cases[] = {
        {"CL-300", "no measurement\r\n", "no line with the class name"},
        {"CL-300", right.substr(0, 100) + "\r\n", "measurement line cut short"},
        {"ARK-510A", "<SOH>\r\nDRM\r\n<EOT>\r\n", "nothing but marks"},
        {"NT-510", "DNT\r\n", "nothing but the block mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.deviceClass) + ": " + std::string(c.fault));
        ConvertResult r = convert(c.deviceClass, c.packet);
        EXPECT_EQ(r.exit, PacketExit::NoTest);
        EXPECT_FALSE(r.reason.empty());
    }
}

TEST(EyeCatalogue, RegisteredInTheCatalogue) {
    struct Row {
        int listNo;
        std::string_view name;
        ConvertFn fn;
    };
    // ARK-510A and ARK-710A share convertArk, while each class keeps its own list number.
    const Row rows[] = {{22, "ARK-510A", &convertArk},
                        {23, "NT-510", &convertNt510},
                        {24, "ARK-710A", &convertArk},
                        {49, "CL-300", &convertCl300}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceClass* entry = findByClass(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->listNo, row.listNo);
        EXPECT_EQ(entry->convert, row.fn);
    }
}

// Every fixture goes to every class, including classes it was not written for, and each damaged
// copy is checked too.
TEST_F(EyeConverters, DamagedPacketsEndWithAReason) {
    withTemplates();
    const std::string_view classes[] = {"ARK-510A", "NT-510", "CL-300"};
    const std::string_view fixtures[] = {"ark510a_both_eyes", "nt510_fewer_right", "cl300_right_lens"};
    for (auto fixtureName : fixtures) {
        const std::string sent = test::readFixture("converters/eye/" + std::string(fixtureName) + ".in");
        for (auto cls : classes) {
            SCOPED_TRACE(std::string(cls) + " " + std::string(fixtureName));
            // Asks only that a packet either converts to some lines or ends with a reason; which
            // exit it takes is left open.
            auto check = [&](const std::string& bytes) {
                ConvertResult r = convert(cls, bytes);
                if (r.exit == PacketExit::None)
                    EXPECT_FALSE(r.lines.empty());
                else
                    EXPECT_FALSE(r.reason.empty());
            };
            test::forEachDamagedCopy(sent, 3, 2, check);
        }
    }
}

} // namespace
} // namespace ql::conv::eye
