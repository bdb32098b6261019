// The HL7 analysers: segment lines into normalized records, and the acknowledgement file each writes, byte for byte.

#include "base/text.h"
#include "converters/registry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace ql::conv {
namespace {

// The framed acknowledgements below start with VT and end with FS followed by "\r\r\n"; the
// unframed one, sent over the HL7 protocol, carries neither byte.
constexpr char VT = 0x0B;
constexpr char FS = 0x1C;

// Runs one packet through the converter catalogue as the evaluation cycle would: the bytes are
// split into lines, and class, a fixed packet time and protocol are set. The default protocol
// matters, because one class acknowledges only under exactly "TCPIP-HL7". dataDir names a path the
// test never creates.
ConvertResult convert(std::string_view deviceClass, std::string_view bytes, std::string_view protocol = "TCPIP-HL7") {
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    input.packetTime = "13.05.2024 10:11:12";
    input.protocol = std::string(protocol);
    input.dataDir = "/nonexistent/data";
    return convertPacket(text::splitLines(bytes), input);
}

// One parameter row: device class, fixture base name under converters/hl7, the protocol given to
// the converter, and the acknowledgement expected byte for byte.
struct FixtureCase {
    std::string_view deviceClass;
    std::string_view fixture;
    std::string_view protocol;
    std::string ack; // the acknowledgement file's bytes
};

// gtest uses this overload to print a failing parameter as class and fixture instead of the
// struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class Hl7Fixtures : public ::testing::TestWithParam<FixtureCase> {};

// The ASSERT on exit ends the case early, so lines and acknowledgement are never compared for a
// packet that ended with a reason. The ack file is named after the device class plus ".ack".
TEST_P(Hl7Fixtures, ConvertsSegmentsAndAnswersWithTheAcknowledgement) {
    const FixtureCase& c = GetParam();
    const std::string base = "converters/hl7/" + std::string(c.fixture);
    const ConvertResult r = convert(c.deviceClass, test::readFixture(base + ".in"), c.protocol);
    ASSERT_EQ(r.exit, PacketExit::None) << r.reason;
    EXPECT_EQ(text::joinLines(r.lines), test::readFixture(base + ".expected"));
    EXPECT_EQ(r.ackFileName, std::string(c.deviceClass) + ".ack");
    EXPECT_EQ(r.ackBytes, c.ack);
}

// Each framed acknowledgement echoes the message's control id in "MSA|AA" and carries the packet
// time in compact form in its MSH segment. In the unframed one, the MSH text is fixed apart from
// the sender field and ends with "\r", while the MSA segment ends with "\r\n".
const FixtureCase kFixtures[] = {
    {"Hemolyzer-3NG", "hemolyzer_patient", "TCPIP-HL7",
     std::string(1, VT) + "MSH|^~\\&|||Hemolyzer 3NG V2|Lab1|20240513101112||ACK|MSG0042|P|2.3.1\rMSA|AA|MSG0042" + FS +
         "\r\r\n"},
    {"Hemolyzer-3NG", "hemolyzer_qc", "TCPIP-HL7",
     std::string(1, VT) + "MSH|^~\\&|||Hemolyzer 3NG V2|Lab1|20240513101112||ACK|MSG0043|P|2.3.1\rMSA|AA|MSG0043" + FS +
         "\r\r\n"},
    {"Swelab-Alfa", "swelab_patient", "TCPIP-HL7",
     std::string(1, VT) +
         "MSH|^~\\&||Swelab^Alfa||||20240513101112|ACK^R01|CTL0077|P|2.5.1||||||UNICODE UTF-8\rMSA|AA|CTL0077" + FS +
         "\r\r\n"},
    {"Omega-100", "omega_patient", "HL7",
     "MSH|^~\\&|POCcelerator|xxx SN: 4711|opTricon opTrilyzer||20120420092336||ORU^R01|MSG13|P|2.4|||NE|NE|D|\r"
     "MSA|AA|MSG0091|Nachricht OK|||\r\n"},
};

INSTANTIATE_TEST_SUITE_P(AllClasses, Hl7Fixtures, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             // Instances are named after their fixture, so every fixture name in
                             // kFixtures must be unique.
                             return std::string(info.param.fixture);
                         });

