/*
 * Tests the handover from practice software: dates and patient data are read from BDT/GDT lines,
 * the return file and its probe file are chosen when the handover starts, and the return record is
 * prepared and finally written. readHandoverInput fills a HandoverState, and finishHandoverInput
 * then turns that state into handover mode, a patient banner and, with CELL-DYN settings, a
 * cd3200.sen line. prepareReturnLines gives the lines to keep plus the index where results start,
 * and closeReturnRecord writes them only when result lines follow that index. Messages are caught
 * by a scripted UI, and time comes from a fixed date or a fake clock.
 */
#include "program/handover.h"

#include "base/codepage.h"
#include "base/text.h"
#include "support/bytes.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql::app {
namespace {

using namespace ql::literals;
using Lines = std::vector<std::string>;

// A fixed today, 13.05.2024 10:11:12, makes the century rule of readBdtDate give the same answer
// on every run.
const DateTime kToday{2024, 5, 13, 10, 11, 12};

// A six-digit date gets the year 20yy unless that day would lie after today, in which case it gets
// 19yy. For example, 140524 read as 14.05.2024 is one day after kToday, so it becomes 1924, while
// 130524 stays 2024. Eight digits keep their year and surrounding blanks are ignored. An
// impossible day, a wrong digit count, empty content or non-digit content all give an empty
// string.
TEST(BdtDate, CenturyRuleAndFourDigitYears) {
    struct Case {
        const char* content;
        const char* date;
    };
    const Case cases[] = {
        {"010250", "01.02.1950"},   // 2050 would lie in the future
        {"01022010", "01.02.2010"}, //
        {"130524", "13.05.2024"},   // today is not after today
        {"140524", "14.05.1924"},   // tomorrow is
        {" 24121980 ", "24.12.1980"},
        {"31022000", ""}, // no such day
        {"0102195", ""},
        {"", ""},
        {"ab.cd.ef", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(readBdtDate(c.content, kToday), c.date);
    }
}

// Each line is a three-digit length, a four-digit field id and the content, and adjacent literals
// join into one line. The patient number is the part of 4711-2 before the hyphen, 3110 code 1
// gives M, and the second 3000 and 3101 lines do not replace the first ones.
TEST(PracticePatient, ReadsEveryFieldFromItsFirstLine) {
    Lines file = {"01380006301",
                  "0220201123456789",
                  "0200203Dr. Hausarzt",
                  "0143000"
                  "4711-2",
                  "0133000"
                  "9999",
                  "0153101Muster",
                  "0123102Max",
                  "017310301021950",
                  "0233107Lange Strasse 5a",
                  "0203106"
                  "12345 Musterstadt",
                  "0103110"
                  "1",
                  "0133101Zweiter"};
    auto p = readPracticePatient(file, kToday);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->number, 4711);
    EXPECT_EQ(p->doctorNumber, "123456789");
    EXPECT_EQ(p->doctorName, "Dr. Hausarzt");
    EXPECT_EQ(p->name, "Muster");
    EXPECT_EQ(p->firstName, "Max");
    EXPECT_EQ(p->birthDate, "01.02.1950");
    EXPECT_EQ(p->street, "Lange Strasse");
    EXPECT_EQ(p->houseNumber, "5a");
    EXPECT_EQ(p->postcode, "12345");
    EXPECT_EQ(p->city, "Musterstadt");
    EXPECT_EQ(p->sex, "M");
}

// Street and place words are trimmed and single-spaced. The last street word is the house number
// and the first place word is the postcode. The length prefix 000 shows these fields are taken
// whatever length the line states, and a one-word place gives just a postcode.
TEST(PracticePatient, AddressWordsSplitIntoStreetHouseNumberPostcodeAndCity) {
    struct Case {
        const char* street; // FK 3107 content
        const char* place;  // FK 3106 content
        const char *outStreet, *outHouseNumber, *outPostcode, *outCity;
    };
    const Case cases[] = {
        {"Lange Strasse 12a", "60311 Frankfurt am Main", "Lange Strasse", "12a", "60311", "Frankfurt am Main"},
        {" Am  Alten   Markt 3 ", " 12345   Bad  Homburg ", "Am Alten Markt", "3", "12345", "Bad Homburg"},
        {"Ring 7", "12345 Musterstadt", "Ring", "7", "12345", "Musterstadt"},
        {"", "12345", "", "", "12345", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.street);
        // The file holds only the 8000 header line and the two address lines.
        auto p = readPracticePatient(
            {"01380006301", "0003107" + std::string(c.street), "0003106" + std::string(c.place)}, kToday);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->street, c.outStreet);
        EXPECT_EQ(p->houseNumber, c.outHouseNumber);
        EXPECT_EQ(p->postcode, c.outPostcode);
        EXPECT_EQ(p->city, c.outCity);
    }
}

