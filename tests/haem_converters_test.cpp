// The haematology converters for fixed frames, code-byte lines, CSV records and keyword reports: their engines one
// by one, every class on packets as the analysers send them, and a damaged packet for every engine.

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/device_date.h"
#include "converters/haem_coded.h"
#include "converters/haem_csv.h"
#include "converters/haem_frames.h"
#include "converters/haem_reports.h"
#include "converters/registry.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ql::conv::haem {
namespace {

using namespace ql::literals;

// Every conversion gets this packet time. The PacketStamp case below reads the same text as
// 20150105142500, so it is day.month.year followed by the time.
constexpr std::string_view kPacketTime = "05.01.2015 14:25:00";

// These are per-run settings that convert copies into ConvertInput. The defaults are
// day/month/year order, alerts ignored, and the kestrel and handover modes off. Because the
// aggregate is initialised by position, kYmd{"y/m/d"} sets only the date order.
struct Switches {
    std::string_view dateOrder = "d/m/y";
    bool ignoreAlert = true;
    bool kestrel = false;
    bool handover = false;
};

// Through the catalogue, as the evaluation cycle calls it; the raw transmission is the packet as it came, because
// these analysers' receivers write the same bytes into both files.
ConvertResult convert(std::string_view deviceClass, const std::string& bytes, Switches s = {}) {
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    input.packetTime = std::string(kPacketTime);
    input.dateOrder = std::string(s.dateOrder);
    input.ignoreAlert = s.ignoreAlert;
    input.kestrel = s.kestrel;
    input.handover = s.handover;
    input.transmission = bytes;
    // This non-fatal check names a class missing from the catalogue, but still lets the conversion
    // run so its result shows too.
    EXPECT_NE(findByClass(deviceClass), nullptr) << deviceClass;
    // The converter gets the lines split from the bytes. The transmission keeps the raw bytes,
    // which is what frame checks such as frame406Passes need.
    return convertPacket(text::splitLines(bytes), input);
}

// Maps a fixture name to converters/haem/<name>.in. Each case's .expected file sits beside it.
std::string packet(std::string_view name) {
    return test::readFixture("converters/haem/" + std::string(name) + ".in");
}

// ---- engines

struct DateCase {
    // p1, p2 and p3 are the date parts in the order given by `order`. `expected` is the
    // yyyymmddhhmmss stamp, or the fallback text when the date is rejected.
    std::string_view p1, p2, p3, time, order, expected;
};

class DeviceDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(DeviceDate, GivesTheStampOrTheFallback) {
    const DateCase& c = GetParam();
    // "FALLBACK" is passed as the fallback so that a rejected date shows up plainly instead of as
    // a plausible stamp.
    EXPECT_EQ(deviceDate(c.p1, c.p2, c.p3, c.time, c.order, "FALLBACK"), c.expected);
}

// Two-digit years 95 and 79 become 1995 and 2079, and a four-digit year is kept. A missing seconds
// part reads as 00. An empty or out-of-range time such as 25:00:00 gives 09:11:00 in these cases.
// Day 00, a non-digit part, an empty month or 31 February give the fallback, while 29 February
// 2024 is accepted as a leap day.
INSTANTIATE_TEST_SUITE_P(Engine, DeviceDate,
                         ::testing::Values(DateCase{"13", "05", "24", "10:11:12", "d/m/y", "20240513101112"},
                                           DateCase{"05", "13", "24", "10:11:12", "m/d/y", "20240513101112"},
                                           DateCase{"24", "05", "13", "", "y/m/d", "20240513091100"},
                                           DateCase{"24", "13", "05", "10:11", "y/d/m", "20240513101100"},
                                           DateCase{"13", "24", "05", "25:00:00", "d/y/m", "20240513091100"},
                                           DateCase{"05", "24", "13", "10:11:12", "m/y/d", "20240513101112"},
                                           // any other order text, the empty one included, is day/month/year
                                           DateCase{"13", "05", "24", "10:11:12", "", "20240513101112"},
                                           DateCase{"13", "05", "95", "10:11:12", "x", "19950513101112"},
                                           DateCase{"13", "05", "79", "10:11:12", "d/m/y", "20790513101112"},
                                           DateCase{"13", "05", "2024", "10:11:12", "d/m/y", "20240513101112"},
                                           DateCase{"00", "05", "24", "10:11:12", "d/m/y", "FALLBACK"},
                                           DateCase{"ab", "05", "24", "10:11:12", "d/m/y", "FALLBACK"},
                                           DateCase{"13", "", "24", "10:11:12", "d/m/y", "FALLBACK"},
                                           DateCase{"31", "02", "24", "10:11:12", "d/m/y", "FALLBACK"},
                                           DateCase{"29", "02", "24", "10:11:12", "d/m/y", "20240229101112"}));

TEST(PacketStamp, ReadsThePacketTimeByPosition) {
    // Characters are taken by position: "05.01.2015 14:25:00" gives year 2015, month 01, day 05,
    // then 142500. An empty text gives an empty stamp rather than a fallback.
    EXPECT_EQ(packetStamp("05.01.2015 14:25:00"), "20150105142500");
    EXPECT_EQ(packetStamp(""), "");
}

struct GroupCase {
    std::string_view chars;
    // With "0123", 4 puts the point before the fourth character (12.3), 3 before the third (1.23),
    // and 0 inserts none (123).
    std::size_t pointBefore;
    std::string_view expected;
};

class GroupValue : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupValue, InsertsThePointAndDropsLeadingZeros) {
    EXPECT_EQ(groupValue(GetParam().chars, GetParam().pointBefore), GetParam().expected);
}

