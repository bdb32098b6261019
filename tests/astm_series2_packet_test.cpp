// Whole packets of the second ASTM series through the headless program, as `quenlark --headless --once --data-dir
// DIR` runs them: a data directory with the port's device class and one packet pair as the receiver drops it, then
// the stage file in the archive directory, the LDT file, and where the packets that are no results ended.

#include "base/codepage.h"
#include "base/file_list.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "program/headless.h"
#include "support/app_fixture.h"
#include "support/bytes.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace ql::test {
namespace {

using namespace ql::literals;

class AstmSeries2Packet : public HeadlessDataDir {
protected:
    // The data directory of a port bound to `deviceClass` with the packet `fixtureName` waiting as X0100001.
    void prepare(std::string_view deviceClass, std::string_view fixtureName, std::string_view settings = "") {
        tmp.write("data/Quenlark.ini", readyIni("QCnachNotest=0\r\n" + std::string(settings), deviceClass));
        tmp.write("data/X0100001.rd1", readFixture("converters/astm2/" + std::string(fixtureName) + ".in"));
        tmp.write("data/X0100001.tx1", "\x02"
                                       "end\x03\r\n");
        setModificationTime(data() / "X0100001.tx1", unixSeconds(clock) - 60);
    }
    // The packet time as the Sysmex classes write it into the header: the reference file's time, yyyymmddhhnnss.
    std::string packetStamp() const {
        std::string t = formatDateTime(toLocal(clock.now() - std::chrono::seconds(60)));
        return t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2) + t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2);
    }
    std::string ldtFile() const {
        auto ldt = files::listFiles(data() / "export/ldt",
                                    [](std::string_view name) { return text::iendsWith(name, "0100001.LDT"); });
        if (ldt.size() != 1)
            return {};
        return platform::readFile(ldt.front()).value_or(std::string());
    }
    bool logged(std::string_view reason) const {
        return read("LL202405.log").find("X0100001.rd1 > " + std::string(reason) + "\r\n") != std::string::npos;
    }
};

struct PacketCase {
    std::string_view deviceClass;
    std::string_view fixture;  // converters/astm2/<fixture>.in, stage file converters/astm2/stage/<fixture>.dat
    std::string_view ldtTest;  // an LDT line the results must give
    std::string_view qcDevice; // QC runs: the QC device line of the LDT file
};

void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class AstmSeries2PacketPerClass : public AstmSeries2Packet, public ::testing::WithParamInterface<PacketCase> {};