// Without an 8000 first line, or with no lines at all, there is no patient. In the file below,
// short and empty lines do not stop the read, the name from the overlong 3101 line is cut to 80
// characters, an unknown sex code becomes U and a missing birth date stays empty.
TEST(PracticePatient, BadInputFallsBackSilently) {
    // Not a BDT/GDT file at all.
    EXPECT_FALSE(readPracticePatient({"Hallo Welt", "0133000"
                                                    "4711"},
                                     kToday));
    EXPECT_FALSE(readPracticePatient({}, kToday));
    // Short and overlong lines, a patient number that is no number, an unknown sex code.
    Lines file = {"01380006301",
                  "01",
                  "",
                  "0143000abc-1",
                  "0133000"
                  "4711",
                  "999310"
                  "1" +
                      std::string(500, 'x'),
                  "0103110"
                  "7"};
    // abc-1 has no number before its hyphen, which gives -1, and 4711 on the later 3000 line is
    // not used.
    auto p = readPracticePatient(file, kToday);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->number, -1); // only the first number line counts
    EXPECT_EQ(p->name, std::string(80, 'x'));
    EXPECT_EQ(p->sex, "U");
    EXPECT_EQ(p->birthDate, "");
}

// The probe file Test.qnk goes into the directory of the return file and keeps that path's
// separator, slash or backslash. A bare name has no directory part, so Test.qnk is appended
// straight to it.
TEST(Handover, ProbePath) {
    EXPECT_EQ(probePathFor("/pvs/in/IN.003"), "/pvs/in/Test.qnk");
    EXPECT_EQ(probePathFor("C:\\PVS\\IN.003"), "C:\\PVS\\Test.qnk");
    EXPECT_EQ(probePathFor("IN.003"), "IN.003Test.qnk");
}

// Each test gets its own temporary directory, scripted UI, fake clock and empty HandoverState.
// start passes the input file and the return path to readHandoverInput and reports whether the
// handover may go on.
struct HandoverStartTest : ::testing::Test {
    test::TempDir dir;
    test::ScriptedUi ui;
    test::FakeClock clock;
    HandoverState h;

    void writePatientFile(const std::string& name = "patient.gdt") {
        dir.write(name, "01380006302\r\n014810000071\r\n0143000"
                        "4711-2\r\n0153101Muster\r\n0123102Max\r\n"
                        "017310301021950\r\n0103110"
                        "1\r\n");
    }
    bool start(const std::string& input, const std::string& ret) {
        return readHandoverInput({input, ret}, h, ui, clock);
    }
};

// With IN.001 and IN.002 present, the * in IN.* becomes the first free three-digit number, 003.
// The probe file is written beside it, and 4711-2 in the patient file gives patient number 4711.
TEST_F(HandoverStartTest, ReturnFileIsNumberedAndProbeFileWritten) {
    writePatientFile();
    dir.write("pvs/IN.001", "x");
    dir.write("pvs/IN.002", "x");
    ASSERT_TRUE(start((dir / "patient.gdt").string(), (dir / "pvs/IN.*").string()));
    EXPECT_EQ(h.returnFile, dir / "pvs/IN.003");
    EXPECT_EQ(dir.read("pvs/Test.qnk"), "Test Anlage Verzeichnis.\r\n");
    EXPECT_TRUE(h.inputRead);
    EXPECT_EQ(h.patientNumber, "4711");
    EXPECT_TRUE(ui.messages.empty());
}

// When IN.001 to IN.999 all exist, the start fails with one message naming IN.999. No probe file
// is written and the existing IN.999 keeps its content.
TEST_F(HandoverStartTest, AllNumbersTakenEndsWithoutProbeFile) {
    writePatientFile();
    for (int i = 1; i <= 999; ++i)
        dir.write("pvs/IN." + text::padZero(std::to_string(i), 3), "x");
    EXPECT_FALSE(start((dir / "patient.gdt").string(), (dir / "pvs/IN.*").string()));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer "
                                   "Praxissoftware!\r\nIN.999\r\nwird überschrieben !"_cp);
    EXPECT_EQ(ui.messages[0].leftCaption, "OK");
    EXPECT_FALSE(dir.exists("pvs/Test.qnk"));
    EXPECT_EQ(dir.read("pvs/IN.999"), "x");
}