// Leading zeros go, but one stays before the point: "0000", 4 gives 0.0. A group holding a minus
// becomes only dots, one per character plus one for the point when there is one.
INSTANTIATE_TEST_SUITE_P(Engine, GroupValue,
                         ::testing::Values(GroupCase{"0123", 4, "12.3"}, GroupCase{"0123", 3, "1.23"},
                                           GroupCase{"0123", 0, "123"}, GroupCase{"0075", 4, "7.5"},
                                           GroupCase{"0000", 4, "0.0"}, GroupCase{"0-12", 4, "....."},
                                           GroupCase{"0-12", 0, "...."}));

TEST(StxEtxFrame, IsTheTextBetweenTheFirstStxAndTheNextEtx) {
    // The literals are split after \x02 and \x03 so that the hex escape cannot swallow the letters
    // that follow, such as the D. Text before the first STX and after the first ETX is ignored.
    EXPECT_EQ(stxEtxFrame("ab\x02"
                          "D1U123\x03"
                          "x\x03"),
              "D1U123");
    // Without an STX, or without an ETX after it, no frame is returned.
    EXPECT_FALSE(stxEtxFrame("D1U123\x03").has_value());
    EXPECT_FALSE(stxEtxFrame("\x02"
                             "D1U123")
                     .has_value());
}

TEST(Frame406, ChecksEndCharacterAndExclusiveOr) {
    const std::string frame = packet("micros_text_frame");
    // The second argument is the check switch. With it set, the exclusive-or check must match as
    // well as the end character.
    EXPECT_TRUE(frame406Passes(frame, true));
    const std::string bad = packet("micros_text_frame_bad_check");
    EXPECT_FALSE(frame406Passes(bad, true));
    EXPECT_TRUE(frame406Passes(bad, false)); // without the CRC switch only the end character counts
    // A frame cut to 405 bytes fails even with the check off.
    EXPECT_FALSE(frame406Passes(frame.substr(0, 405), false));
}

