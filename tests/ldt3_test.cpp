#include "export/ldt3.h"

#include "export/ldt2.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "evaluation/ldt3_checksum.h"
#include "platform/process.h"
#include "support/bytes.h"
#include "support/export_packet.h"
#include "support/fake_clock.h"
#include "support/ldt_check.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::writer;
using namespace ql::literals;
using ql::eval::ChecksumEnv;
using ql::eval::obtainChecksum;
using ql::test::fieldValues;
namespace fs = std::filesystem;

namespace {

std::string bodyBytes(const Ldt3Body& b) {
    return text::joinLines(b.lines);
}

// The objects must nest: every 8003 closes the innermost open 8002 of the same name.
::testing::AssertionResult objectsNest(const std::string& bytes) {
    std::vector<test::LdtLineView> lines;
    auto parsed = test::parseLdt(bytes, lines);
    if (!parsed)
        return parsed;
    std::vector<std::string> open;
    for (const auto& l : lines) {
        if (l.fk == "8002")
            open.push_back(l.content);
        if (l.fk == "8003") {
            if (open.empty() || open.back() != l.content)
                return ::testing::AssertionFailure() << "8003 " << l.content << " does not close the open object";
            open.pop_back();
        }
    }
    if (!open.empty())
        return ::testing::AssertionFailure() << open.size() << " objects left open";
    return ::testing::AssertionSuccess();
}

std::vector<std::string> fks(const std::string& bytes) {
    std::vector<test::LdtLineView> lines;
    test::parseLdt(bytes, lines);
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.fk + " " + l.content);
    return out;
}

} // namespace

TEST(Ldt3Writer, ObjectsNestAndRecordsFrame) {
    auto m = test::samplePacketModel();
    auto body = writeLdt3Body(m, test::sampleResults(), test::sampleOptions(), test::sampleContext());
    const std::string bytes = bodyBytes(body);
    EXPECT_TRUE(objectsNest(bytes));
    auto all = fks(bytes);
    ASSERT_GT(all.size(), 20u);
    EXPECT_EQ("8000 8220", all.front());
    EXPECT_EQ("8000 8221", all.back());
    EXPECT_EQ((std::vector<std::string>{"8220", "8205", "8221"}), fieldValues(bytes, "8000"));
    EXPECT_EQ((std::vector<std::string>{"8220", "8205"}), fieldValues(bytes, "8001"));
    EXPECT_TRUE(fieldValues(bytes, "8100").empty());
    EXPECT_TRUE(fieldValues(bytes, "9202").empty());
    EXPECT_EQ("Z01X0100A2F.LDT", body.fileName);
    // Header: sending system and the creation time stamp from the message date-time.
    const std::vector<std::string> head(all.begin(), all.begin() + 14);
    EXPECT_EQ((std::vector<std::string>{"8000 8220", "8132 Kopfdaten", "8002 Obj_0032", "8151 Sendendes_System",
                                        "8002 Obj_0051", "0001 LDT3.0.7", "0103 Quenlark", "0132 V11.X.X",
                                        "8003 Obj_0051", "8218 Timestamp_Erstellung_Datensatz", "8002 Obj_0054",
                                        "7278 20240513", "7279 101112", "8003 Obj_0054"}),
              head);
    EXPECT_EQ(std::vector<std::string>{"123456700"}, fieldValues(bytes, "0201"));
    EXPECT_EQ((std::vector<std::string>{"Zus\x84tzliche Informationen"}), fieldValues(bytes, "8167"));
    // Tests: WBC, HGB, NIT, PLT in clinical chemistry objects, status text before the object.
    EXPECT_EQ((std::vector<std::string>{"WBC", "HGB", "NIT", "PLT"}), fieldValues(bytes, "8410"));
    EXPECT_EQ((std::vector<std::string>{"07", "-5", "neg", "250"}), fieldValues(bytes, "8420"));
    EXPECT_EQ((std::vector<std::string>{"Z\x84hlfehler"}), fieldValues(bytes, "8480"));
    EXPECT_EQ(4u, fieldValues(bytes, "8160").size());
    EXPECT_EQ((std::vector<std::string>{"M"}), fieldValues(bytes, "3110"));
    EXPECT_EQ((std::vector<std::string>{"19800201"}), fieldValues(bytes, "3103"));
}

