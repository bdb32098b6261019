/*
 * Checks the patient-assignment stage in two parts: birth-date completion, automatic request
 * numbers and sex-code mapping as free functions, then assignPatient run against a scripted
 * patient form. The Assignment fixture loads one received packet into CycleState, both as raw
 * records and as the parsed PacketModel. Its assign helper captures the PatientFormData the stage
 * proposes, before an optional fill edits it. Tests then inspect what the stage wrote back to the
 * model and the records. They also check what it left in RunningState for later calls: the
 * remembered patient, the fee choice and firstBig.
 */
#include "base/settings.h"
#include "evaluation/filter.h"
#include "evaluation/patient_assignment.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::eval;
using ql::test::TempDir;

// lengthRule is traced as Enter when true and as closing when false. A two-digit year goes to the
// century that keeps the date from lying after today, so 13.05.24 stays 2024 while 14.05.24, one
// day ahead, becomes 1924.
TEST(BirthDate, CompletionRules) {
    const DateTime today{2024, 5, 13, 10, 11, 12};
    struct Case {
        const char* input;
        bool lengthRule;
        bool valid;
        const char* text;
    } cases[] = {
        {"010350", true, true, "01.03.1950"}, // 2050 lies in the future
        {"010310", true, true, "01.03.2010"},
        {"01.03.10", true, true, "01.03.2010"},
        {"01.03.50", false, true, "01.03.1950"},
        {"01031950", true, true, "01.03.1950"},
        {"01.03.1950", true, true, "01.03.1950"},
        {"13.05.24", true, true, "13.05.2024"}, // today is not in the future
        {"14.05.24", true, true, "14.05.1924"},
        {"", true, true, ""},
        {"   ", false, true, ""},
        {"1.3.1950", true, false, "1.3.192050"}, // 8 characters with dots: read as dd.mm.yy
        {"1.3.1950", false, false, "1.3.192050"},
        {"1.03.1950", true, false, "1.03.1950"}, // 9 characters: the length rule on Enter
        {"1.03.1950", false, true, "01.03.1950"},
        {"31.02.1950", true, false, "31.02.1950"},
        {"0103195", true, false, "0103195"},
        {"ab0350", true, false, "ab.03.2050"},
        {"29.02.23", true, false, "29.02.2023"},
        {"290296", true, true, "29.02.1996"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.lengthRule ? " (Enter)" : " (closing)"));
        // Inputs listed twice differ only in lengthRule: 1.03.1950 fails on Enter but is padded to
        // 01.03.1950 on closing.
        BirthDateCheck check = completeBirthDate(c.input, today, c.lengthRule);
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(check.text, c.text);
    }
}

// The expected values fit elapsed time since 1 Jan 1980, counted in 1/65536 of a day and written
// in hexadecimal. For example, 2 Jan 12:00 is 1.5 days, and 1.5 × 65536 = 0x18000. 23:59:59 on day
// one stays just below 0x10000, giving ffff.
TEST(AutoRequestNumber, DaysAndFractionSince1980) {
    EXPECT_EQ(autoRequestNumber(DateTime{2024, 5, 13, 10, 11, 12}), "3f4c6ca8");
    // Right-aligned in 8 characters.
    EXPECT_EQ(autoRequestNumber(DateTime{1980, 1, 2, 12, 0, 0}), "   18000");
    EXPECT_EQ(autoRequestNumber(DateTime{1980, 1, 1, 23, 59, 59}), "    ffff");
}

// Codes 1 and 2 give M and W, and both 0 and empty give U. The reverse accepts lower case and
// takes F as well as W for code 2.
TEST(SexCodes, LetterAndCode) {
    EXPECT_EQ(sexLetterOfCode("1"), "M");
    EXPECT_EQ(sexLetterOfCode("2"), "W");
    EXPECT_EQ(sexLetterOfCode("0"), "U");
    EXPECT_EQ(sexLetterOfCode(""), "U");
    EXPECT_EQ(sexCodeOfLetter("M"), "1");
    EXPECT_EQ(sexCodeOfLetter("w"), "2");
    EXPECT_EQ(sexCodeOfLetter("F"), "2");
    EXPECT_EQ(sexCodeOfLetter("U"), "0");
}

class Assignment : public ::testing::Test {
protected:
    // Every test that rewrites Quenlark.ini keeps de1=1 and adds its own key, so each differs from
    // this baseline by that key alone.
    Assignment() {
        dir.write("Quenlark.ini", "[settings]\nde1=1\n");
        state.snap.completeByForm = true;
        state.resultList = {"H|\\^&|||AU480^1234^x^y|||||||||20240513101112", "P|1||4711||Muster^Max||19800101|M",
                            "O|1||12345", "R|1|^^^NA|140|mmol/l", "L|1|N"};
        PacketModel& m = state.model;
        m.device1 = "AU480";
        m.device2 = "1234";
        m.device3 = "x-y";
        m.determinationTime = "13.05.2024 10:11:12";
        m.patientId = "4711";
        m.name = "Muster";
        m.firstName = "Max";
        m.birthDate = "01.01.1980";
        m.sexCode = "1";
        m.sex = "M";
        m.sampleId = "12345";
        m.sampleIdPart2 = "auto";
        m.collectionTime = "20240513";
        m.specimen = {"serum", "blut", "", ""};
        m.resultTime = "20240513101500";
    }