TEST(CodedValue, KeepsZeroAndLeavesNothingForNothing) {
    // Leading zeros and blanks are stripped, and a bare leading point gets a 0. An all-zero field
    // stays "0", while an all-blank field gives nothing, so a sent zero and an unsent value stay
    // apart.
    EXPECT_EQ(codedValue("007.5"), "7.5");
    EXPECT_EQ(codedValue("  .55"), "0.55");
    EXPECT_EQ(codedValue("00000"), "0");
    EXPECT_EQ(codedValue("     "), "");
    EXPECT_EQ(flagText('l'), "L");
    EXPECT_EQ(flagText('H'), "HH");
}

TEST(FixedDecimals, WritesTheDevicesWholeNumbersWithTheirPlaces) {
    // The whole number gets a comma before the given number of places and is zero-padded when
    // shorter: "5" with 2 places gives 0,05. With 0 places only the leading zero is dropped.
    EXPECT_EQ(fixedDecimals("0075", 1), "7,5");
    EXPECT_EQ(fixedDecimals("452", 2), "4,52");
    EXPECT_EQ(fixedDecimals("5", 2), "0,05");
    EXPECT_EQ(fixedDecimals("5", 1), "0,5");
    EXPECT_EQ(fixedDecimals("0250", 0), "250");
    EXPECT_EQ(fixedDecimals("", 1), ""); // not sent: nothing made up
}

TEST(ProtectCommas, OnlyInsideTheWindows) {
    // Only the comma inside the window becomes '#'; the commas outside it stay field separators. A
    // window past the end of the text changes nothing.
    EXPECT_EQ(protectCommas("a,b,c,d", {{3, 3}}, '#'), "a,b#c,d");
    EXPECT_EQ(protectCommas("a,b", {{10, 3}}, '#'), "a,b");
}

TEST(EmeraldUnit, ByTestAndUnitSystem) {
    // The unit depends on both the test and the unit system 1 to 3. Percentage tests give "%", and
    // an unknown test or system 4 gives an empty unit.
    EXPECT_EQ(emeraldUnit("WBC", 2), "10^9/L");
    EXPECT_EQ(emeraldUnit("RBC", 1), "10^6/µL");
    EXPECT_EQ(emeraldUnit("MCH", 3), "fmol");
    EXPECT_EQ(emeraldUnit("GRA%", 1), "%");
    EXPECT_EQ(emeraldUnit("XYZ", 1), "");
    EXPECT_EQ(emeraldUnit("WBC", 4), "");
}

// ---- every class on its packets

struct QcExpect {
    // This holds the QC marker the converter should report. device, lot and level are compared
    // only when isQc is set.
    bool isQc = false;
    std::string_view device;
    std::string_view lot;
    std::string_view level;
};

struct FixtureCase {
    std::string_view deviceClass;
    std::string_view fixture; // tests/data/converters/haem/<fixture>.in and .expected
    Switches switches;
    QcExpect qc;
};

// Lets the gtest output name each case by its class and fixture.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class HaemFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(HaemFixtures, ConvertsPacketToNormalizedRecords) {
    const FixtureCase& c = GetParam();
    const std::string expected = test::readFixture("converters/haem/" + std::string(c.fixture) + ".expected");
    // Stops the case at once when the expected text is empty, so an empty conversion cannot pass
    // by matching it.
    ASSERT_FALSE(expected.empty());
    ConvertResult result = convert(c.deviceClass, packet(c.fixture), c.switches);

    // PacketExit::None means the packet goes on. On failure the converter's reason is printed.
    EXPECT_EQ(result.exit, PacketExit::None) << result.reason;
    // The joined lines must match the .expected file byte for byte, line endings included.
    EXPECT_BYTES_EQ(expected, text::joinLines(result.lines));
    EXPECT_EQ(result.qc.isQc, c.qc.isQc);
    if (c.qc.isQc) {
        EXPECT_EQ(result.qc.device, c.qc.device);
        EXPECT_EQ(result.qc.lot, c.qc.lot);
        EXPECT_EQ(result.qc.level, c.qc.level);
    }
}

