// Whole urine strip packets through the headless program, as `quenlark --headless --once --data-dir DIR` runs them:
// a data directory with the port's device class and one packet pair as the receiver drops it, then the stage file,
// the split into one packet per strip and the LDT file of every patient.

#include "base/codepage.h"
#include "base/file_list.h"
#include "base/record.h"
#include "base/text.h"
#include "platform/fs.h"
#include "program/headless.h"
#include "support/app_fixture.h"
#include "support/bytes.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ql::test {
namespace {

using namespace ql::literals;
using V = std::vector<std::string>;

class UrinePacket : public HeadlessDataDir {
protected:
    void prepare(std::string_view deviceClass, std::string_view fixtureName) {
        tmp.write("data/Quenlark.ini", readyIni("", deviceClass));
        tmp.write("data/X0100001.rd1", readFixture("converters/urine/" + std::string(fixtureName) + ".in"));
        tmp.write("data/X0100001.tx1", "\x02"
                                       "end\x03\r\n");
        setModificationTime(data() / "X0100001.tx1", unixSeconds(clock) - 60);
    }
    // The packet time of the prepared packet as a record stamp, as the header carries it.
    std::string packetStamp() const {
        const std::string t = formatDateTime(toLocal(unixSeconds(clock) - 60));
        return t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2) + t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2);
    }
    // The records of the converter's expected lines (the received lines some classes keep carry no "|"), with the
    // header stamped with the packet time of this run instead of the one the converter tests use.
    V expectedRecords(std::string_view fixtureName) const {
        V records;
        for (auto& line : text::splitLines(readFixture("converters/urine/" + std::string(fixtureName) + ".expected")))
            if (line.find('|') != std::string::npos)
                records.push_back(line);
        if (!records.empty() && records.front().ends_with("20240513101112"))
            records.front().replace(records.front().size() - 14, 14, packetStamp());
        return records;
    }
    V normalized(std::string_view base) const {
        auto lines = text::splitLines(read("ablage/" + std::string(base) + ".dat"));
        auto it = std::find(lines.begin(), lines.end(), "normiert______");
        return it == lines.end() ? V{} : V(it + 1, lines.end());
    }
    std::string ldtOf(std::string_view base) const {
        auto files = files::listFiles(data() / "export/ldt", [&](std::string_view name) {
            return text::iendsWith(name, std::string(base) + ".LDT");
        });
        if (files.size() != 1)
            return {};
        return platform::readFile(files.front()).value_or(std::string());
    }
};

// The part of one strip: the header, that strip's patient, order and results, the terminator.
V partOf(const V& records, std::size_t strip) {
    V part{records.front()};
    std::size_t seen = 0;
    for (std::size_t i = 1; i + 1 < records.size(); ++i) {
        if (rec::recordType(records[i]) == 'P')
            ++seen;
        if (seen == strip)
            part.push_back(records[i]);
    }
    part.push_back(records.back());
    return part;
}

struct PacketCase {
    std::string_view deviceClass;
    std::string_view fixture;
    std::size_t strips;
};

void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.deviceClass << " " << c.fixture;
}

class UrinePacketPerClass : public UrinePacket, public ::testing::WithParamInterface<PacketCase> {};

// Every class: the packet passes the converter and the first pass; the stage file holds the normalized records;
// every strip becomes a packet of its own and reaches the LDT file with its results.
TEST_P(UrinePacketPerClass, EveryStripReachesItsOwnLdtFile) {
    const PacketCase& c = GetParam();
    prepare(c.deviceClass, c.fixture);
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    const V records = expectedRecords(c.fixture);
    ASSERT_FALSE(records.empty());

    EXPECT_EQ(normalized("X0100001"), records) << stderrText;
    EXPECT_FALSE(said("->ERROR")) << stderrText;
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    EXPECT_FALSE(exists("notest/X0100001.rd1"));
    if (c.strips == 1) {
        std::string ldt = ldtOf("X0100001");
        ASSERT_FALSE(ldt.empty()) << stderrText;
        EXPECT_EQ(ldt.substr(0, 11), "01380008220");
        EXPECT_NE(ldt.find("8410"), std::string::npos) << "no test in the LDT file";
        return;
    }
    // Split: one part per strip under the next names, each evaluated and exported by the same run.
    for (std::size_t strip = 1; strip <= c.strips; ++strip) {
        const std::string base = "X010000" + std::to_string(strip + 1);
        SCOPED_TRACE(base);
        EXPECT_EQ(normalized(base), partOf(records, strip));
        std::string ldt = ldtOf(base);
        ASSERT_FALSE(ldt.empty()) << stderrText;
        EXPECT_NE(ldt.find("8410"), std::string::npos);
        EXPECT_FALSE(exists("error/" + base + ".rd1"));
    }
    EXPECT_FALSE(exists("Split.lst"));
}

