/*
 * Exercises the first pass, which takes a packet of record lines held in a CycleState, rewrites
 * them into resultList, counts patients, orders, results and terminators, and may return an end
 * verdict with a reason and a PacketExit kind. Each test builds its own StageEnv, which supplies
 * the settings, run state, UI messages and a scratch directory, and then passes s.env to
 * firstPass. The pass leaves the stage file rendered in stageText, and writeUnwrittenStage writes
 * it later. appendFilteredSection adds a further section either to that text or to the file
 * already on disk.
 */
#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "evaluation/first_pass.h"
#include "evaluation/identity.h"
#include "evaluation/stage_file.h"
#include "platform/fs.h"
#include "support/bytes.h"
#include "support/stage_env.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::eval;
using namespace ql::literals;
using ql::test::StageEnv;
using V = std::vector<std::string>;

namespace {

// Header record shared by most packets; it reaches resultList and both stage file sections
// unchanged.
const std::string kHeader = "H|\\^&|||Suit^123|||||||P|1|20240513101112";

// A packet of header, the given records and a normal terminator.
CycleState make(const StageEnv& s, std::initializer_list<std::string> middle) {
    V lines{kHeader};
    lines.insert(lines.end(), middle);
    // A normal terminator; tests that need an abnormal one overwrite lines.back() after building
    // the packet.
    lines.push_back("L|1|N");
    return s.packet(lines);
}

} // namespace

// Frame digits "1", "2" and "3" are stripped, while "8R" stays as it is and is not counted. That
// is why counters.results is 1 although there are two R lines.
TEST(FirstPass, FrameDigitsAreRemovedAndOnlyFrameDigitsCount) {
    StageEnv s;
    auto state = make(s, {"1P|1||4711", "2O|1||Sample #", "3R|1|^^^NA|140|mmol/l", "8R|2|^^^K|4"});
    StageOutcome outcome = firstPass(state, s.env);
    EXPECT_FALSE(outcome.end.has_value());
    EXPECT_EQ(state.resultList,
              (V{kHeader, "P|1||4711", "O|1||Sample #", "R|1|^^^NA|140|mmol/l", "8R|2|^^^K|4", "L|1|N"}));
    EXPECT_EQ(state.counters.patients, 1);
    EXPECT_EQ(state.counters.orders, 1);
    EXPECT_EQ(state.counters.results, 1);
    EXPECT_EQ(state.counters.terminators, 1);
}

// rec::field is 1-based with the record type as field 1. Comments leave resultList, so six lines
// remain. A comment after the order goes to field 30, and "^" becomes " - ". Comments after a
// result fill fields 20, 21 and 22 in order, and a fourth one is dropped. One empty field follows
// the last merged comment, so three comments give 23 fields.
TEST(FirstPass, CommentsMergeIntoResultAndOrderRecords) {
    StageEnv s;
    auto state = make(s, {"P|1", "O|1||123", "C|1||order^note", "R|1|^^^NA|140", "4C|1||first^part", "C|2||second",
                          "R|2|^^^K|4", "C|1||a", "C|2||b", "C|3||c", "C|4||dropped"});
    StageOutcome outcome = firstPass(state, s.env);
    ASSERT_FALSE(outcome.end.has_value());
    ASSERT_EQ(state.resultList.size(), 6u);
    EXPECT_EQ(rec::field(state.resultList[2], 30), "order - note");
    EXPECT_EQ(rec::field(state.resultList[3], 20), "first - part");
    EXPECT_EQ(rec::field(state.resultList[3], 21), "second");
    EXPECT_EQ(state.resultList[3], "R|1|^^^NA|140||||||||||||||||first - part|second|");
    EXPECT_EQ(rec::field(state.resultList[4], 20), "a");
    EXPECT_EQ(rec::field(state.resultList[4], 22), "c");
    EXPECT_EQ(rec::fieldCount(state.resultList[4]), 23u);
}