constexpr Switches kYmd{"y/m/d"};
// Besides the y/m/d order this turns ignoreAlert off, so the MICROS text frame case below keeps
// its alarm output.
constexpr Switches kAlarmsShown{"y/m/d", false};

// The QC cases expect the device to be the class name itself, along with the lot and level read
// from the packet. COULTER_ACT is the only case given month/day/year.
INSTANTIATE_TEST_SUITE_P(
    AllClasses, HaemFixtures,
    ::testing::Values(
        FixtureCase{"K-1000", "k1000_frame_119", kYmd, {}}, FixtureCase{"Poch-100i", "poch100i_frame_129", {}, {}},
        FixtureCase{"MICROS-AH", "micros_text_frame", kAlarmsShown, {}},
        FixtureCase{"MICROS-AH", "micros_coded_lines", {}, {}},
        FixtureCase{"Micros-Emi", "micros_emi_qc_mx", {}, {true, "Micros-Emi", "98765H", "3"}},
        FixtureCase{"Micros-Emi", "micros_astm", {}, {}}, FixtureCase{"COULTER_ACT", "coulter_act", {"m/d/y"}, {}},
        FixtureCase{"CELL-DYN3200", "celldyn3200_comma_in_name", {}, {}},
        FixtureCase{"CELL-DYN1800", "celldyn1800_patient", {}, {}},
        FixtureCase{"Sysmex-XP-300", "sysmex_xp300_frame_174", kYmd, {}},
        FixtureCase{"Sysmex-XP-300", "sysmex_xp300_frame_129", kYmd, {}},
        FixtureCase{"CELL-DYN-Emerald", "emerald_two_measurements", {}, {true, "CELL-DYN-Emerald", "L123", "1"}},
        FixtureCase{"CELL-DYN-Emerald", "emerald_normalized_qc", {}, {true, "CELL-DYN-Emerald", "L123", "1"}},
        FixtureCase{"HemoCue-WBC", "hemocue_wbc", {}, {}}, FixtureCase{"HemoCue-WBC", "hemocue_wbc_starred", {}, {}},
        FixtureCase{"HemoCue-WBC-DIFF", "hemocue_wbc_diff_patient", {}, {}},
        FixtureCase{"HemoCue-WBC-DIFF", "hemocue_wbc_diff_qc", {}, {true, "HemoCue-WBC-DIFF", "LOT772", "2"}}));

// The same frame for the three classes of the K-1000 converter differs only in the header's device name.
TEST(K1000, ClassNamesTheDevice) {
    const std::string in = packet("k1000_frame_119");
    // The class name picks the header's device text: Sysmex-KX-21N writes KX-21N. The header then
    // continues with a 2024 date from the y/m/d frame.
    EXPECT_TRUE(convert("Sysmex-KX-21N", in, kYmd).lines.front().starts_with("H|\\^&|||KX-21N^|||||||||2024"));
    // The lower-case class "poch-100i" still writes Poch-100i.
    EXPECT_TRUE(convert("poch-100i", in, kYmd).lines.front().starts_with("H|\\^&|||Poch-100i^|||||||||2024"));
}

TEST(SysmexXp300, HistogramFlagsBecomeNineDeviceNotes) {
    ConvertResult r = convert("Sysmex-XP-300", packet("sysmex_xp300_frame_174"), kYmd);
    // The notes come three per histogram, for WBC, RBC and PLT in that order. The second and third
    // lines of each group are indented by five spaces.
    EXPECT_EQ(r.deviceNotes, (std::vector<std::string>{
                                 "WBC: Normal particle size distribution", "     Degree of L discrete limit is high",
                                 "     (WBC/RBC/PLT)", "RBC: Abnormal particle size distribution",
                                 "     Degree of H discrete limit is high", "     (WBC/RBC/PLT)",
                                 "PLT: Normal particle size distribution",
                                 "     Distribution width cannot be calculated", "     (RBC/PLT)"}));
    // In the handover mode the patient comes from the practice software.
    Switches handover = kYmd;
    handover.handover = true;
    // In handover mode the second record line is a bare patient record with no fields from the
    // frame.
    EXPECT_EQ(convert("Sysmex-XP-300", packet("sysmex_xp300_frame_174"), handover).lines[1], "P|1|||||");
}