    // Runs the stage with a form that records the proposal and applies `fill`.
    PatientFormData assign(std::function<void(PatientFormData&)> fill = {}) {
        PatientFormData shown;
        // shown is a copy taken before fill runs, so it holds the proposal, while the edited d is
        // what the stage receives back. Returning true confirms the form.
        ui.onPatientForm = [&](PatientFormData& d) {
            shown = d;
            if (fill)
                fill(d);
            return true;
        };
        outcome = assignPatient(state, env);
        return shown;
    }

    TempDir dir;
    Settings settings{dir / "Quenlark.ini", dir.path()};
    test::ScriptedUi ui;
    test::FakeClock clock;
    RunningState run;
    // Members are initialised in declaration order, and settings and env are built from members
    // declared above them, so this order must stay.
    Env env{settings, ui, clock, run};
    CycleState state;
    StageOutcome outcome;
};

// The form needs completeByForm and no active handover. ui.patientForms counts over all three
// calls, so only the last call shows it.
TEST_F(Assignment, ShownOnlyWhenThePortCompletesByForm) {
    state.snap.completeByForm = false;
    assign();
    EXPECT_EQ(ui.patientForms, 0);
    state.snap.completeByForm = true;
    state.snap.bdt = true;
    run.handover.active = true;
    assign();
    EXPECT_EQ(ui.patientForms, 0);
    run.handover.active = false;
    assign();
    EXPECT_EQ(ui.patientForms, 1);
}

TEST_F(Assignment, ProposalShowsThePacket) {
    dir.write("Quenlark.ini", "[settings]\nde1=1\nBC1=1\nPPatient=1\n");
    run.firstBig = false;
    // Copied before assign because the stage rewrites resultList, as
    // RecordsTakeTheirOutputFormWithTheAssignedName shows. The form must show the records as
    // received.
    const std::vector<std::string> received = state.resultList;
    PatientFormData shown = assign();
    EXPECT_EQ(shown.description, "                Analyser: AU480   ID: 1234 x-y\n"
                                 "   ermittelter Zeitpunkt: 13.05.2024 10:11:12\n"
                                 "laborbezogene Patient-ID: 4711\n"
                                 "            Patient Name: Muster\n"
                                 "         Patient Vorname: Max\n"
                                 "          Patient Geburt: 01.01.1980\n"
                                 "             Paket-Daten: 12345   auto   20240513\n"
                                 "           Art der Daten: serum   blut");
    EXPECT_EQ(shown.results, received);
    EXPECT_EQ(shown.patientId, "4711");
    EXPECT_EQ(shown.name, "Muster");
    EXPECT_EQ(shown.firstName, "Max");
    EXPECT_EQ(shown.birthDate, "01.01.1980");
    EXPECT_EQ(shown.sex, "M");
    EXPECT_EQ(shown.feeCode, "LZP");
    EXPECT_TRUE(shown.barcodeEntry);
    EXPECT_FALSE(shown.firstBig);
    EXPECT_FALSE(shown.proposeAgain);
    EXPECT_FALSE(shown.orvel);
    // Taken as proposed: the birth date loses its dots.
    EXPECT_EQ(state.model.birthDate, "01011980");
    EXPECT_EQ(state.model.sexCode, "1");
    EXPECT_FALSE(outcome.paused());
}

// Edits flow back into the model: the trailing blank of the name is cut, 010350 completes to
// 01031950, and W becomes code 2. proposeAgain fills run.patientMemory, and LZB becomes an
// occupational fee choice.
TEST_F(Assignment, InputIsWrittenBackAndRemembered) {
    assign([](PatientFormData& d) {
        d.patientId = "0815";
        d.name = "Beispiel ";
        d.firstName = "Erika";
        d.birthDate = "010350";
        d.sex = "W";
        d.feeCode = "LZB";
        d.proposeAgain = true;
        d.firstBig = false;
    });
    const PacketModel& m = state.model;
    EXPECT_EQ(m.patientId, "0815");
    EXPECT_EQ(m.name, "Beispiel");
    EXPECT_EQ(m.firstName, "Erika");
    EXPECT_EQ(m.birthDate, "01031950");
    EXPECT_EQ(m.sexCode, "2");
    EXPECT_EQ(m.sex, "W");
    EXPECT_TRUE(run.patientMemory.nochmal);
    EXPECT_EQ(run.patientMemory.patientId, "0815");
    EXPECT_EQ(run.patientMemory.birthDate, "01031950");
    EXPECT_EQ(run.patientMemory.sexCode, "2");
    EXPECT_FALSE(run.firstBig);
    ASSERT_TRUE(run.feeChoice);
    EXPECT_FALSE(run.feeChoice->statutory);
    EXPECT_FALSE(run.feeChoice->privatePatient);
    EXPECT_TRUE(run.feeChoice->occupational);
    // The choice is the filter's billing type from now on, and the next form proposes it.
    EXPECT_EQ(feeCodeFor("LZK1 LZB2", currentFeeChoice(settings, run)), "2");
    // The second form proposes LZB, the code chosen on the first form, instead of the LZP the
    // first proposal showed.
    EXPECT_EQ(assign().feeCode, "LZB");
}