// The sample identifier is field 4 of the order. In these cases the thirteen-digit number keeps
// only its last nine digits, while a nine-digit one is left as it is. Rejected identifiers are
// stored unchanged but clear sampleIdValid.
TEST(FirstPass, SampleIdentifiers) {
    struct Case {
        const char* id;
        bool accepted;
        const char* stored;
    };
    const Case cases[] = {{"Sample #^4711", true, "Sample #^4711"},
                          {"sample #12", true, "sample #12"},
                          {"", true, ""},
                          {"^auto", true, "^auto"},
                          {"4711", true, "4711"},
                          {"0012345678901", true, "345678901"},
                          // Only the number before the first "^" counts and is shortened.
                          {"000000012^R01^12A", true, "000000012^R01^12A"},
                          {"0012345678901^R01", true, "345678901^R01"},
                          {"AB123", false, "AB123"},
                          {"-5", false, "-5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        StageEnv s;
        auto state = make(s, {"P|1", std::string("O|1||") + c.id, "R|1|^^^NA|140"});
        StageOutcome outcome = firstPass(state, s.env);
        EXPECT_EQ(state.sampleIdValid, c.accepted);
        EXPECT_EQ(rec::field(state.resultList.at(2), 4), c.stored);
        if (c.accepted) {
            EXPECT_FALSE(outcome.end.has_value());
        } else {
            // The pass stopped at the order: no result counted, so the packet goes to the no-test directory.
            ASSERT_TRUE(outcome.end.has_value());
            EXPECT_EQ(outcome.end->reason, "kein Test !");
            EXPECT_EQ(outcome.end->kind, conv::PacketExit::NoTest);
            EXPECT_EQ(state.counters.results, 0);
        }
    }
}

// The same rejection as in SampleIdentifiers, but one result has already been counted, so the kind
// becomes Error instead of NoTest.
TEST(FirstPass, RejectedSampleIdAfterAResultGoesToTheErrorDirectory) {
    StageEnv s;
    auto state = make(s, {"P|1", "O|1||1", "R|1|^^^NA|140", "O|2||AB123", "R|2|^^^K|4"});
    StageOutcome outcome = firstPass(state, s.env);
    ASSERT_TRUE(outcome.end.has_value());
    EXPECT_EQ(outcome.end->kind, conv::PacketExit::Error);
    EXPECT_EQ(outcome.end->reason, "kein Test !");
    EXPECT_FALSE(state.sampleIdValid);
}

// Each row sets PID_kuerzen_hinten, PID_kuerzen_vorn, PID_ohne_Vornullen and PID_kuerzen_Anzahl,
// then checks field 4 of the patient record. For example, vorn with Anzahl 2 turns "00123" into
// "123", and hinten with Anzahl 2 turns "12345" into "123". Vornullen alone turns "000" into an
// empty string. Anzahl 9 on "123" also leaves an empty string, and with every switch off the
// identifier stays "00123".
TEST(FirstPass, PatientIdentifierRules) {
    struct Case {
        const char* back;
        const char* front;
        const char* zeros;
        const char* count;
        const char* id;
        const char* expected;
    };
    const Case cases[] = {{"0", "1", "0", "2", "00123", "123"},   {"0", "0", "1", "0", "00123", "123"},
                          {"0", "0", "1", "0", "000", ""},        {"1", "0", "0", "2", "12345", "123"},
                          {"1", "1", "1", "2", "0012345", "123"}, {"0", "1", "0", "9", "123", ""},
                          {"0", "0", "0", "2", "00123", "00123"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " back " + c.back + " front " + c.front + " zeros " + c.zeros);
        StageEnv s;
        s.settings.set(Key::PID_kuerzen_hinten, c.back);
        s.settings.set(Key::PID_kuerzen_vorn, c.front);
        s.settings.set(Key::PID_ohne_Vornullen, c.zeros);
        s.settings.set(Key::PID_kuerzen_Anzahl, c.count);
        auto state = make(s, {std::string("P|1||") + c.id, "O|1||1", "R|1|^^^NA|140"});
        firstPass(state, s.env);
        EXPECT_EQ(rec::field(state.resultList.at(1), 4), c.expected);
    }
}

// The same StageEnv serves both packets, so only the patient number differs. A mismatch with the
// handover patient ends the packet as NoTest, sets noTest and adds no UI message.
TEST(FirstPass, PatientIdDifferingFromThePracticePatientIsDiscardedQuietly) {
    StageEnv s;
    s.settings.set(Key::PIDKontrolle_NoT, "1");
    s.run.handover.active = true;
    s.run.handover.patientNumber = "4711";
    auto ok = make(s, {"P|1||4711", "O|1||1", "R|1|^^^NA|140"});
    StageOutcome okOutcome = firstPass(ok, s.env);
    EXPECT_FALSE(okOutcome.end.has_value());

    auto wrong = make(s, {"P|1||4712", "O|1||1", "R|1|^^^NA|140"});
    StageOutcome wrongOutcome = firstPass(wrong, s.env);
    ASSERT_TRUE(wrongOutcome.end.has_value());
    EXPECT_EQ(wrongOutcome.end->kind, conv::PacketExit::NoTest);
    EXPECT_EQ(wrongOutcome.end->reason, "Patienten-ID falsch !");
    EXPECT_TRUE(wrong.noTest);
    EXPECT_TRUE(s.ui.messages.empty());
}

// snap.filter is set after the packet is built and before the pass runs. With the filter on, Para1
// keeps the first component of field 3 and Para2 the second. Field 19 gets the whole name joined
// by "-", with the space also turned into "-". With the filter off, field 3 is untouched and field
// 19 stays empty. In every row the comment still lands in field 20.
TEST(FirstPass, ParaSwitchesSplitTheTestNameWhenTheFilterIsOn) {
    struct Case {
        Key key;
        bool filter;
        const char* field3;
        const char* field19;
    };
    const Case cases[] = {{Key::Para1, true, "^^^GLU", "GLU-mg/dl-fast"},
                          {Key::Para2, true, "^^^mg/dl", "GLU-mg/dl-fast"},
                          {Key::Para1, false, "^^^GLU^mg/dl fast", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field3);
        StageEnv s;
        s.settings.set(c.key, "1");
        auto state = make(s, {"P|1", "O|1||1", "R|1|^^^GLU^mg/dl fast|99", "C|1||note"});
        state.snap.filter = c.filter;
        firstPass(state, s.env);
        const std::string& r = state.resultList.at(3);
        EXPECT_EQ(rec::field(r, 3), c.field3);
        EXPECT_EQ(rec::field(r, 19), c.field19);
        EXPECT_EQ(rec::field(r, 20), "note");
    }
}

// A missing patient, order or terminator, a missing result, and records after "L|1|E" each end the
// packet.
TEST(FirstPass, VerdictReasonsAndDirectories) {
    struct Case {
        const char* name;
        V lines;
        std::string reason;
        conv::PacketExit kind;
    };
    const Case cases[] = {
        {"no patient", {kHeader, "O|1||1", "R|1|^^^NA|1", "L|1|N"}, "Fehler im Datenaufbau", conv::PacketExit::Error},
        {"no order", {kHeader, "P|1", "R|1|^^^NA|1", "L|1|N"}, "Fehler im Datenaufbau", conv::PacketExit::Error},
        {"no terminator",
         {kHeader, "P|1", "O|1||1", "R|1|^^^NA|1"},
         "Abbruch durch Analysegerät !"_cp,
         conv::PacketExit::Error},
        {"no result", {kHeader, "P|1", "O|1||1", "L|1|N"}, "kein Test !", conv::PacketExit::NoTest},
        {"records after an abnormal terminator",
         {kHeader, "P|1", "O|1||1", "R|1|^^^NA|1", "L|1|E", "P|2", "O|1||2", "R|1|^^^K|2", "L|1|N"},
         "Abbruch durch Analysegerät !"_cp,
         conv::PacketExit::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageEnv s;
        auto state = s.packet(c.lines);
        StageOutcome outcome = firstPass(state, s.env);
        ASSERT_TRUE(outcome.end.has_value());
        EXPECT_EQ(outcome.end->reason, c.reason);
        EXPECT_EQ(outcome.end->kind, c.kind);
        // A verdict does not stop rendering: the stage file appears only once writeUnwrittenStage
        // runs.
        EXPECT_FALSE(s.dir.exists("ablage/X0100A2F.dat")) << "rendered, written at the cycle's end";
        writeUnwrittenStage(state, s.env);
        EXPECT_TRUE(s.dir.exists("ablage/X0100A2F.dat"));
    }
}

TEST(FirstPass, AbnormalTerminatorAsLastRecordIsAccepted) {
    StageEnv s;
    auto state = make(s, {"P|1", "O|1||1", "R|1|^^^NA|1"});
    // "L|1|E" as the final record is accepted and kept as the last line of resultList.
    state.lines.back() = "L|1|E";
    StageOutcome outcome = firstPass(state, s.env);
    EXPECT_FALSE(outcome.end.has_value());
    EXPECT_EQ(state.resultList.back(), "L|1|E");

    // With an ASTM2 or TCPIP exchange protocol the code does not stop the pass at all.
    StageEnv t;
    auto astm2 = make(t, {"P|1", "O|1||1", "R|1|^^^NA|1", "L|1|E", "P|2", "O|1||2", "R|1|^^^K|2"});
    astm2.snap.protocol = "TCPIPSERVER";
    StageOutcome astm2Outcome = firstPass(astm2, t.env);
    EXPECT_FALSE(astm2Outcome.end.has_value());
    // Records after the abnormal terminator were processed, so the second patient is counted.
    EXPECT_EQ(astm2.counters.patients, 2);
}

// With QCnachNotest on, a QC packet ends as NoTest and the pass writes no stage file.
TEST(FirstPass, QualityControlPackets) {
    StageEnv s;
    s.settings.set(Key::QCnachNotest, "1");
    auto qc = make(s, {"O|1||", "R|1|^^^NA|1"});
    qc.qc.isQc = true;
    StageOutcome qcOutcome = firstPass(qc, s.env);
    ASSERT_TRUE(qcOutcome.end.has_value());
    EXPECT_EQ(qcOutcome.end->kind, conv::PacketExit::NoTest);
    EXPECT_EQ(qcOutcome.end->reason, "Datei ist keine Messung !");
    EXPECT_FALSE(s.dir.exists("ablage/X0100A2F.dat"));

    // Without QCnachNotest a QC run counts as one patient and its sample identifier is not tested.
    StageEnv t;
    auto run = make(t, {"O|1||LOT 5 level", "R|1|^^^NA|1"});
    run.qc.isQc = true;
    StageOutcome runOutcome = firstPass(run, t.env);
    EXPECT_FALSE(runOutcome.end.has_value());
    EXPECT_EQ(run.counters.patients, 1);
}

// The stage file has three sections, each line ended by CR LF and each section after the first
// preceded by an empty line. The satellit section holds the input lines with their frame digits,
// real_data holds raw1 and raw2, and normiert holds resultList.
TEST(FirstPass, StageFileHoldsItsSections) {
    StageEnv s;
    auto state = make(s, {"1P|1", "O|1||1", "R|1|^^^NA|1", "C|1||x"});
    state.raw1 = "raw one";
    state.raw2 = "raw two";
    StageOutcome outcome = firstPass(state, s.env);
    ASSERT_FALSE(outcome.end.has_value());
    writeUnwrittenStage(state, s.env);
    EXPECT_BYTES_EQ("satellit______\r\n" + kHeader +
                        "\r\n1P|1\r\nO|1||1\r\nR|1|^^^NA|1\r\nC|1||x\r\nL|1|N\r\n"
                        "\r\nreal_data_____\r\nraw one\r\nraw two\r\n"
                        "\r\nnormiert______\r\n" +
                        kHeader + "\r\nP|1\r\nO|1||1\r\nR|1|^^^NA|1||||||||||||||||x|\r\nL|1|N\r\n",
                    s.dir.read("ablage/X0100A2F.dat"));

    // Without a StageText, the filtered section is appended to the file already written on disk.
    ASSERT_TRUE(appendFilteredSection(s.run.paths.archiveDir, "X0100A2F", {"R|1|NA|1"}));
    EXPECT_TRUE(s.dir.read("ablage/X0100A2F.dat").ends_with("L|1|N\r\n\r\ngefiltert_____\r\nR|1|NA|1\r\n"));

    // The filter's section joins the rendered file, which is then written once, whole; nothing is left unwritten.
    StageEnv t;
    auto joined = make(t, {"1P|1", "O|1||1", "R|1|^^^NA|1"});
    ASSERT_FALSE(firstPass(joined, t.env).end.has_value());
    const std::string rendered = joined.stageText.bytes;
    // The directory is created before the hook is installed, so creating it never shows up in
    // creates.
    ASSERT_TRUE(platform::makeDirs(t.run.paths.archiveDir));
    std::vector<std::string> creates;
    // The hook lambda captures nothing, so it reaches the local vector through this static
    // pointer.
    static std::vector<std::string>* seen = nullptr;
    seen = &creates;
    platform::setFileOperationHook([](std::string_view op, const std::filesystem::path& p) {
        if (op == "create" || op == "write" || op == "append")
            seen->push_back(std::string(op) + " " + p.filename().string().substr(0, 12));
    });
    ASSERT_TRUE(appendFilteredSection(t.run.paths.archiveDir, "X0100A2F", {"R|1|NA|1"}, &joined.stageText));
    writeUnwrittenStage(joined, t.env);
    // The hook is removed before the checks, so a failing assertion cannot leave it installed for
    // later tests.
    platform::setFileOperationHook(nullptr);
    // Exactly one file operation is recorded, a whole-file write. Appending the section to
    // joined.stageText therefore touched no file.
    EXPECT_EQ(creates, std::vector<std::string>{"write X0100A2F.dat"});
    EXPECT_BYTES_EQ(rendered + "\r\ngefiltert_____\r\nR|1|NA|1\r\n", t.dir.read("ablage/X0100A2F.dat"));
    EXPECT_FALSE(joined.stageText.unwritten);
}

// The filtered section goes behind the lines as they are, every one ended by CR LF, whether the text is read back
// or passed along, and whatever line breaks it holds.
TEST(FirstPass, FilteredSectionEndsEveryLineWithCrLf) {
    // In these cases the result is the input's lines, each ended by CR LF, followed by this
    // section. For example, "a\r\r\nb" yields "a\r\n\r\nb\r\n", so the lone CR counts as its own
    // break.
    const std::string filtered = "\r\ngefiltert_____\r\nR|1|NA|1\r\n";
    const struct {
        std::string text;
        std::string lines;
    } cases[] = {
        {"", ""},
        {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"a\nb\rc", "a\r\nb\r\nc\r\n"},
        {"a\r\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
    };
    for (const auto& c : cases) {
        // Passed along: the text is what the file holds (the first pass wrote it).
        StageEnv s;
        StageText text{c.text, false};
        // For the empty case no file exists beforehand, and the section becomes the whole text and
        // file.
        if (!c.text.empty())
            s.dir.write("ablage/X0100A2F.dat", c.text);
        ASSERT_TRUE(appendFilteredSection(s.run.paths.archiveDir, "X0100A2F", {"R|1|NA|1"}, &text));
        EXPECT_BYTES_EQ(c.lines + filtered, text.bytes);
        EXPECT_BYTES_EQ(c.lines + filtered, s.dir.read("ablage/X0100A2F.dat"));

        StageEnv t;
        t.dir.write("ablage/X0100A2F.dat", c.text);
        ASSERT_TRUE(appendFilteredSection(t.run.paths.archiveDir, "X0100A2F", {"R|1|NA|1"}));
        EXPECT_BYTES_EQ(c.lines + filtered, t.dir.read("ablage/X0100A2F.dat"));
    }
}

TEST(FirstPass, StageFileWithoutRawLines) {
    // The real_data section is left out here even though the second raw argument is "x", because
    // the first raw argument is empty.
    EXPECT_BYTES_EQ("satellit______\r\na\r\n\r\nnormiert______\r\nb\r\n", renderStageFile({"a"}, "", "x", {"b"}));
}

// The lines are already in their rewritten form. PID_kuerzen_vorn with Anzahl 2 would cut "123"
// and Para1 would split the test name, yet resultList equals the input. The records are still
// counted and the stage file is still written.
TEST(FirstPass, SubPacketIsCountedButNotRewrittenAgain) {
    StageEnv s;
    s.settings.set(Key::PID_kuerzen_vorn, "1");
    s.settings.set(Key::PID_kuerzen_Anzahl, "2");
    s.settings.set(Key::Para1, "1");
    const V lines{kHeader, "P|1||123", "O|1||Sample #^auto", "R|1|^^^NA|140||||||||||||||||a - b|", "L|1|N"};
    auto state = s.packet(lines);
    state.snap.filter = true;
    state.isSubPacket = true;
    StageOutcome outcome = firstPass(state, s.env);
    EXPECT_FALSE(outcome.end.has_value());
    EXPECT_EQ(state.resultList, lines);
    EXPECT_EQ(state.counters.patients, 1);
    EXPECT_EQ(state.counters.results, 1);
    writeUnwrittenStage(state, s.env);
    EXPECT_TRUE(s.dir.exists("ablage/X0100A2F.dat"));
}

// "garbage" and the empty line are dropped, while "|odd" is kept as it is. That leaves header, P,
// O, R, "|odd" and the terminator, six lines in all.
TEST(FirstPass, LinesWithoutFieldDelimiterAreNoRecords) {
    StageEnv s;
    auto state = make(s, {"garbage", "", "P|1", "O|1||1", "R|1|^^^NA|1", "|odd"});
    StageOutcome outcome = firstPass(state, s.env);
    EXPECT_FALSE(outcome.end.has_value());
    EXPECT_EQ(state.resultList.size(), 6u);
    EXPECT_EQ(state.resultList[4], "|odd");
}