TEST(CellDynEmerald, QcRunIsNoTestForKestrel) {
    Switches kestrel;
    kestrel.kestrel = true;
    ConvertResult r = convert("CELL-DYN-Emerald", packet("emerald_two_measurements"), kestrel);
    // Under kestrel an Emerald QC packet is ended as a packet without tests, and no notice is
    // raised for the user.
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_TRUE(r.notice.empty());
}

// ---- damaged packets: one per engine, each ends with the reason its class gives

struct DamagedCase {
    std::string_view deviceClass;
    std::string_view fixture;
    PacketExit exit;
    std::string reason; // Windows-1252
    // Set when the case expects a notice for the user besides the reason; only the Emerald
    // structure error does.
    bool notice = false;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class HaemDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(HaemDamaged, EndsThePacketWithItsReason) {
    const DamagedCase& c = GetParam();
    // Every damaged case runs with y/m/d, so only the packet decides the outcome.
    ConvertResult r = convert(c.deviceClass, packet(c.fixture), kYmd);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(!r.notice.empty(), c.notice) << r.notice;
}

// The _cp literal gives the umlaut in the code page the converters' reasons use, so the texts
// compare byte for byte.
const std::string kInvalid = "Datei hat ungültiges Format !"_cp;

// Several classes get another class's packet, such as HemoCue-WBC on a K-1000 frame. CELL-DYN3200
// gives its own reason containing "(kP)", whereas CELL-DYN1800 gives the general one on the same
// file.
INSTANTIATE_TEST_SUITE_P(
    EveryEngine, HaemDamaged,
    ::testing::Values(DamagedCase{"K-1000", "k1000_frame_too_short", PacketExit::NoTest, kInvalid},
                      DamagedCase{"MICROS-AH", "micros_text_frame_bad_check", PacketExit::NoTest, kInvalid},
                      DamagedCase{"MICROS-AH", "micros_test_results_run", PacketExit::NoTest, kInvalid},
                      DamagedCase{"COULTER_ACT", "micros_test_results_run", PacketExit::NoTest, kInvalid},
                      DamagedCase{"Micros-Emi", "micros_astm_qc_header", PacketExit::NoTest,
                                  "Datei ist keine Messung !"},
                      DamagedCase{"CELL-DYN3200", "celldyn3200_not_a_patient", PacketExit::NoTest,
                                  "Datei hat ungültiges Format (kP) !"_cp},
                      DamagedCase{"CELL-DYN1800", "celldyn3200_not_a_patient", PacketExit::NoTest, kInvalid},
                      DamagedCase{"Sysmex-XP-300", "sysmex_xp300_not_d1u", PacketExit::NoTest, kInvalid},
                      DamagedCase{"CELL-DYN-Emerald", "emerald_structure_error", PacketExit::NoTest, kInvalid, true},
                      DamagedCase{"HemoCue-WBC", "k1000_frame_119", PacketExit::NoTest, kInvalid},
                      DamagedCase{"HemoCue-WBC-DIFF", "hemocue_wbc", PacketExit::NoTest, kInvalid}));

// A short record is set aside rather than left in the data directory for every cycle.
TEST(CellDyn3200, ShortRecordIsNoTest) {
    // The record holds only an empty field and two quoted ones, followed by CRLF.
    ConvertResult r = convert("CELL-DYN3200", ",\"CD3200\",\"1\"\r\n");
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_EQ(r.reason, kInvalid);
}

// Every engine on every fixture cut short at every tenth byte: an ended packet always has a reason.
TEST(HaemTruncated, NeverCrashesAndAlwaysGivesAReason) {
    constexpr std::string_view kCases[][2] = {{"K-1000", "k1000_frame_119"},
                                              {"MICROS-AH", "micros_text_frame"},
                                              {"MICROS-AH", "micros_coded_lines"},
                                              {"COULTER_ACT", "coulter_act"},
                                              {"CELL-DYN3200", "celldyn3200_comma_in_name"},
                                              {"CELL-DYN1800", "celldyn1800_patient"},
                                              {"Sysmex-XP-300", "sysmex_xp300_frame_174"},
                                              {"CELL-DYN-Emerald", "emerald_two_measurements"},
                                              {"HemoCue-WBC-DIFF", "hemocue_wbc_diff_patient"}};
    for (auto [cls, fixture] : kCases) {
        const std::string in = packet(fixture);
        // Cuts run 0, 10, 20 and so on below the full size. Cut 0 is the empty packet, and the
        // whole packet is never cut.
        for (std::size_t cut = 0; cut < in.size(); cut += 10) {
            SCOPED_TRACE(std::string(cls) + " cut at " + std::to_string(cut));
            ConvertResult r = convert(cls, in.substr(0, cut));
            // A cut packet may still convert, so a reason is required only when the packet was
            // ended.
            if (r.exit != PacketExit::None) {
                EXPECT_FALSE(r.reason.empty());
            }
        }
    }
}

} // namespace
} // namespace ql::conv::haem