// A name of one blank counts as no name, and with sex code 0 the remembered sex W is proposed too.
TEST_F(Assignment, NochmalProposesThePreviousPatientOnlyForPacketsWithoutName) {
    assign([](PatientFormData& d) {
        d.patientId = "0815";
        d.name = "Beispiel";
        d.firstName = "Erika";
        d.birthDate = "01.03.1950";
        d.sex = "W";
        d.proposeAgain = true;
    });
    // A packet without name gets the remembered patient.
    state.model.patientId = "";
    state.model.name = " ";
    state.model.firstName = "";
    state.model.birthDate = "";
    state.model.sexCode = "0";
    PatientFormData shown = assign();
    EXPECT_EQ(shown.patientId, "0815");
    EXPECT_EQ(shown.name, "Beispiel");
    EXPECT_EQ(shown.firstName, "Erika");
    EXPECT_EQ(shown.birthDate, "01031950");
    EXPECT_EQ(shown.sex, "W");
    EXPECT_TRUE(shown.proposeAgain);
    // The description shows the packet as received.
    EXPECT_NE(shown.description.find("laborbezogene Patient-ID: \n"), std::string::npos);
    EXPECT_EQ(state.model.birthDate, "01031950");
    // A packet that brings a name keeps its own data.
    state.model.patientId = "4711";
    state.model.name = "Muster";
    state.model.sexCode = "1";
    shown = assign();
    EXPECT_EQ(shown.patientId, "4711");
    EXPECT_EQ(shown.name, "Muster");
    EXPECT_EQ(shown.sex, "M");
}

// With autonr, the blank ID gets an 8-character request number from the fake clock's local time,
// and that number wins over the remembered 0815.
TEST_F(Assignment, AutonrGivesARequestNumberAndKeepsItOverTheRemembered) {
    dir.write("Quenlark.ini", "[settings]\nde1=1\nautonr=1\n");
    run.patientMemory = PatientMemory{true, "0815", "", "", "", "x"};
    state.model.patientId = " ";
    state.model.name = "";
    state.model.sexCode = "2";
    PatientFormData shown = assign();
    std::string expected = autoRequestNumber(toLocal(clock.now()));
    EXPECT_EQ(shown.patientId, expected);
    EXPECT_EQ(expected.size(), 8u);
    EXPECT_NE(shown.description.find("laborbezogene Patient-ID: " + expected), std::string::npos);
    // A non-numeric remembered sex is ignored.
    EXPECT_EQ(shown.sex, "W");
    EXPECT_EQ(state.model.patientId, expected);
}

// Orvel switches the description to English labels, with date and time taken from resultTime and a
// last line of 26 blanks. The form's birth date is not written back.
TEST_F(Assignment, OrvelDescriptionAndBirthDateNotTakenFromTheForm) {
    dir.write("Quenlark.ini", "[settings]\nde1=1\nOrvel=1\n");
    PatientFormData shown = assign([](PatientFormData& d) { d.birthDate = "02.02.1990"; });
    EXPECT_EQ(shown.description, "              Instrument: AU480 1234 x-y\n"
                                 "                    Date: 2024/05/13\n"
                                 "                    Time: 10:15:00\n" +
                                     std::string(26, ' '));
    EXPECT_TRUE(shown.orvel);
    EXPECT_EQ(state.model.birthDate, "01.01.1980");
}

// A refused form changes nothing: the callback's edit to name is dropped and no fee choice is
// recorded.
TEST_F(Assignment, CancelledFormPausesAndKeepsThePacket) {
    ui.onPatientForm = [](PatientFormData& d) {
        d.name = "changed";
        return false;
    };
    outcome = assignPatient(state, env);
    EXPECT_TRUE(outcome.paused());
    EXPECT_FALSE(outcome.end);
    EXPECT_EQ(state.model.name, "Muster");
    EXPECT_FALSE(run.feeChoice);
}

TEST_F(Assignment, RecordsTakeTheirOutputFormWithTheAssignedName) {
    assign([](PatientFormData& d) {
        d.name = "Beispiel";
        d.firstName = "Erika";
    });
    ASSERT_EQ(state.resultList.size(), 5u);
    // 26 fields, the last without "|".
    EXPECT_EQ(state.resultList[1], "P|1||4711||Beispiel^Erika||19800101|M" + std::string(17, '|'));
    EXPECT_EQ(state.resultList[3], "R|1|NA|140|mmol/l");
}
