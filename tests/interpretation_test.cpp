/*
 * Tests of the interpretation stage. Most cases build a packet from a header, the given records
 * and a terminator, and run the first pass, then interpretation unless the first pass already
 * ended the packet. They then check either the PacketModel filled from the records or the error
 * exit and its reason. Some cases call interpret directly on hand-made result lists to reach
 * checks the first pass would otherwise cover. The last tests cover outputFormLine and outputForm,
 * which rewrite records into output form and may take the patient name from the model or the
 * handover.
 */
#include "base/record.h"
#include "evaluation/first_pass.h"
#include "evaluation/interpretation.h"
#include "support/stage_env.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::eval;
using ql::test::StageEnv;
using V = std::vector<std::string>;

namespace {

// Its device field has four caret-separated parts and a trailing caret, and the packet ends with a
// 14-digit timestamp that the model splits into date and time parts.
const std::string kHeader = "H|\\^&|||ABL800^S123^a^b^|||||||P|1|20240513101112";

// First pass and interpretation of a packet of header, the given records and a normal terminator.
struct Interpreted {
    // The packet after both stages: the filled model and the possibly rewritten result list.
    CycleState state;
    // end is set only when a stage closed the packet, carrying its kind and reason.
    StageOutcome outcome;
};
// Interpretation runs only when the first pass did not end the packet, so a first-pass error comes
// back as the outcome unchanged.
Interpreted interpreted(StageEnv& s, V middle, std::string header = kHeader) {
    V lines{header};
    lines.insert(lines.end(), middle.begin(), middle.end());
    // This terminator is where the model's termination code N comes from.
    lines.push_back("L|1|N");
    CycleState state = s.packet(lines);
    StageOutcome outcome = firstPass(state, s.env);
    if (!outcome.end)
        outcome = interpret(state, s.env);
    return {std::move(state), std::move(outcome)};
}

} // namespace

TEST(Interpretation, PacketModelFromTheRecords) {
    StageEnv s;
    auto [state, outcome] = interpreted(s, {"P|1||4711||Muster^Max^von^und||19500230|f",
                                            "O|1||Sample #^auto run||||20240513||||||||blood^serum^x^y^z",
                                            "R|1|^^^NA|140|mmol/l||N||F||op1|20240513090807", "R|2|^^^K|4||||||op2|"});
    // The streamed reason is evaluated only when the assertion fails, that is, only when end holds
    // a value.
    ASSERT_FALSE(outcome.end.has_value()) << outcome.end->reason;
    const PacketModel& m = state.model;
    EXPECT_EQ(m.device1, "ABL800");
    EXPECT_EQ(m.device2, "S123");
    // The third and fourth device parts are joined with a hyphen, and the empty fifth part is
    // dropped.
    EXPECT_EQ(m.device3, "a-b");
    EXPECT_EQ(m.messageDate, "20240513");
    // Both time forms are cut from the header timestamp, to four and six digits.
    EXPECT_EQ(m.messageTimeHhnn, "1011");
    EXPECT_EQ(m.messageTimeHhnnss, "101112");
    // The determination time is the header timestamp rewritten as day.month.year
    // hours:minutes:seconds.
    EXPECT_EQ(m.determinationTime, "13.05.2024 10:11:12");
    EXPECT_EQ(m.sampleId, "Sample #");
    // The second part of the sample identifier is only its first word; the word after the space is
    // dropped.
    EXPECT_EQ(m.sampleIdPart2, "auto");
    EXPECT_EQ(m.collectionTime, "20240513");
    EXPECT_EQ(m.specimen[0], "blood");
    EXPECT_EQ(m.specimen[2], "x");
    // Specimen components past the fourth stay in the last slot, joined again with their caret.
    EXPECT_EQ(m.specimen[3], "y^z");
    EXPECT_EQ(m.patientId, "4711");
    EXPECT_EQ(m.name, "Muster");
    EXPECT_EQ(m.firstName, "Max");
    // Like the device, the third and fourth name components are joined with a hyphen.
    EXPECT_EQ(m.furtherName, "von-und");
    // An impossible birth date is dropped to empty, but it does not end the packet.
    EXPECT_EQ(m.birthDate, ""); // 30 February
    EXPECT_EQ(m.sexSent, "F");
    EXPECT_EQ(m.sexCode, "2");
    // A lower-case f is stored upper-case as sent, with code 2 and letter W.
    EXPECT_EQ(m.sex, "W");
    // The operator and result time both come from R|1 here, which is also the first R record.
    EXPECT_EQ(m.operatorName, "op1");
    EXPECT_EQ(m.resultTime, "20240513090807");
    // The result date is written day first, while the message date without LDT_aD stays year
    // first.
    EXPECT_EQ(m.resultDate, "13052024");
    EXPECT_EQ(m.resultTimeHhnn, "0908");
    EXPECT_EQ(m.resultTimeHhnnss, "090807");
    EXPECT_EQ(m.terminationCode, "N");
    // Both R records count, including R|2, which has no result time and no status.
    EXPECT_EQ(m.resultCount, 2);
    EXPECT_EQ(m.firstOrderPosition, 3);
    EXPECT_EQ(m.lastRecordPosition, 4);
}

