// Whole packets of the first ASTM series through the headless program, as `quenlark --headless --once --data-dir DIR`
// runs them: a data directory with the port's device class and one packet pair as the receiver drops it, then the
// stage file in the archive directory, where the packet ended and what was said.

#include "base/codepage.h"
#include "base/file_list.h"
#include "base/text.h"
#include "platform/fs.h"
#include "program/headless.h"
#include "support/app_fixture.h"
#include "support/bytes.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace ql::test {
namespace {

using namespace ql::literals;

class AstmPacket : public HeadlessDataDir {
protected:
    // The data directory of a port bound to `deviceClass` with the packet `fixtureName` waiting as X0100001.
    void prepare(std::string_view deviceClass, std::string_view fixtureName) {
        tmp.write("data/Quenlark.ini", readyIni("QCnachNotest=0\r\n", deviceClass));
        tmp.write("data/X0100001.rd1", readFixture("converters/astm/" + std::string(fixtureName) + ".in"));
        tmp.write("data/X0100001.tx1", "\x02"
                                       "end\x03\r\n");
        setModificationTime(data() / "X0100001.tx1", unixSeconds(clock) - 60);
    }
};

struct PacketCase {
    std::string_view deviceClass;
    std::string_view fixture; // converters/astm/<fixture>.in, stage file converters/astm/stage/<fixture>.dat
};

void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class AstmPacketPerClass : public AstmPacket, public ::testing::WithParamInterface<PacketCase> {};

// Every class: the packet passes the converter and the first pass, and the stage file holds the packet as the
// converter left it and the normalized records.
TEST_P(AstmPacketPerClass, ReachesTheStageFile) {
    const PacketCase& c = GetParam();
    prepare(c.deviceClass, c.fixture);
    const int status = run();
    std::string expected = readFixture("converters/astm/stage/" + std::string(c.fixture) + ".dat");
    ASSERT_FALSE(expected.empty());
    EXPECT_BYTES_EQ(expected, read("ablage/X0100001.dat"));
    // Not failed by the converter or the first pass.
    EXPECT_FALSE(exists("error/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(exists("notest/X0100001.rd1")) << stderrText;
    EXPECT_FALSE(said("->ERROR")) << stderrText;
    // The dispatch delivers it as an LDT file (a QC run under its "Z01" name) and the packet files are gone.
    EXPECT_EQ(status, app::kExitOk) << stderrText;
    auto ldt = files::listFiles(data() / "export/ldt",
                                [](std::string_view name) { return text::iendsWith(name, "X0100001.LDT"); });
    ASSERT_EQ(ldt.size(), 1u) << stderrText;
    auto bytes = platform::readFile(ldt.front());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 11), "01380008220");
    EXPECT_NE(bytes->find("8410"), std::string::npos) << "no test in the LDT file";
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
}

INSTANTIATE_TEST_SUITE_P(
    AllClasses, AstmPacketPerClass,
    ::testing::Values(PacketCase{"Osmetech", "osmetech_patient"}, PacketCase{"OPTI-R", "opti_r_birth_date_short"},
                      PacketCase{"OPTI-CCATS", "opti_cca_ts2_qc"}, PacketCase{"OPTI-CCA-TS2", "opti_cca_ts2_qc"},
                      PacketCase{"GEM3000", "gem3000_text_before_header"}, PacketCase{"AQT90", "aqt90_qc"},
                      PacketCase{"ACL7000", "acl7000_patient"}, PacketCase{"COBAS", "cobas_patient"},
                      PacketCase{"PICCOLO-Xpress", "piccolo_xpress_patient"},
                      PacketCase{"ABX-ASTM", "abx_astm_patient"}, PacketCase{"ABX-ESAT", "abx_esat_header_date"},
                      PacketCase{"DocUReader", "docureader_patient"},
                      PacketCase{"DATEI-ASTM", "datei_astm_normalized"}),
    [](const ::testing::TestParamInfo<PacketCase>& info) {
        std::string name(info.param.deviceClass);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// An unreadable DocUReader packet goes to the error directory with its list and log lines, but no notice brings
// the window forward.
TEST_F(AstmPacket, UnreadableDocUReaderPacketFailsWithoutNotice) {
    prepare("DocUReader", "docureader_order_without_digits");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_BYTES_EQ(readFixture("converters/astm/docureader_order_without_digits.in"), read("error/X0100001.rd1"));
    EXPECT_TRUE(exists("error/X0100001.tx1"));
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("ablage/X0100001.dat"));
    EXPECT_EQ(read("LL202405.log"),
              now() + "  " + (data() / "X0100001.rd1").string() + " > " + "Datei hat ungültiges Format !"_cp + "\r\n");
    EXPECT_TRUE(said("[list] ->ERROR X0100001.rd1 Datei hat ungültiges Format ! " + now())) << stderrText;
    EXPECT_FALSE(said("Fehler bei X0100001 !")) << stderrText;
}

// Bytes that hold no record of the class: the error exit with the converter's reason and the usual notice.
TEST_F(AstmPacket, PacketWithoutRecordsIsUnreadable) {
    prepare("COBAS", "docureader_order_without_digits");
    tmp.write("data/X0100001.rd1", "\x05garbage\r\x04\r");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1"));
    EXPECT_TRUE(said("[list] ->ERROR X0100001.rd1 Datei hat ungültiges Format ! " + now())) << stderrText;
    EXPECT_TRUE(said("Fehler bei X0100001 ! / Port1: COBAS / Datenpaket ungültig ! / Senden wiederholen !"))
        << stderrText;
}

} // namespace
} // namespace ql::test