// The message names the probe file path in the missing directory, so writing Test.qnk is the step
// that fails here, and its button reads Abbruch instead of OK.
TEST_F(HandoverStartTest, UnwritableReturnDirectoryEndsWithItsMessage) {
    writePatientFile();
    std::string ret = (dir / "missing/sub/IN.BDT").string();
    EXPECT_FALSE(start((dir / "patient.gdt").string(), ret));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Fehler !\r\nKann BDT-Rückgabedatei\r\n"_cp +
                                       (dir / "missing/sub/Test.qnk").string() + "\r\nnicht anlegen !");
    EXPECT_EQ(ui.messages[0].leftCaption, "Abbruch");
}

// A missing input file does not fail the start but leaves inputFile empty, and the return path x/
// stays as given. With an existing input file, a return path that is a directory with a trailing
// slash gets the name BDTIN.BDT.
TEST_F(HandoverStartTest, MissingInputFileIsNotTakenAndEmptyReturnGetsDefaultName) {
    EXPECT_TRUE(start((dir / "nope.bdt").string(), (dir / "x/").string()));
    EXPECT_TRUE(h.inputFile.empty());
    EXPECT_EQ(h.returnFile, dir / "x/");
    writePatientFile();
    EXPECT_TRUE(start((dir / "patient.gdt").string(), dir.path().string() + "/"));
    EXPECT_EQ(h.returnFile, dir / "BDTIN.BDT");
}

// finishHandoverInput turns handover mode on and builds the banner from number, name, first name
// and birth date. With these default settings no cd3200.sen is written.
TEST_F(HandoverStartTest, HandoverModeAndBanner) {
    writePatientFile();
    ASSERT_TRUE(start((dir / "patient.gdt").string(), (dir / "IN.BDT").string()));
    Settings settings(dir / "Quenlark.ini", dir.path());
    finishHandoverInput(h, settings, dir.path(), clock);
    EXPECT_TRUE(h.active);
    EXPECT_EQ(h.patientBanner, "BDT Patient: 4711 / Muster, Max / 01.02.1950");
    EXPECT_FALSE(dir.exists("cd3200.sen"));
}

// The start still succeeds, but a file whose first line is not an 8000 line is not taken as read,
// so finishing leaves handover mode off and the banner empty.
TEST_F(HandoverStartTest, FileWithoutLeading8000LineGivesNoHandoverMode) {
    dir.write("patient.bdt", "0143000"
                             "4711\r\n0153101Muster\r\n");
    ASSERT_TRUE(start((dir / "patient.bdt").string(), (dir / "IN.BDT").string()));
    Settings settings(dir / "Quenlark.ini", dir.path());
    finishHandoverInput(h, settings, dir.path(), clock);
    EXPECT_FALSE(h.inputRead);
    EXPECT_FALSE(h.active);
    EXPECT_EQ(h.patientBanner, "");
}

// With PDatenSenden=1 and CELL-DYN3200 on com1, cd3200Line quotes the following in fixed-width
// fields: number, name, number again, sex, the birth and current dates as month/day/year, and the
// time. The doctor, lset and pset follow, and a checksum ends the line. Here sex code 2 gives W.
TEST_F(HandoverStartTest, CellDynPatientLine) {
    dir.write("patient.bdt", "01380006301\r\n0143000"
                             "4711-2\r\n0153101Muster\r\n0123102Max\r\n017310301021950\r\n"
                             "0103110"
                             "2\r\n0150203Dr. Weiss\r\n");
    ASSERT_TRUE(start((dir / "patient.bdt").string(), (dir / "IN.BDT").string()));
    dir.write("Quenlark.ini", "[bdt]\r\nPDatenSenden=1\r\n[geraet]\r\ncom1=CELL-DYN3200\r\n[settings]\r\nlset=3\r\n"
                              "pset=4\r\n");
    Settings settings(dir / "Quenlark.ini", dir.path());
    DateTime now{2024, 5, 13, 9, 5, 0};
    std::string line = cd3200Line(h, settings, now);
    std::string body = "\"4711        \",\"Muster, Max                 \",\"4711            \",\"W\",\"02/01/1950\","
                       "\"05/13/2024\",\"09:05\",\"Dr. Weiss             \",3,4,";
    // The checksum is the sum of all body bytes modulo 256, written as two uppercase hex digits.
    unsigned sum = 0;
    for (unsigned char c : body)
        sum += c;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum % 256);
    EXPECT_EQ(line, body + hex);
    // Finishing with these settings writes the line once to cd3200.sen and adds the doctor to the
    // banner.
    finishHandoverInput(h, settings, dir.path(), clock);
    EXPECT_EQ(text::splitLines(dir.read("cd3200.sen")).size(), 1u);
    EXPECT_EQ(h.patientBanner, "BDT Patient: 4711 / Muster, Max / 01.02.1950 // Dr. Weiss ");
}