// The whole file of the representative packet, byte for byte, with the checksum from the real tool. The expected
// file was built by hand from the format's rules: which object holds which field, the message date-time in the
// creation time stamps and the measurement date-time (the result time, not the message time) in the report and
// test time stamps, code page 437, the status text before its test's object and the checksum over the lines before.
TEST(Ldt3Writer, SamplePacketGolden) {
    auto body =
        writeLdt3Body(test::samplePacketModel(), test::sampleResults(), test::sampleOptions(), test::sampleContext());
    test::TempDir data;
    platform::PosixProcessRunner runner;
    SystemClock clock;
    test::ScriptedUi ui;
    ChecksumEnv env{data.path(), QL_BIN_DIR, runner, clock, ui};
    auto checksum = obtainChecksum(bodyBytes(body), env);
    ASSERT_TRUE(checksum.has_value());
    EXPECT_BYTES_EQ(test::readFixture("export/ldt3/sample_packet.ldt"), finishLdt3(body, *checksum, 2));
    EXPECT_EQ(4, body.testCount);
    EXPECT_TRUE(body.notes.empty());
}

// Handover mode with [bdt] PIDKontrolle: a packet whose patient id (as the analyser sent it, compared
// case-sensitively) is not the practice patient's number is written for "Pat-Nr, falsch" without birth date, in LDT
// 2 and in LDT 3.0 alike.
TEST(Ldt3Writer, PatientIdCheckInHandoverModeInBothWriters) {
    struct Case {
        const char* name;
        bool handover, check;
        const char* practiceNumber;
        const char* sentId;
        bool marked;
    };
    const Case cases[] = {
        {"same patient", true, true, "P-77", "P-77", false},
        {"other patient", true, true, "4711", "P-77", true},
        {"case differs", true, true, "p-77", "P-77", true},
        {"check off", true, false, "4711", "P-77", false},
        {"not in handover mode", false, true, "4711", "P-77", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = test::sampleOptions();
        o.beides = true; // the patient lines are written although the packet has a request ident
        o.pidKontrolle = c.check;
        auto ctx = test::sampleContext();
        ctx.handover = c.handover;
        ctx.practicePatientNumber = c.practiceNumber;
        ctx.packetPatientId = c.sentId;
        auto m = test::samplePacketModel();
        // In handover mode with BDT output the model carries the practice's number; the check must not look there.
        m.patientId = c.practiceNumber;
        const auto name = c.marked ? std::vector<std::string>{"Pat-Nr"} : std::vector<std::string>{"Muster"};
        const auto first = c.marked ? std::vector<std::string>{"falsch"} : std::vector<std::string>{"Max"};
        const std::string ldt3 = bodyBytes(writeLdt3Body(m, test::sampleResults(), o, ctx));
        EXPECT_EQ(name, fieldValues(ldt3, "3101"));
        EXPECT_EQ(first, fieldValues(ldt3, "3102"));
        EXPECT_EQ(std::vector<std::string>{c.marked ? "00000000" : "19800201"}, fieldValues(ldt3, "3103"));
        const std::string ldt2 = writeLdt2(m, test::sampleResults(), o, ctx).bytes;
        EXPECT_EQ(name, fieldValues(ldt2, "3101"));
        EXPECT_EQ(first, fieldValues(ldt2, "3102"));
        // LDT 2 with beides leaves out an empty birth date.
        EXPECT_EQ(c.marked ? std::vector<std::string>{} : std::vector<std::string>{"19800201"},
                  fieldValues(ldt2, "3103"));
    }
}

TEST(Ldt3Writer, QcLevelsAndValues) {
    auto m = test::samplePacketModel();
    m.qc = {true, "K-1000", "LOT7", "13"};
    std::vector<std::string> results = {"O|1||QC|", "R|1|A|12a3|mg|", "R|2|B|1.2.3|mg|",
                                        rec::setField("R|3|C|5|mg|", 18, "UE8161")};
    auto body = writeLdt3Body(m, results, test::sampleOptions(), test::sampleContext());
    const std::string bytes = bodyBytes(body);
    EXPECT_TRUE(objectsNest(bytes));
    EXPECT_EQ((std::vector<std::string>{"K-1000-1"}), fieldValues(bytes, "3101"));
    EXPECT_EQ((std::vector<std::string>{"Quali-Level-3"}), fieldValues(bytes, "3102"));
    EXPECT_EQ((std::vector<std::string>{"19331111"}), fieldValues(bytes, "3103"));
    EXPECT_EQ((std::vector<std::string>{"12a3", "-0.0", "LOT7"}), fieldValues(bytes, "8420"));
    // The microbiology test gets its section with an empty object and nothing else.
    EXPECT_EQ((std::vector<std::string>{"UE_Mikrobiologie"}), fieldValues(bytes, "8161"));
    EXPECT_EQ((std::vector<std::string>{"A", "B", "Charge"}), fieldValues(bytes, "8410"));
    auto all = fks(bytes);
    auto it = std::find(all.begin(), all.end(), "8161 UE_Mikrobiologie");
    ASSERT_NE(all.end(), it);
    EXPECT_EQ("8002 Obj_0061", *(it + 1));
    EXPECT_EQ("8003 Obj_0061", *(it + 2));
}
