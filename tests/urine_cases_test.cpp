// Class-specific behaviour of the urine strip converters on small inline packets, and damaged packets per engine.

#include "converters/urine.h"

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

namespace ql::conv::urine {
namespace {

using namespace ql::literals;

ConvertResult convert(std::string_view deviceClass, std::string_view bytes) {
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    input.packetTime = "13.05.2024 10:11:12";
    return convertPacket(text::splitLines(bytes), input);
}

std::vector<std::string> records(const ConvertResult& r, char type) {
    std::vector<std::string> out;
    for (const auto& line : r.lines)
        if (rec::recordType(line) == type)
            out.push_back(line);
    return out;
}

std::string resultOf(const ConvertResult& r, std::string_view test) {
    for (const auto& line : records(r, 'R'))
        if (rec::field(line, 3) == "^^^" + std::string(test))
            return line;
    return {};
}

constexpr std::string_view kAllClasses[] = {"CYBOW100+",    "CYBOW-R50",       "CYBOW-R50S", "CYBOW300",
                                            "UReader",      "CLINITEK_STATUS", "Miditron",   "Mission-U500",
                                            "Mission-U120", "Sysmex-UC-1000",  "Pocketchem"};

// A packet already in the normalized form of the class passes on unchanged.
TEST(UrineCases, AlreadyNormalizedPacketsPassUnchanged) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"CYBOW100+", "H|\\^&|||CYBOW100+^^"},    {"CYBOW-R50", "H|\\^&|||CYBOW-R50^2MAC"},
        {"CYBOW-R50S", "H|\\^&|||CYBOW-R50S^x"},  {"CYBOW300", "H|\\^&|||CYBOW300^SN1"},
        {"UReader", "H|\\^&|||URINALYSIS^U"},     {"CLINITEK_STATUS", "H|\\^&|||CLINITEK^SN1"},
        {"Miditron", "H|\\^&|||Miditron^Junior"}, {"Mission-U500", "H|\\^&|||Mission-U500"},
        {"Mission-U120", "H|\\^&|||X"},           {"Sysmex-UC-1000", "H|\\^&|||Sysmex-UC-1000"},
        {"Pocketchem", "H|\\^&|||Pocketchem^PU"}};
    for (const auto& [cls, header] : cases) {
        SCOPED_TRACE(cls);
        const Lines lines{std::string(header), "P|1||4711", "O|1||12", "R|1|^^^GLU|neg", "L|1|N"};
        ConvertInput input;
        input.deviceClass = std::string(cls);
        ConvertResult r = convertPacket(lines, input);
        EXPECT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(r.lines, lines);
    }
}

// No line of the class: a packet without tests, or for CLINITEK_STATUS the error exit; both with the reason.
TEST(UrineCases, PacketWithoutARecordOfTheClass) {
    for (auto cls : kAllClasses) {
        SCOPED_TRACE(cls);
        ConvertResult r = convert(cls, std::string_view(cls).starts_with("Mission") ? "" : "hello\r\nworld\r\n");
        EXPECT_EQ(r.exit, cls == "CLINITEK_STATUS" ? PacketExit::Error : PacketExit::NoTest);
        EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
    }
}

TEST(UrineCases, CybowR50sMarksAndUricromName) {
    // Built like the reader's record: sample, patient, colour, date-time, device number, strip type, pad codes.
    std::string strip = "*T0021" + std::string("8888      ") + std::string(8, ' ') + "90" + "20240513101112" + "03" +
                        std::string(6, ' ') + "albu" + std::string(12, ' ') + "00         " + " UCrom";
    ConvertResult r = convert("CYBOW-R50S", strip);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines.front(), "H|\\^&|||Uricrom^albu^(03)|||||||||20240513101112");
    // Both pads at their lowest level: the ratio asks for a new sample and grades nothing.
    EXPECT_EQ(resultOf(r, "A:C"), "R|5|^^^A:C|Messung bitte mit neuer Probe wiederholen!|||||");
    // Colour digit 9 has no word, turbidity digit 0 means none: no record is made up for either.
    EXPECT_EQ(resultOf(r, "Color"), "");
    EXPECT_EQ(resultOf(r, "Turbid"), "");
    EXPECT_EQ(records(r, 'R').size(), 5u);
}

// A pad code that is no digit gives an empty result and the evaluation goes on with the next pad.
TEST(UrineCases, UnknownPadCodesGiveEmptyResults) {
    std::string strip = "*T0012" + std::string("4711      ") + "20240513101112" + "02" + std::string(6, ' ') + "11UR" +
                        std::string(12, ' ') + "9X0?000000" + " CYBOW-R50";
    ConvertResult r = convert("CYBOW-R50", strip);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(resultOf(r, "URO"), "R|1|^^^URO|||||||||20240513101112");
    EXPECT_EQ(resultOf(r, "GLU"), "R|2|^^^GLU||||||");
    EXPECT_EQ(resultOf(r, "BIL"), "R|3|^^^BIL|Negative|||||");
    EXPECT_EQ(resultOf(r, "KET"), "R|4|^^^KET||||||");
    EXPECT_EQ(records(r, 'R').size(), 10u);
}