TEST(Hl7, HemolyzerControlRunCarriesLotAndLevel) {
    // The control-run fixture must fill the QC fields: the device is the class name, and lot and
    // level are read from the message.
    const ConvertResult r = convert("Hemolyzer-3NG", test::readFixture("converters/hl7/hemolyzer_qc.in"));
    EXPECT_TRUE(r.qc.isQc);
    EXPECT_EQ(r.qc.device, "Hemolyzer-3NG");
    EXPECT_EQ(r.qc.lot, "LOT123H");
    EXPECT_EQ(r.qc.level, "3");
}

// A patient id that merely occurs inside "QC" or "FastBlank" is a patient's: no control run, no blank.
TEST(Hl7, HemolyzerPatientIdInsideTheMarkerWordsIsAPatient) {
    // Each id is a substring of one of the marker words. The packet is built inline with "<FS>" as
    // its own line, and the patient record, the second output line, must hold the id unchanged.
    for (const char* id : {"C", "Q", "Blank", "a"}) {
        SCOPED_TRACE(id);
        const ConvertResult r =
            convert("Hemolyzer-3NG", "MSH|^~\\&|Hemolyzer^3NG|L|||20240513101112||ORU^R01|M1|P|2.3\r\nPID|1\r\n"
                                     "OBR|1|||12^" +
                                         std::string(id) + "\r\nOBX|1|NM|1^WBC||7.5|G/l||||||F\r\n<FS>\r\n");
        EXPECT_EQ(r.exit, PacketExit::None);
        EXPECT_FALSE(r.qc.isQc);
        EXPECT_EQ(r.lines[1], "P|1||" + std::string(id) + "|||||");
    }
}

TEST(Hl7, HemolyzerBlankMeasurementIsAnsweredThenSetAside) {
    // The blank sample ends the packet as NoTest with its reason, yet an AA acknowledgement with
    // the message's control id M7 is still built.
    const ConvertResult r =
        convert("Hemolyzer-3NG", "MSH|^~\\&|Hemolyzer^3NG|L|||20240513101112||ORU^R01|M7|P|2.3\r\nPID|1\r\n"
                                 "OBR|1|||12^FastBlank\r\nOBX|1|NM|1^WBC||0.0|G/l||||||F\r\n<FS>\r\n");
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_EQ(r.reason, "kein Test");
    EXPECT_NE(r.ackBytes.find("MSA|AA|M7"), std::string::npos);
}