// switchOffSendOnly leaves sendOnly alone outside handover mode. In handover mode it clears
// sendOnly and shows one message with an OK button.
TEST(HandoverSendOnly, SwitchedOffInHandoverModeWithItsMessage) {
    test::ScriptedUi ui;
    RunningState run;
    run.sendOnly = true;
    switchOffSendOnly(run, ui);
    EXPECT_TRUE(run.sendOnly); // not in handover mode
    run.handover.active = true;
    switchOffSendOnly(run, ui);
    EXPECT_FALSE(run.sendOnly);
    ASSERT_EQ(ui.texts(), Lines{"Die Funktion:\r\n\"BDT nur Senden\"\r\nwird deaktiviert !"});
    EXPECT_EQ(ui.messages[0].leftCaption, "OK");
}

TEST(ReturnRecord, GdtRequestBecomesTheAnswerRecord) {
    Lines file = {"01380006302",
                  "014810000071",
                  "01380006302",
                  "014810000050",
                  "0143000"
                  "4711",
                  "",
                  "01234",
                  "01\xE4\xFC",
                  "0153101"};
    std::size_t from = 0;
    Lines out = prepareReturnLines(file, true, "6310", from);
    // A repaired line keeps its own bytes behind the new length, field and text, whatever they are.
    EXPECT_EQ(out, (Lines{"01380006310", "014810000071", "01380006310", "@014810000050",
                          "0143000"
                          "4711",
                          "0192222Zeile leer", "0302222falsche L\x84nge - 01234",
                          "0292222falsche L\x84nge - 01\xE4\xFC", "0302222Inhalt leer - 0153101"}));
    // In GDT mode, results go after every kept line.
    EXPECT_EQ(from, out.size());
}

// In BDT mode, the last record of the own type 6200 keeps only its 8000 line: its 8480 line is
// dropped and a new 8100 line marked with @ follows. The earlier 6100 record stays untouched.
TEST(ReturnRecord, BdtFileGetsANewRecordAfterTheLastOwnRecordIsCut) {
    Lines file = {"01380006100",
                  "014810000040",
                  "0143000"
                  "4711",
                  "01380006200",
                  "014810000030",
                  "0138480alt"};
    std::size_t from = 0;
    Lines out = prepareReturnLines(file, false, "6200", from);
    EXPECT_EQ(out, (Lines{"01380006100", "014810000040",
                          "0143000"
                          "4711",
                          "01380006200", "@014810000097"}));
    // Results are appended from index 5, right after the @ line.
    EXPECT_EQ(from, 5u);
}

// The fixture holds a prepared 6200 record in active handover mode with its probe file already on
// disk. returnAppendFrom 2 marks where result lines begin.
struct ReturnCloseTest : ::testing::Test {
    test::TempDir dir;
    HandoverState h;
    ReturnCloseTest() {
        h.active = true;
        h.returnFile = dir / "IN.001";
        h.probeFile = dir / "Test.qnk";
        dir.write("Test.qnk", "Test Anlage Verzeichnis.\r\n");
        h.returnRecord = {"01380006200", "@014810000097"};
        h.returnAppendFrom = 2;
    }
};

// With no line at or after returnAppendFrom there is nothing to return: no return file is created
// and the probe file is removed.
TEST_F(ReturnCloseTest, NoResultNoReturnFile) {
    closeReturnRecord(h);
    EXPECT_FALSE(dir.exists("IN.001"));
    EXPECT_FALSE(dir.exists("Test.qnk"));
}

// A return file already marked as written is left as it is, even with a new result line, while the
// probe file is still removed.
TEST_F(ReturnCloseTest, ALreadyWrittenReturnFileIsNotWrittenAgain) {
    dir.write("IN.001", "practice imported this");
    h.returnRecord.push_back("0138480neu");
    h.returnWritten = true;
    closeReturnRecord(h);
    EXPECT_EQ(dir.read("IN.001"), "practice imported this");
    EXPECT_FALSE(dir.exists("Test.qnk"));
}

// The @ line becomes the record length, the sum of all line lengths with their two line-end bytes:
// 13 + 14 + 14 = 41. Lines are written with CR LF, and the umlaut bytes \xFC\xDF are converted to
// \x81\xE1.
TEST_F(ReturnCloseTest, AppendedLinesNotYetWrittenAreWritten) {
    h.returnRecord.push_back("0148480Gr\xFC\xDF"
                             "e");
    closeReturnRecord(h);
    EXPECT_BYTES_EQ("01380006200\r\n014810000041\r\n0148480Gr\x81\xE1"
                    "e\r\n",
                    dir.read("IN.001"));
}

} // namespace
} // namespace ql::app