// A record cut short inside the pad codes: the missing pads are empty, nothing is invented.
TEST(UrineCases, CybowRecordCutInsideThePadCodes) {
    ConvertResult r = convert("CYBOW100+", "-R12:");
    ASSERT_EQ(r.exit, PacketExit::NoTest); // the ":" is not where the record mark wants it
    r = convert("CYBOW100+", "-R1213412210:0012");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(records(r, 'P'), std::vector<std::string>{"P|1"});
    EXPECT_EQ(records(r, 'R').size(), 10u);
    EXPECT_EQ(rec::field(resultOf(r, "URO"), 12), "20");
}

// CYBOW100+ prints a 12-hour clock: the marker "00" is the morning, any other the afternoon.
TEST(UrineCases, Cybow100TwelveHourClock) {
    struct Case {
        std::string_view marker, time, stamp;
    };
    const Case cases[] = {
        {"00", "093000", "20240513093000"}, {"01", "093000", "20240513213000"}, {"01", "120000", "20240513120000"},
        {"PM", "115959", "20240513235959"}, {"00", "121500", "20240513001500"}, {"01", "9:30  ", "202405139:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.marker) + " " + std::string(c.time));
        const std::string strip =
            "-R1111111111:0012" + std::string(12, ' ') + "240513" + std::string(c.marker) + std::string(c.time);
        ConvertResult r = convert("CYBOW100+", strip);
        ASSERT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(rec::field(resultOf(r, "URO"), 12), c.stamp);
    }
}

TEST(UrineCases, Cybow300DateWithUnknownMonthAndLotZero) {
    const std::string deg = "\xB0";
    std::string line =
        "XYZ/05/2015 14:20:33" + deg + deg + deg + "CYBOW300 10UR 7A" + deg + "GLU    -      neg" + std::string(9, '|');
    line = text::replaceAll(line, "|", deg) + deg + "SN1" + deg + "ID()" + deg + "OP() LOT(000000)" + deg;
    ConvertResult r = convert("CYBOW300", line);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines[0], "H|\\^&|||CYBOW300^SN1^|||||||||20240513101112");
    EXPECT_EQ(r.lines[1], "P|1");
    EXPECT_EQ(r.lines[2], "O|1||7");
    EXPECT_EQ(rec::field(r.lines[3], 12), "20151305142033");
    EXPECT_EQ(rec::field(r.lines[3], 7), "");
}

// A strip without its end mark ends at the next strip record; the last one ends the conversion.
TEST(UrineCases, UReaderStripWithoutEndMark) {
    const std::string deg = "\xB0";
    std::string line = "URINALYSIS A" + deg + "13/05/2024 10:11" + deg + "1" + deg + "ID 1" + deg + "GLU neg" + deg +
                       "URINALYSIS A" + deg + "13/05/2024 10:12" + deg + "2" + deg + "ID 2" + deg + "PRO neg";
    ConvertResult r = convert("UReader", line);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(records(r, 'P'), (std::vector<std::string>{"P|1||1", "P|1||2"}));
    EXPECT_EQ(records(r, 'R'), (std::vector<std::string>{"R|1|^^^GLU|neg||||||||20240513101100",
                                                         "R|2|^^^PRO|neg||||||||20240513101200"}));
}

TEST(UrineCases, ClinitekStripNameWithoutKnownStrip) {
    ConvertResult r = convert("CLINITEK_STATUS", "1,2024-05-13,10:00,S1,,,,,,Microalbumin 2,,,ALB,30 mg/L,");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines.front(), "H|\\^&|||CLINITEK^SNS1^Microalbumin^2|||||||||20240513101112");
    r = convert("CLINITEK_STATUS", "1,2024-05-13,10:00,S1,,,,,,Other Multistix,,,ALB,30 mg/L,");
    EXPECT_EQ(r.lines.front(), "H|\\^&|||CLINITEK^SNS1^Other^Multistix|||||||||20240513101112");
    // The strip name names neither strip: the header carries it unchanged.
    r = convert("CLINITEK_STATUS", "1,2024-05-13,10:00,S1,,,,,,Chemstrip 5,Multistix colour,,ALB,30 mg/L,");
    EXPECT_EQ(r.lines.front(), "H|\\^&|||Chemstrip 5|||||||||20240513101112");
}

TEST(UrineCases, MiditronLayoutB) {
    std::string line = ";D " + std::string("4711").append(10, ' ') + "00012" + " " + "13.05.24" + " " + "10:11" + " " +
                       std::string("YELLOW").append(12, ' ') + " " + std::string("CLEAR").append(13, ' ') + " PRO" +
                       "30 mg/dl    + ";
    // Layout B: patient at 4-16, sample at 18-22, date at 24-31, time at 33-37.
    ASSERT_NE(line.find(':'), 31u);
    ConvertResult r = convert("Miditron", line);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(records(r, 'P'), std::vector<std::string>{"P|1||4711"});
    EXPECT_EQ(records(r, 'O'), std::vector<std::string>{"O|1||00012"});
    EXPECT_EQ(resultOf(r, "PRO"), "R|1|^^^PRO|30|mg/dl||+|||||20240513101100");
}