namespace ql::conv::haem {
namespace {

// A COULTER_ACT packet without its header code line is not this converter's: it goes on as it came.
TEST(CoulterAct, PacketWithoutHeaderLinePassesUnchanged) {
    const std::string in = packet("hemocue_wbc");
    ConvertResult r = convert("COULTER_ACT", in);
    EXPECT_EQ(r.exit, PacketExit::None);
    // The output lines equal the input's split lines, one for one.
    EXPECT_EQ(r.lines, text::splitLines(in));
}

// An Emerald measurement of an unknown mode is set aside with the structure message for the user.
TEST(CellDynEmerald, UnknownModeShowsTheStructureMessage) {
    std::string in = packet("emerald_two_measurements");
    // The replacement is the same length as the 11 characters of "MODE;NORMAL", so the rest of the
    // packet keeps its positions.
    in.replace(in.find("MODE;NORMAL"), 11, "MODE;MANUAL");
    ConvertResult r = convert("CELL-DYN-Emerald", in);
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_NE(r.notice.find("Fehler in der Datenstruktur!\r\nBitte die Sendung der Messung wiederholen."),
              std::string::npos);
    // The notice starts with the device line in the code page's ä, followed by a blank line. The
    // two-line message sits somewhere after it, with CRLF between its lines.
    EXPECT_TRUE(r.notice.starts_with("Ger\xE4t CELL-DYN-Emerald:\r\n\r\n"));
}

// A Micros-Emi QC run reports "Wert43" a tenth of its value; a patient run and the other class do not.
TEST(Micros, Wert43TimesTenOnlyForMicrosEmiQc) {
    const std::string in = packet("micros_emi_qc_mx");
    // Returns field 4 of the first line whose field 3 is "^^^Wert43", or an empty text when there
    // is none.
    auto wert43 = [](const ConvertResult& r) {
        for (const auto& l : r.lines)
            if (rec::field(l, 3) == "^^^Wert43")
                return rec::field(l, 4);
        return std::string();
    };
    // The same QC packet gives 125 under Micros-Emi and 12.5 under MICROS-AH, a factor of ten.
    EXPECT_EQ(wert43(convert("Micros-Emi", in)), "125");
    EXPECT_EQ(wert43(convert("MICROS-AH", in)), "12.5");
}

} // namespace
} // namespace ql::conv::haem