// Text in front of "MSH" (a VT the receiver left, or noise) is cut off; "<TC>" among the first four lines is the
// end of an earlier transmission; a three-character "<FS" is no mark.
TEST(Hl7, LineMarksAndPrefixes) {
    const ConvertResult r =
        convert("Swelab-Alfa", "<TC>\r\n\x0bxxMSH|^~\\&|Swelab^Alfa|||||20240513101112|ORU^R01|C9|P|"
                               "2.5\r\nSFT|B\r\nOBR|1||4711|5678\r\n<FS\r\n"
                               "OBX|1|NM|WBC||6.1|G/l|3.5-10.0\r\n<TC>\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    // Neither the "<TC>" line nor the SFT segment yields a record. The OBR's fourth field becomes
    // the patient id and its third the order id. The OBX after the "<FS" line still becomes a
    // result, with the dash of its reference range replaced by a space.
    const Lines expected = {"H|\\^&|||Swelab-Alpha Swelab Alfa|||||||||20240513101112", "P|1||5678",
                            "O|1||4711||||||||||||||||||||||||||", "R|1|^^^WBC|6.1|G/l|3.5 10.0|||F|||", "L|1|N"};
    EXPECT_EQ(r.lines, expected);
}

TEST(Hl7, SwelabAnswersOnlyOverTcpHl7) {
    const std::string packet = test::readFixture("converters/hl7/swelab_patient.in");
    // Of the three protocol strings, one differs from "TCPIP-HL7" only in case, so the comparison
    // is exact: the packet converts, but no ack file name or bytes are set.
    for (const char* protocol : {"HL7", "tcpip-hl7", "TCPIP"}) {
        SCOPED_TRACE(protocol);
        const ConvertResult r = convert("Swelab-Alfa", packet, protocol);
        EXPECT_EQ(r.exit, PacketExit::None);
        EXPECT_TRUE(r.ackFileName.empty());
        EXPECT_TRUE(r.ackBytes.empty());
    }
}

// A device class with the header line of a packet that already holds normalized records.
struct GuardCase {
    std::string_view deviceClass;
    std::string_view header;
};

// A packet that already holds normalized records passes unchanged and is not answered.
TEST(Hl7, AlreadyNormalizedPacketsPassUnanswered) {
    // Full headers as the converters write them, and shorter ones holding only the class name
    // after the delimiters, are all recognised.
    const GuardCase cases[] = {{"Omega-100", "H|\\^&|||Omega-100 opTrilyzer xxx SN: 4711|||||||||20240513101112|M1"},
                               {"Swelab-Alfa", "H|\\^&|||Swelab-Alfa"},
                               {"Swelab-Alfa", "H|\\^&|||Swelab-Alpha Swelab Alfa|||||||||20240513101112"},
                               {"Hemolyzer-3NG", "H|\\^&|||Hemolyzer-3NG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const Lines lines = {std::string(c.header), "P|1||5", "O|1||7", "R|1|^^^WBC|5|||||F||", "L|1|N"};
        const ConvertResult r = convert(c.deviceClass, text::joinLines(lines));
        EXPECT_EQ(r.exit, PacketExit::None);
        EXPECT_EQ(r.lines, lines);
        EXPECT_TRUE(r.ackBytes.empty());
    }
}

// A message cut off before its end converts, but the analyser is told that it did not arrive whole.
TEST(Hl7, CutOffMessageGetsNoPositiveAcknowledgement) {
    // The cut-off fixture answers with the same header but AE instead of AA. The second packet
    // lacks a closing "<FS>" line: its unframed answer echoes M5 with AE and takes its sender
    // field from the message, while the rest of the MSH text stays fixed.
    const ConvertResult r = convert("Hemolyzer-3NG", test::readFixture("converters/hl7/hemolyzer_cut_off.in"));
    EXPECT_EQ(r.ackBytes, std::string(1, VT) +
                              "MSH|^~\\&|||Hemolyzer 3NG V2|Lab1|20240513101112||ACK|MSG0044|P|2.3.1\rMSA|AE|MSG0044" +
                              FS + "\r\r\n");
    const ConvertResult omega = convert("Omega-100", "MSH|^~\\&|opTrilyzer|xxx SN: 12|||2024||ORU^R01|M5|P|2.4\r\n"
                                                     "OBR|1||4712\r\nOBX|1|NM|GLU||95|mg/dl\r\n");
    EXPECT_EQ(omega.ackBytes,
              "MSH|^~\\&|POCcelerator|xxx SN: 12|opTricon opTrilyzer||20120420092336||ORU^R01|MSG13|P|2.4|||NE|NE|D|\r"
              "MSA|AE|M5||||\r\n");
}

// Without a message header there is nothing to read and no control id to answer.
TEST(Hl7, PacketWithoutHeaderFailsUnanswered) {
    for (const char* cls : {"Omega-100", "Swelab-Alfa", "Hemolyzer-3NG"}) {
        SCOPED_TRACE(cls);
        // The same headerless packet goes through each class, so the header requirement and the
        // shared invalid-format reason hold for all three.
        const ConvertResult r = convert(cls, "PID|1||123\r\nOBR|1||4712|5\r\nOBX|1|NM|1^GLU||95\r\n<FS>\r\n");
        EXPECT_EQ(r.exit, PacketExit::Error);
        EXPECT_EQ(r.reason, invalidFormatReason());
        EXPECT_TRUE(r.ackBytes.empty());
    }
}

// A sample identifier with letters is kept behind "Sample #^".
TEST(Hl7, SampleIdWithLettersIsKept) {
    const ConvertResult r = convert("Omega-100", "MSH|^~\\&|opTrilyzer|xxx|||2024||ORU^R01|M5|P|2.4\r\nPID|1||9\r\n"
                                                 "OBR|1||AB-17\r\nOBX|1|NM|GLU||95|mg/dl\r\n<FS>\r\n");
    ASSERT_EQ(r.exit, PacketExit::None);
    // The third output line is the order record, following header and patient.
    EXPECT_EQ(r.lines[2], "O|1||Sample #^AB-17||||||||||||||||||||||||||");
}

} // namespace
} // namespace ql::conv
