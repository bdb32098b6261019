/*
 * Checks expandPlaceholders, which replaces brace-named placeholders in a text with values from a
 * PacketModel and a given time. In handover mode it also uses a practice number and a sent patient
 * ID. The fixture fills one model and a fixed time, and each test changes a field and compares the
 * expanded text. Names match in any case, most are replaced at their first occurrence only, and
 * the result is trimmed.
 */
#include "export/placeholders.h"

#include <gtest/gtest.h>

#include <string>

namespace ql::bdt {
namespace {

struct PlaceholdersTest : ::testing::Test {
    eval::PacketModel model;
    DateTime now{2024, 5, 13, 10, 11, 12};

    PlaceholdersTest() {
        model.resultDate = "01022024";
        model.resultTimeHhnn = "0930";
        model.device1 = "K-1000";
        model.device2 = "SN4711";
        model.device3 = "V1-2";
        model.operatorName = "Anna";
        model.sampleId = "123";
        model.sampleIdPart2 = "ABC";
        model.specimen = {"Blut", "", "EDTA", "x"};
        model.orderComments = {"k1", "k2", "k3"};
        model.patientId = "4711";
        model.name = "Muster";
        model.firstName = "Max";
        model.birthDate = "01.02.1950";
        model.sexCode = "1";
    }

    std::string expand(std::string_view text, bool handover = false) {
        // The last two arguments feed {PNUMMER} and {PATID} when handover is true; otherwise both
        // come from model.patientId.
        return expandPlaceholders(text, PlaceholderValues{model, now, handover, "815", "0815-A"});
    }
};

TEST_F(PlaceholdersTest, EachPlaceholderGetsItsValue) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // {Messung} joins the non-empty specimen entries with single blanks, so the empty second entry
    // leaves no gap. {Charge} and {QLevel} give nothing for a packet that is not QC.
    const Case cases[] = {
        {"{Datum}", "13.05.2024"},
        {"{Zeit}", "10:11"},
        {"Befund vom {bdatum}", "Befund vom 01.02.2024"},
        {"{BZeit}", "09:30"},
        {"{Geraet1} {GERAET2} {geraet3}", "K-1000 SN4711 V1-2"},
        {"{Benutzer}", "Anna"},
        {"{CNR}", "123"},
        {"{Messung}", "Blut EDTA x"},
        {"{Kom1}/{Kom2}/{Kom3}", "k1/k2/k3"},
        {"{PName}, {PVName}", "Muster, Max"},
        {"{PGebDat}", "01.02.1950"},
        {"{PGeschl}", "M"},
        {"{PNummer} {PATID}", "4711 4711"},
        {"{Charge}{QLevel}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand(c.text), c.expected);
    }
}

TEST_F(PlaceholdersTest, OnlyTheFirstOccurrenceIsReplaced) {
    EXPECT_EQ(expand("{DATUM} und {DATUM}"), "13.05.2024 und {DATUM}");
}

TEST_F(PlaceholdersTest, EnterIsReplacedUpToThreeTimes) {
    EXPECT_EQ(expand("a{ENTER}b{Enter}c{enter}d{ENTER}e"), "a\rb\rc\rd{ENTER}e");
}

TEST_F(PlaceholdersTest, TextWithoutPlaceholdersComesBackTrimmed) {
    EXPECT_EQ(expand("   Laborbefund  "), "Laborbefund");
    EXPECT_EQ(expand("   "), "");
}

// An empty code removes the placeholder, while 0 and 2 give U and W.
TEST_F(PlaceholdersTest, EmptySexCodeIsRemovedWithoutReplacement) {
    model.sexCode = "";
    EXPECT_EQ(expand("Geschlecht: {PGESCHL}."), "Geschlecht: .");
    model.sexCode = "0";
    EXPECT_EQ(expand("{PGESCHL}"), "U");
    model.sexCode = "2";
    EXPECT_EQ(expand("{PGESCHL}"), "W");
}

TEST_F(PlaceholdersTest, QualityControlPacketShowsLotAndLevel) {
    model.qc.isQc = true;
    model.qc.lot = "L42";
    model.qc.level = "2";
    EXPECT_EQ(expand("Kontrolle {CHARGE} {QLEVEL}"), "Kontrolle - QC-Charge: L42 - QC-Level: 2");
}

// {CNR} falls back to sampleIdPart2 when sampleId is not a non-negative number: QC and -5 give
// ABC, while 0 is kept.
TEST_F(PlaceholdersTest, ControlNumberThatIsNoNumberGivesTheSampleIdent) {
    model.sampleId = "QC";
    EXPECT_EQ(expand("{CNR}"), "ABC");
    model.sampleId = "-5";
    EXPECT_EQ(expand("{CNR}"), "ABC");
    model.sampleId = "0";
    EXPECT_EQ(expand("{CNR}"), "0");
}

TEST_F(PlaceholdersTest, HandoverModeUsesThePracticeNumberAndTheSentPatientId) {
    EXPECT_EQ(expand("{PNUMMER} / {PATID}", true), "815 / 0815-A");
}

TEST_F(PlaceholdersTest, BirthDateWithoutDotsIsWrittenWithDots) {
    model.birthDate = "24121980";
    EXPECT_EQ(expand("{PGEBDAT}"), "24.12.1980");
}

} // namespace
} // namespace ql::bdt