// Every class: the packet passes the converter, the first pass and the interpretation, the stage file holds the
// packet as the converter left it and the normalized records, and the dispatch writes its LDT file.
TEST_P(AstmSeries2PacketPerClass, ReachesTheStageFileAndTheLdtFile) {
    const PacketCase& c = GetParam();
    prepare(c.deviceClass, c.fixture);
    const int status = run();
    std::string expected = readFixture("converters/astm2/stage/" + std::string(c.fixture) + ".dat");
    ASSERT_FALSE(expected.empty());
    expected = text::replaceAll(expected, "@PACKETTIME@", packetStamp());
    EXPECT_BYTES_EQ(expected, read("ablage/X0100001.dat"));
    EXPECT_FALSE(exists("error/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(exists("notest/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(said("->ERROR")) << stderrText;
    EXPECT_EQ(status, app::kExitOk) << stderrText;

    std::string ldt = ldtFile();
    ASSERT_FALSE(ldt.empty()) << stderrText;
    EXPECT_EQ(ldt.substr(0, 11), "01380008220");
    EXPECT_NE(ldt.find(std::string(c.ldtTest) + "\r\n"), std::string::npos) << c.ldtTest;
    if (!c.qcDevice.empty()) {
        EXPECT_NE(ldt.find(std::string(c.qcDevice) + "\r\n"), std::string::npos) << c.qcDevice;
    }
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
}

INSTANTIATE_TEST_SUITE_P(
    AllClasses, AstmSeries2PacketPerClass,
    ::testing::Values(PacketCase{"Sysmex-XN-1000", "sysmex_xn_1000_patient", "8410WBC1", ""},
                      PacketCase{"Sysmex-XN-550", "sysmex_xn_550_qc", "8410WBC1", "3101Sysmex-XN-550-1"},
                      PacketCase{"Sysmex-XS-1000", "sysmex_xs_1000_patient", "8410PLT1", ""},
                      PacketCase{"Yumizen-H500", "yumizen_h500_patient", "8410HGB", ""},
                      PacketCase{"Yumizen-H500", "yumizen_h500_qc", "8410WBC", "3101Yumizen-H500-1"},
                      PacketCase{"Coulter-DxH", "coulter_dxh_patient", "8410WBC", ""},
                      PacketCase{"ABX-Pentra-400", "abx_pentra_400_patient", "8410CRP", ""},
                      PacketCase{"ABX-Pentra-MS-CRP", "abx_pentra_ms_crp_patient", "8410CRP", ""},
                      PacketCase{"Urisys-1100", "urisys_1100_patient", "8410GLU", ""},
                      PacketCase{"Cobas-u-411", "cobas_u_411_patient", "8410ERY", ""},
                      PacketCase{"Aution-Eleven", "aution_eleven_patient", "8410PRO", ""},
                      PacketCase{"Aution-Max-AX4030", "aution_max_patient", "8410SG", ""},
                      PacketCase{"Sysmex-UWAM-UF5000", "sysmex_uf5000_patient", "8410RBC", ""},
                      PacketCase{"ACCESS", "access_patient", "8410TSH1", ""},
                      PacketCase{"PathFast", "pathfast_patient", "8410cTnI", ""},
                      PacketCase{"PathFast", "pathfast_qc", "8410cTnI", "3101PathFast-1"},
                      PacketCase{"Labgeo-PT10", "labgeo_pt10_patient", "8410GOT", ""},
                      PacketCase{"D-Concept", "d_concept_patient", "8410CHOLT", ""},
                      PacketCase{"Adams-HA8180", "adams_ha8180_patient", "8410A1c_%", ""},
                      PacketCase{"ABL-9", "abl9_patient", "8410pCO2", ""},
                      PacketCase{"ABL-9", "abl9_qc", "8410pH", "3101ABL-9-1"}),
    [](const ::testing::TestParamInfo<PacketCase>& info) {
        std::string name = std::string(info.param.fixture);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Packets that are no patient measurement go quietly to the no-test directory.
TEST_F(AstmSeries2Packet, ControlMeasurementsAreSetAsideAsNoTest) {
    struct Case {
        std::string_view deviceClass;
        std::string_view fixture;
    };
    for (const auto& c : {Case{"Aution-Max-AX4030", "aution_max_control"}, Case{"Labgeo-PT10", "labgeo_pt10_control"},
                          Case{"Adams-HA8180", "adams_ha8180_control"}}) {
        SCOPED_TRACE(c.fixture);
        std::filesystem::remove_all(data());
        prepare(c.deviceClass, c.fixture);
        EXPECT_EQ(run(), app::kExitOk) << stderrText;
        EXPECT_TRUE(exists("notest/X0100001.rd1")) << stderrText;
        EXPECT_TRUE(exists("notest/X0100001.tx1"));
        EXPECT_FALSE(exists("X0100001.rd1"));
        EXPECT_TRUE(logged("kein Test"));
        EXPECT_TRUE(ldtFile().empty());
    }
}

// The customer variant Kestrel discards an ABX packet without the patient's sex and tells the user so.
TEST_F(AstmSeries2Packet, AbxWithoutSexIsDiscardedWithAMessage) {
    prepare("ABX-Pentra-MS-CRP", "abx_pentra_ms_crp_patient", "Kestrel=1\r\nmwon=0\r\n");
    // The fixture names the sex "F"; without it the packet is discarded.
    tmp.write("data/X0100001.rd1", text::replaceAll(read("X0100001.rd1"), "||||F\r", "||||\r"));
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("notest/X0100001.rd1")) << stderrText;
    EXPECT_TRUE(logged("kein Test"));
    EXPECT_TRUE(said("Angabe Geschlecht fehlt!")) << stderrText;
    EXPECT_TRUE(ldtFile().empty());
}

// A unit code that is no number: the ABX packet is unreadable, with the reason of the ABX classes.
TEST_F(AstmSeries2Packet, AbxUnreadableUnitCodeFailsThePacket) {
    prepare("ABX-Pentra-400", "abx_pentra_400_patient");
    tmp.write("data/X0100001.rd1", text::replaceAll(read("X0100001.rd1"), "|95|15|", "|95|mg|"));
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1")) << stderrText;
    EXPECT_TRUE(logged("Datei hat ungültiges Format (Geraetefilter) !"_cp));
    EXPECT_TRUE(said("->ERROR X0100001.rd1 Datei hat ungültiges Format (Geraetefilter) !")) << stderrText;
}

// A result without a sequence number cannot be placed: the Urisys packet is unreadable and goes to the error
// directory with the usual notice.
TEST_F(AstmSeries2Packet, UnreadableUrisysPacketFails) {
    prepare("Urisys-1100", "urisys_1100_patient");
    tmp.write("data/X0100001.rd1", text::replaceAll(read("X0100001.rd1"), "7R|3|", "7R|x|"));
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(exists("ablage/X0100001.dat"));
    EXPECT_TRUE(logged("Datei hat ungültiges Format !"_cp));
    EXPECT_TRUE(said("Fehler bei X0100001 ! / Port1: Urisys-1100 / Datenpaket ungültig ! / Senden wiederholen !"))
        << stderrText;
}

} // namespace
} // namespace ql::test