INSTANTIATE_TEST_SUITE_P(AllClasses, UrinePacketPerClass,
                         ::testing::Values(PacketCase{"CYBOW-R50S", "cybow_r50s_two_strips", 2},
                                           PacketCase{"CYBOW-R50", "cybow_r50_albumin_auto_sample", 1},
                                           PacketCase{"CYBOW100+", "cybow100_two_strips_am_pm", 2},
                                           PacketCase{"CYBOW300", "cybow300_standard_then_2mac", 2},
                                           PacketCase{"UReader", "ureader_two_strips", 2},
                                           PacketCase{"CLINITEK_STATUS", "clinitek_two_strips", 2},
                                           PacketCase{"Miditron", "miditron_layout_a_last_line", 1},
                                           PacketCase{"Mission-U500", "mission_u500_report", 1},
                                           PacketCase{"Mission-U120", "mission_u120_report", 1},
                                           PacketCase{"Sysmex-UC-1000", "sysmex_uc1000_full_strip", 1},
                                           PacketCase{"Pocketchem", "pocketchem_10ea", 1}),
                         [](const ::testing::TestParamInfo<PacketCase>& info) {
                             std::string name(info.param.deviceClass);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The two strips of a CYBOW-R50S line become two patients, each with its own results and measurement time.
TEST_F(UrinePacket, TwoStripsOfOneLineBecomeTwoPatients) {
    prepare("CYBOW-R50S", "cybow_r50s_two_strips");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    const V second = normalized("X0100003");
    ASSERT_EQ(second.size(), 9u) << stderrText;
    EXPECT_EQ(second[0], "H|\\^&|||CYBOW-R50S^11UR^(01)|||||||||" + packetStamp());
    EXPECT_EQ(second[1], "P|2||4712");
    EXPECT_EQ(second[2], "O|1||Sample #^0013");
    EXPECT_EQ(second[3], "R|23|^^^ALB|80|mg/L|||||||20240513101530");
    EXPECT_EQ(second[7], "R|27|^^^A:C|Abnormal(30-300 mg/g)|||+||");
    EXPECT_EQ(second[8], "L|1|N");
    // Each LDT file holds the tests of its own strip only.
    const std::string first = ldtOf("X0100002");
    const std::string other = ldtOf("X0100003");
    EXPECT_NE(first.find("8410URO\r\n"), std::string::npos);
    EXPECT_NE(first.find("8410LEU-S\r\n"), std::string::npos);
    EXPECT_EQ(first.find("8410A:C\r\n"), std::string::npos);
    EXPECT_NE(other.find("8410A:C\r\n"), std::string::npos);
    EXPECT_NE(other.find("8410CRE-S\r\n"), std::string::npos);
    EXPECT_EQ(other.find("8410URO"), std::string::npos);
}

// A packet without a line of the class goes quietly to the no-test directory.
TEST_F(UrinePacket, PacketWithoutStripRecordIsNoTest) {
    prepare("CYBOW300", "mission_u500_report");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("notest/X0100001.rd1"));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
}

// CLINITEK_STATUS without a strip line ends through the error exit.
TEST_F(UrinePacket, ClinitekPacketWithoutStripLineIsUnreadable) {
    prepare("CLINITEK_STATUS", "mission_u500_report");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_TRUE(exists("error/X0100001.rd1"));
    EXPECT_TRUE(said("Datei hat ungültiges Format !")) << stderrText;
}

} // namespace
} // namespace ql::test