TEST(Interpretation, BirthDateSexAndFallbacks) {
    StageEnv s;
    s.settings.set(Key::LDT_aD, "1");
    auto [state, outcome] =
        interpreted(s, {"P|1||1||Muster^||19500228|", "O|1||1", "R|2|^^^NA|1||||||||", "R|1|^^^K|4|||||||  |"});
    ASSERT_FALSE(outcome.end.has_value());
    const PacketModel& m = state.model;
    EXPECT_EQ(m.name, "Muster");
    // The trailing caret leaves an empty first name rather than failing.
    EXPECT_EQ(m.firstName, "");
    EXPECT_EQ(m.birthDate, "28.02.1950");
    // With no sex sent, the code is 0 and the letter U.
    EXPECT_EQ(m.sexCode, "0");
    EXPECT_EQ(m.sex, "U");
    // No result time: the message date (day first with LDT_aD) stands in.
    EXPECT_EQ(m.messageDate, "13052024");
    EXPECT_EQ(m.resultDate, "13052024");
    EXPECT_EQ(m.resultTimeHhnnss, "101112");
    EXPECT_EQ(m.determinationTime, "13.05.2024 10:11:12");
}

// An active handover replaces the packet's birth date and its U sex, and the code then follows the
// handover letter.
TEST(Interpretation, HandoverSuppliesBirthDateAndSex) {
    StageEnv s;
    s.run.handover.active = true;
    s.run.handover.birthDate = "01.02.1960";
    s.run.handover.sex = "W";
    auto [state, outcome] = interpreted(s, {"P|1||1||Muster||19500228|U", "O|1||1", "R|1|^^^NA|1"});
    ASSERT_FALSE(outcome.end.has_value());
    EXPECT_EQ(state.model.birthDate, "01.02.1960");
    EXPECT_EQ(state.model.sexCode, "2");
    EXPECT_EQ(state.model.sex, "W");
}

// The result time is taken from the record numbered 1 even when it comes second, while the
// operator comes from the first R record in packet order.
TEST(Interpretation, ResultTimeOfSequenceNumberOneWins) {
    StageEnv s;
    auto [state, outcome] =
        interpreted(s, {"P|1", "O|1||1", "R|2|^^^NA|1|||||||a|20240101010101", "R|1|^^^K|4|||||||b|20240202020202"});
    ASSERT_FALSE(outcome.end.has_value());
    EXPECT_EQ(state.model.resultTime, "20240202020202");
    EXPECT_EQ(state.model.operatorName, "a");
}

