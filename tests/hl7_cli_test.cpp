// Whole HL7 packets through the headless command line: the packet as the receiver writes it, the port set to the
// class and its exchange protocol, then the LDT file, the acknowledgement file left for the receiver and where the
// packet ended.

#include "base/ini.h"
#include "program/headless.h"
#include "support/headless_run.h"
#include "support/ldt_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using V = std::vector<std::string>;

class Hl7Cli : public HeadlessDataDir {
protected:
    int runPacket(std::string_view deviceClass, std::string_view protocol, std::string_view packet) {
        prepare("converter_port");
        IniFile ini(data() / "Quenlark.ini");
        EXPECT_TRUE(ini.write("geraet", "com1", deviceClass));
        EXPECT_TRUE(ini.write("mode", "com1", "Port:22003 10 " + std::string(protocol) + " 30000 100"));
        tmp.write("data/X0100001.rd1", packet);
        tmp.write("data/X0100001.tx1", packet);
        return run();
    }
};

struct PacketCase {
    std::string_view deviceClass;
    std::string_view protocol;
    std::string_view fixture;
    V tests;  // LDT 8410 in order
    V values; // LDT 8420: the numeric values; texts and limits go elsewhere
    V texts;  // further texts of the results that the LDT file holds
};

void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class Hl7Packets : public Hl7Cli, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(Hl7Packets, ResultsReachTheLdtFileAndTheAnalyserIsAnswered) {
    const PacketCase& c = GetParam();
    ASSERT_EQ(runPacket(c.deviceClass, c.protocol, readFixture("converters/hl7/" + std::string(c.fixture) + ".in")),
              app::kExitOk)
        << stderrText;
    const std::string file = read("export/ldt/X0100001.LDT");
    EXPECT_TRUE(ldt2Consistent(file));
    EXPECT_EQ(fieldValues(file, "8410"), c.tests);
    EXPECT_EQ(fieldValues(file, "8420"), c.values);
    for (const auto& t : c.texts)
        EXPECT_NE(file.find(t), std::string::npos) << t << "\n" << file;
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    const std::string ack = read(std::string(c.deviceClass) + ".ack");
    EXPECT_TRUE(ack.find("MSA|AA|") != std::string::npos) << ack;
}

INSTANTIATE_TEST_SUITE_P(
    AllClasses, Hl7Packets,
    ::testing::Values(PacketCase{"Hemolyzer-3NG", "TCPIP-HL7", "hemolyzer_patient",
                                 V{"Name", "Comment", "WBC-Alarm", "WBC", "RBC", "HGB"},
                                 V{"", "", "", "7.5", "4.9", "14.1"}, V{"Mustermann Max", "nachmessen", "Overload"}},
                      PacketCase{"Swelab-Alfa", "TCPIP-HL7", "swelab_patient", V{"WBC", "OPID", "HGB"},
                                 V{"6.1", "", "13.8"}, V{"Meier"}},
                      PacketCase{"Omega-100", "HL7", "omega_patient", V{"GLU Glucose", "CRP", "TRIG"}, V{"95", "", ""},
                                 V{"<0.5", ">250"}}),
    [](const ::testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.fixture); });

// A message cut off before its end goes to the error directory, and the analyser hears so.
TEST_F(Hl7Cli, CutOffMessageEndsInTheErrorDirectoryWithANegativeAnswer) {
    ASSERT_EQ(runPacket("Hemolyzer-3NG", "TCPIP-HL7", readFixture("converters/hl7/hemolyzer_cut_off.in")), app::kExitOk)
        << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("export/ldt/X0100001.LDT"));
    const std::string ack = read("Hemolyzer-3NG.ack");
    EXPECT_NE(ack.find("MSA|AE|MSG0044"), std::string::npos) << ack;
    EXPECT_EQ(ack.find("MSA|AA"), std::string::npos);
}

// A packet that is not an HL7 message at all: error directory, nothing to answer.
TEST_F(Hl7Cli, DamagedPacketIsNotAnswered) {
    ASSERT_EQ(runPacket("Swelab-Alfa", "TCPIP-HL7", "\x0b\x0b\xff\xfe garbled\r\nOBX|1|NM|WBC||6.1\r\n<FS>\r\n"),
              app::kExitOk)
        << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("Swelab-Alfa.ack"));
}

} // namespace
} // namespace ql::test