TEST(UrineCases, MissionU500SampleSeries2000IsNoTest) {
    ConvertResult r = convert("Mission-U500", "No.: 2001\r\nGLU - neg\r\n");
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
}

TEST(UrineCases, MissionU500SampleWithLettersIsKept) {
    ConvertResult r = convert("Mission-U500", "No.: A12\r\nGLU - neg\r\nX|Y\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(records(r, 'O'), std::vector<std::string>{"O|1||Sample #^A12"});
    // A received line with a "|" is not handed on as a record.
    EXPECT_EQ(records(r, 'X'), std::vector<std::string>{});
    EXPECT_EQ(r.lines.front(), "No.: A12");
}

TEST(UrineCases, SysmexTenPadStripAndQc) {
    std::string pads;
    for (int i = 0; i < 15; ++i)
        pads += ",0 -";
    pads += ",0     YELLOW      - ";
    ConvertResult r = convert("Sysmex-UC-1000", "4711,R01,,N000000012,0012,UC 10S,2024/05/13,10:11:12" + pads);
    ASSERT_EQ(r.exit, PacketExit::None);
    for (auto skipped : {"CRE", "ALB", "P/C", "A/C"})
        EXPECT_EQ(resultOf(r, skipped), "") << skipped;
    EXPECT_EQ(rec::field(resultOf(r, "COLOR"), 2), "16");
    EXPECT_EQ(resultOf(r, "Turbidity"), "R|17|^^^Turbidity|-|||-||");
    EXPECT_EQ(rec::field(records(r, 'O').front(), 30), "Error-Code 0012");
    EXPECT_FALSE(r.qc.isQc);

    r = convert("Sysmex-UC-1000", "4711,R01,L2,C00000001,0000,UC 12A,2024/05/13,10:11:12" + pads);
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_TRUE(r.qc.isQc);
    EXPECT_EQ(r.qc.device, "Sysmex-UC-1000");
    EXPECT_EQ(r.qc.level, "2");
    EXPECT_EQ(r.qc.lot, "kA");
}

TEST(UrineCases, PocketchemAlbuminStripTakesThreePadsInPreferenceOrder) {
    auto entry = [](std::string name, char flag, std::string value, std::string unit) {
        name.resize(6, ' ');
        value.resize(12, ' ');
        unit.resize(6, ' ');
        return name + flag + value + unit;
    };
    std::string first = "VPU-4010  V1.02   " + std::string("4711-").append(8, ' ') + " 2024/05/13 10:11    0012" +
                        std::string(8, ' ') + "2AC ";
    std::string block = entry("A/C", ' ', "30", "mg/g") + entry("ALB", '+', "80", "mg/L") +
                        entry("CRE", ' ', "100", "mg/dL") + entry("GLU", ' ', "-", "mg/dL");
    ConvertResult r = convert("Pocketchem", first + "~x~" + block + "~y~");
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(records(r, 'P'), std::vector<std::string>{"P|1||"}); // a patient text with "-" is no patient id
    EXPECT_EQ(records(r, 'R'), (std::vector<std::string>{"R|1|^^^GLU|NEGATIV|||||F|||20240513101100",
                                                         "R|2|^^^CRE|100|mg/dL||||F", "R|3|^^^ALB|80|mg/L||+||F"}));
    // Any other strip type reports nothing.
    r = convert("Pocketchem", text::replaceAll(first, "2AC ", "XYZ ") + "~x~" + block);
    EXPECT_TRUE(records(r, 'R').empty());
}

// Every engine over every fixture, cut short and with bytes flipped: the converter hands on records that end with
// the terminator, or ends the packet with a reason; never a crash, never a silent empty packet.
TEST(UrineCases, DamagedPacketsEndWithAReason) {
    const std::string_view fixtures[] = {
        "cybow_r50s_two_strips", "cybow100_two_strips_am_pm", "cybow300_standard_then_2mac",
        "ureader_two_strips",    "clinitek_two_strips",       "miditron_layout_a_last_line",
        "mission_u500_report",   "sysmex_uc1000_full_strip",  "pocketchem_10ea"};
    auto check = [](std::string_view cls, const std::string& bytes) {
        ConvertResult r = convert(cls, bytes);
        if (r.exit == PacketExit::None) {
            ASSERT_FALSE(r.lines.empty()) << cls;
        } else {
            EXPECT_FALSE(r.reason.empty()) << cls;
        }
    };
    for (auto name : fixtures) {
        const std::string sent = test::readFixture("converters/urine/" + std::string(name) + ".in");
        ASSERT_FALSE(sent.empty());
        for (auto cls : kAllClasses) {
            SCOPED_TRACE(std::string(cls) + " " + std::string(name));
            test::forEachDamagedCopy(sent, 3, 2, [&](const std::string& bytes) { check(cls, bytes); });
        }
    }
}

} // namespace
} // namespace ql::conv::urine