TEST(Interpretation, InvalidPackets) {
    struct Case {
        const char* name;
        V records;
        std::string header;
        const char* reason;
    };
    // Each case breaks one rule: a header time shorter than 14 characters, a non-numeric sequence
    // number, a test identifier without carets, a four-digit sequence number that moves the
    // carets, status P, a result time shorter than 14 characters, and an empty patient sequence
    // number.
    const Case cases[] = {
        {"header time of 10 characters",
         {"P|1", "O|1||1", "R|1|^^^NA|140"},
         "H|\\^&|||X|||||||P|1|2024051312",
         "Fehler im Datenaufbau (G)"},
        {"sequence number not numeric", {"P|1", "O|1||1", "R|A|^^^NA|140"}, kHeader, "Fehler im Datenaufbau (G)"},
        {"no carets", {"P|1", "O|1||1", "R|1|NA|140"}, kHeader, "Fehler im Datenaufbau (G)"},
        {"carets at position 8", {"P|1", "O|1||1", "R|1234|^^^NA|140"}, kHeader, "Fehler im Datenaufbau (G)"},
        {"status P", {"P|1", "O|1||1", "R|1|^^^NA|140|||||P"}, kHeader, "Fehler im Datenaufbau (G)"},
        {"result time of 12 characters",
         {"P|1", "O|1||1", "R|1|^^^NA|140||||||||202405131011"},
         kHeader,
         "Fehler im Datenaufbau (G)"},
        {"patient without sequence number", {"P|", "O|1||1", "R|1|^^^NA|140"}, kHeader, "Fehler im Datenaufbau (G)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment for each case, so settings and run state from one case cannot reach
        // the next.
        StageEnv s;
        auto [state, outcome] = interpreted(s, c.records, c.header);
        ASSERT_TRUE(outcome.end.has_value());
        EXPECT_EQ(outcome.end->kind, conv::PacketExit::Error);
        EXPECT_EQ(outcome.end->reason, c.reason);
    }
}

TEST(Interpretation, AcceptedStatusLetters) {
    // Only P is rejected among the status values these tests try; lower case, empty and
    // punctuation all pass.
    for (const char* status : {"F", "X", "c", "", "!", "z"}) {
        SCOPED_TRACE(status);
        StageEnv s;
        auto [state, outcome] = interpreted(s, {"P|1", "O|1||1", std::string("R|1|^^^NA|140|||||") + status});
        EXPECT_FALSE(outcome.end.has_value());
    }
}

// Sequence numbers of one to three digits put the test identifier's carets at positions 4 to 6.
TEST(Interpretation, AcceptedSequenceNumbers) {
    for (const char* seq : {"1", "12", "123"}) {
        SCOPED_TRACE(seq);
        StageEnv s;
        auto [state, outcome] = interpreted(s, {"P|1", "O|1||1", std::string("R|") + seq + "|^^^NA|140"});
        EXPECT_FALSE(outcome.end.has_value()) << outcome.end->reason;
        // Each accepted sequence number still yields exactly one result.
        EXPECT_EQ(state.model.resultCount, 1);
    }
}

// The sex the analyser sent (field 9 of the P record, either case) as sex code and letter; the code chooses the
// reference range pair, so a wrong "0" silently gives the first pair.
TEST(Interpretation, SexTable) {
    struct Case {
        const char* sent;
        const char* code;
        const char* letter;
    };
    // Only the single letters M, W and F in either case map to a known sex; empty, unknown and
    // two-letter values all fall back to 0 and U.
    const Case cases[] = {{"M", "1", "M"}, {"m", "1", "M"}, {"W", "2", "W"}, {"w", "2", "W"}, {"F", "2", "W"},
                          {"f", "2", "W"}, {"U", "0", "U"}, {"", "0", "U"},  {"X", "0", "U"}, {"MW", "0", "U"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        StageEnv s;
        auto [state, outcome] =
            interpreted(s, {std::string("P|1||1||Muster||19500228|") + c.sent, "O|1||1", "R|1|^^^NA|1"});
        ASSERT_FALSE(outcome.end.has_value()) << outcome.end->reason;
        EXPECT_EQ(state.model.sexCode, c.code);
        EXPECT_EQ(state.model.sex, c.letter);
    }
}

TEST(Interpretation, SelectionNeedsPatientAndResult) {
    StageEnv s;
    // No P record while the counters are left at zero; interpret is called directly, without the
    // first pass, and reports the missing patient with P.
    CycleState state = s.packet({});
    state.resultList = {kHeader, "O|1||1", "R|1|^^^NA|1", "L|1|N"};
    StageOutcome outcome = interpret(state, s.env);
    ASSERT_TRUE(outcome.end.has_value());
    EXPECT_EQ(outcome.end->reason, "Fehler im Datenaufbau (P)");

    CycleState noResult = s.packet({});
    // The counters are set by hand because the first pass that would fill them is skipped.
    noResult.counters.patients = 1;
    noResult.counters.results = 1;
    // The empty line, the line led by 8 and the Q record are not results, so no R record remains.
    noResult.resultList = {kHeader, "P|1", "", "O|1||1", "8R|1|^^^NA|1", "Q|1|x", "L|1|N"};
    StageOutcome noResultOutcome = interpret(noResult, s.env);
    ASSERT_TRUE(noResultOutcome.end.has_value());
    EXPECT_EQ(noResultOutcome.end->reason, "Fehler im Datenaufbau (R)");
    // Those lines are removed from the result list even though the packet then fails.
    EXPECT_EQ(noResult.resultList, (V{kHeader, "P|1", "O|1||1", "L|1|N"}));
}

TEST(Interpretation, QualityControlSampleWithoutIdentifier) {
    StageEnv s;
    // No P record and an empty sample identifier; the packet is accepted only because it is marked
    // as quality control.
    CycleState state = s.packet({kHeader, "O|1||", "R|1|^^^NA|1", "L|1|N"});
    state.qc.isQc = true;
    state.qc.device = "QCDEV";
    StageOutcome outcome = firstPass(state, s.env);
    ASSERT_FALSE(outcome.end.has_value());
    outcome = interpret(state, s.env);
    ASSERT_FALSE(outcome.end.has_value());
    // A quality-control sample with no identifier gets QC as its sample id, and the control device
    // is copied into the model.
    EXPECT_EQ(state.model.sampleId, "QC");
    EXPECT_EQ(state.model.qc.device, "QCDEV");
}

TEST(Interpretation, OutputFormLines) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Header and order records turn carets into spaces. R records lose carets in the record type,
    // the test identifier and the fields after the unit, but the unit keeps its own carets. P
    // records are trimmed per field and padded or cut to 26 fields. High bytes pass through
    // unchanged.
    const Case cases[] = {
        {"H|\\^&|||ABL^1^2|||||||P|1|20240513101112", "H|\\^&|||ABL 1 2|||||||P|1|20240513101112"},
        {"O|1||Sample #^auto||^^^NA", "O|1||Sample # auto||   NA"},
        {"R|1|^^^NA|140|mmol^l|", "R|1|NA|140|mmol^l|"},
        {"R|1|^^^NA|1^4|mg| x^y", "R|1|NA|14|mg| xy"},
        {"L|1|N", "L|1|N"},
        {"R^|1|^^^A", "R|1|A"},
        {"R^^^", "R"},
        {"R|1|T|1|^u^|^x", "R|1|T|1|^u^|x"},
        {"R|1|^^^\xE4^|5|\xB5^L|^", "R|1|\xE4|5|\xB5^L|"},
        {"R|1|NA|140", "R|1|NA|140"},
        // The unit as the last field, empty, or led by carets; carets in runs around it.
        {"R|1|^^^A|1|m^l", "R|1|A|1|m^l"},
        {"R|1|^^^A|1|", "R|1|A|1|"},
        {"R|1|x|1^^|^^l|^^", "R|1|x|1|^^l|"},
        {"H^", "H "},
        {"O", "O"},
        {"P|1||4711||Muster^Max", "P|1||4711||Muster^Max||||||||||||||||||||"},
        {"P| 1 ||4711" + std::string(22, '|') + "z|beyond", "P|1||4711" + std::string(22, '|') + "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // nullopt keeps the record's own name field.
        EXPECT_EQ(outputFormLine(c.in, std::nullopt), c.out);
    }
    EXPECT_EQ(rec::fieldCount(outputFormLine("P|1", std::nullopt)), 26u);
    // A given name replaces the P record's name field whatever the packet sent.
    EXPECT_EQ(outputFormLine("P|1||4711||Muster^Max^von", std::string("Neu^Anna")),
              "P|1||4711||Neu^Anna||||||||||||||||||||");
}

TEST(Interpretation, OutputFormTakesTheNameFromTheModelWhenTheFormOrHandoverSuppliedIt) {
    StageEnv s;
    auto [state, outcome] = interpreted(s, {"P|1||4711||Muster^Max", "O|1||1", "R|1|^^^NA|1"});
    ASSERT_FALSE(outcome.end.has_value());
    state.model.name = "Meier";
    state.model.firstName = "Eva";

    // Without completeByForm or BDT output, the changed model name is ignored and the packet's
    // name stays.
    CycleState plain = state;
    outputForm(plain, s.env);
    EXPECT_EQ(rec::field(plain.resultList[1], 6), "Muster^Max");

    CycleState form = state;
    form.snap.completeByForm = true;
    outputForm(form, s.env);
    EXPECT_EQ(rec::field(form.resultList[1], 6), "Meier^Eva");
    // outputForm also converts the R record, stripping the test identifier's carets.
    EXPECT_EQ(form.resultList[3], "R|1|NA|1");

    s.run.handover.active = true;
    s.run.handover.patientNumber = "99";
    s.run.handover.name = "Bdt";
    s.run.handover.firstName = "Paul";
    s.run.handover.birthDate = "01.02.1960";
    CycleState handover = state;
    handover.snap.bdt = true;
    outputForm(handover, s.env);
    // With BDT output and an active handover, the handover's patient number and birth date go into
    // the model, and the dotted date loses its dots.
    EXPECT_EQ(handover.model.patientId, "99");
    EXPECT_EQ(handover.model.birthDate, "01021960");
    EXPECT_EQ(rec::field(handover.resultList[1], 6), "Bdt^Paul");
    // Handover without BDT output keeps the packet's own data.
    CycleState noBdt = state;
    outputForm(noBdt, s.env);
    EXPECT_EQ(noBdt.model.patientId, "4711");
    EXPECT_EQ(rec::field(noBdt.resultList[1], 6), "Muster^Max");
}
