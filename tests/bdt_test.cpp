/*
 * Checks the BDT writer line by line: how results, order records and options become 8000, 8100,
 * patient, date, time and item lines, and how finishRecord fills the length line and translates
 * appended lines. Each line holds a three-digit length including CRLF, a four-digit field id and
 * the content; items() reads back only the contents of 8480 lines. The fixture builds a packet
 * from the model and the result records and calls writeBdt with whatever options a test set first.
 * A second fixture starts from a practice record for handover, and the numbering of free IN.*
 * names is tested on its own.
 */
#include "export/bdt.h"

#include "base/codepage.h"
#include "base/text.h"
#include "support/bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace ql::bdt {
namespace {

using namespace ql::literals;
using Lines = std::vector<std::string>;

// A result record in output form: fields 1..22 as given, "|" after each.
std::string rLine(int seq, const std::string& ident, const std::string& value, const std::string& unit,
                  const std::string& range = "", const std::string& flag = "", const std::string& status = "",
                  const std::string& f19 = "", const std::string& f20 = "", const std::string& f21 = "") {
    // Index i holds field i+1, so status sits at index 8 and the comment fields 19 to 21 at 18 to
    // 20.
    std::vector<std::string> f(22);
    f[0] = "R";
    f[1] = std::to_string(seq);
    f[2] = ident;
    f[3] = value;
    f[4] = unit;
    f[5] = range;
    f[6] = flag;
    f[8] = status;
    f[18] = f19;
    f[19] = f20;
    f[20] = f21;
    std::string out;
    for (const auto& x : f)
        out += x + "|";
    return out;
}

// An order record in output form with specimen ident (field 4), addition (field 16) and comments (30, 31).
std::string oLine(const std::string& ident, const std::string& addition, const std::string& c30 = "",
                  const std::string& c31 = "") {
    std::vector<std::string> f(32);
    f[0] = "O";
    f[1] = "1";
    f[3] = ident;
    f[15] = addition;
    f[29] = c30;
    f[30] = c31;
    std::string out;
    for (const auto& x : f)
        out += x + "|";
    return out;
}

struct BdtWriterTest : ::testing::Test {
    eval::PacketModel model;
    Lines results;
    BdtOptions options;
    bool handover = false;
    std::string practiceNumber;
    std::string preText;
    std::string postText;

    BdtWriterTest() {
        model.patientId = "4711";
        model.resultDate = "13052024";
        model.resultTimeHhnn = "1011";
        model.resultTimeHhnnss = "101112";
        model.birthDate = "01.02.1950";
        model.sexCode = "1";
        // Send-only writes the patient id line that a handover leaves out.
        options.sendOnly = true;
        results = {"H|\\^&|||K-1000 1|||||||P|1|20240513101112|",
                   "P|1||4711||Muster^Max|",
                   "O|1|123||",
                   rLine(1, "GLU", "5.3", "mmol/l"),
                   rLine(2, "HB", "14", "g/dl"),
                   "L|1|N"};
    }

    BdtOutcome write(Lines& list) {
        BdtPacket p{model, results, 1, handover, practiceNumber, packetPatientId(results), preText, postText};
        return writeBdt(list, p, options);
    }
    Lines write() {
        Lines list;
        write(list);
        return list;
    }
    // The item lines' contents.
    Lines items() {
        Lines out;
        // The size check keeps substr from throwing on short lines; the field id sits at positions
        // 3 to 6 and the content starts at 7.
        for (const auto& l : write())
            if (l.size() >= 7 && l.substr(3, 4) == "8480")
                out.push_back(l.substr(7));
        return out;
    }
};

TEST_F(BdtWriterTest, SendOnlyUnformattedRecordIsByteExact) {
    Lines list = write();
    // Start 0 counts every line as appended; the sum 80 is the 107 bytes less the 27 of the 8000
    // and 8100 lines.
    FinishedRecord f = finishRecord(list, 0);
    EXPECT_BYTES_EQ("01380006200\r\n"
                    "014810000107\r\n"
                    "01336004711\r\n"
                    "017620013052024\r\n"
                    "0156201101112\r\n"
                    "0358480GLU=5.3 mmol/l; HB=14 g/dl\r\n",
                    f.bytes);
    EXPECT_EQ(f.sum, 80);
    // The 8100 value is the record's byte count.
    EXPECT_EQ(f.bytes.size(), 107u);
}

TEST_F(BdtWriterTest, UnformattedTextFitsOneLineWithBlankAfterSemicolon) {
    EXPECT_EQ(items(), Lines{"GLU=5.3 mmol/l; HB=14 g/dl"});
}

TEST_F(BdtWriterTest, UnformattedTextIsWrappedAtTheLastSemicolonWithinTheLineLength) {
    // GLU=5.3 mmol/l; HB=14 g/dl has 26 characters; the last semicolon within 20 follows GLU=5.3
    // mmol/l, and the cut drops that semicolon and its blank.
    options.zeilenlaenge = 20;
    EXPECT_EQ(items(), (Lines{"GLU=5.3 mmol/l", "HB=14 g/dl"}));
}

TEST_F(BdtWriterTest, TextWithoutSemicolonStaysOneLongLine) {
    // T= plus 100 characters is 102, well over 60, but without a semicolon there is no place to
    // cut.
    std::string longValue(100, 'x');
    results = {"P|1||4711|", rLine(1, "T", longValue, "")};
    options.zeilenlaenge = 60;
    Lines got = items();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "T=" + longValue);
}

TEST_F(BdtWriterTest, UnformattedTextShortensFullHoursAndRunsOfBlanks) {
    // The pre text is joined with a blank and the post text with a semicolon and a blank, as the
    // expectation shows.
    preText = "Messung um 12:00 Uhr";
    postText = "Ende";
    EXPECT_EQ(items(), Lines{"Messung um 12:0 Uhr GLU=5.3 mmol/l; HB=14 g/dl; Ende"});
}

TEST_F(BdtWriterTest, UnformattedWithSampleCommentAndResultComment) {
    // cnr adds the specimen ident and addition from the order record, and kom13 adds its comment
    // fields 30 and 31; the result's fields 19 and 20 form the result comment.
    options.cnr = true;
    options.kom13 = true;
    options.zeilenlaenge = 200;
    results = {"P|1||4711|", oLine("S12", "Blut", "Kom A", "Kom B"),
               rLine(1, "K", "4.1", "mmol/l", "", "", "", "Kalium", "haemolytisch")};
    EXPECT_EQ(items(),
              Lines{"S12 - Blut (Kommentar: Kom A; Kom B):; K=4.1 mmol/l (Kommentar zu Kalium: haemolytisch)"});
}

TEST_F(BdtWriterTest, FormattedLayoutPadsNameValueUnitFlagAndStatus) {
    // Names are padded to ten characters and values right-aligned to six; flag h becomes +, status
    // s becomes unsicherer Wert, and field 20 text follows a value that has no unit.
    options.formatted = true;
    options.treshold = true;
    results = {"P|1||4711|", rLine(1, "HB", "14", "g/dl", "", "h"), rLine(2, "GLU", "007", "mmol/l", "", "", "s"),
               rLine(3, "ERY", "--.--", "", "", "", "", "", "Lipaemie")};
    EXPECT_EQ(items(), (Lines{"HB        =    14 g/dl   +", "GLU       =    07 mmol/l  unsicherer Wert",
                              "ERY       = --.-- Lipaemie"}));
}

TEST_F(BdtWriterTest, FormattedLayoutWritesQcHintPreTextSampleAndPostText) {
    options.formatted = true;
    options.cnr = true;
    preText = "Vor";
    postText = "Nach";
    results = {"P|1||4711|", oLine("S12", "Blut"), rLine(1, "HB", "14", "g/dl")};
    EXPECT_EQ(items(), (Lines{"Vor", "S12 - Blut", "HB        =    14 g/dl", "Nach"}));
}

TEST_F(BdtWriterTest, ValueHandling) {
    struct Case {
        const char* sent;
        const char* written;
    };
    // In these cases 007 loses one zero while 05 keeps its own, a signed -05 or +05 keeps only one
    // digit after the sign, and text after a blank is dropped.
    const Case cases[] = {{"007", "07"},      {"05", "05"},     {"-05", "-5"},  {"0.5", "0.5"},   {"0,5", "0,5"},
                          {"--.--", "--.--"}, {"5.3 %", "5.3"}, {"neg", "neg"}, {"<0.1", "<0.1"}, {"+05", "+5"}};
    options.formatted = true;
    // With abstand2 at zero the value is not padded, so the line is just the name padded to ten, =
    // and the value.
    options.abstand2 = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        results = {"P|1||4711|", rLine(1, "X", c.sent, "")};
        EXPECT_EQ(items(), Lines{"X" + std::string(9, ' ') + "=" + c.written});
    }
}

TEST_F(BdtWriterTest, TestsNotSentAreDroppedWithTheSwitchOrWithoutStatusTexts) {
    // Status X marks test A as not sent.
    results = {"P|1||4711|", rLine(1, "A", "1", "", "", "", "X"), rLine(2, "B", "2", "")};
    Lines list;
    // The unsent test still counts while its text is written.
    EXPECT_EQ(write(list).testCount, 2);
    EXPECT_EQ(items(), Lines{"A=1 Test nicht gesendet; B=2"});
    options.leereSaetzeLoeschen = true;
    EXPECT_EQ(items(), Lines{"B=2"});
    options.leereSaetzeLoeschen = false;
    // Without status texts the unsent test is neither written nor counted, so testCount falls from
    // 2 to 1.
    options.status8480 = false;
    Lines again;
    EXPECT_EQ(write(again).testCount, 1);
    EXPECT_EQ(items(), Lines{"B=2"});
}

TEST_F(BdtWriterTest, FlagsFollowTheLayoutsOrderOfRecomputationAndClearing) {
    options.norm1 = true;
    model.referenceValuesPresent = true;
    // HB 17 lies above 12 to 16 and K 3 below 3.5 to 5.1, so recomputation gives + and -.
    results = {"P|1||4711|", rLine(1, "HB", "17", "g/dl", "12 16", "", ""), rLine(2, "K", "3", "", "3.5 5.1", "A")};
    // Unformatted: cleared first (treshold off), then recomputed: the "+" and "-" stay.
    EXPECT_EQ(items(), Lines{"HB=17 g/dl +; K=3 -"});
    // Formatted: recomputed first, then cleared without treshold.
    options.formatted = true;
    // Zero spacing removes the name and value padding, so only the flags differ between the cases.
    options.abstand1 = 0;
    options.abstand2 = 0;
    EXPECT_EQ(items(), (Lines{"HB=17 g/dl", "K=3"}));
    options.treshold = true;
    // K has no unit, so two blanks come before its flag.
    EXPECT_EQ(items(), (Lines{"HB=17 g/dl +", "K=3  -"}));
}

TEST_F(BdtWriterTest, AbnormalFlagSurvivesClearingAndUnsureValueStopsComparisons) {
    options.norm1 = true;
    model.referenceValuesPresent = true;
    results = {"P|1||4711|", rLine(1, "U", "o", "", "", "A"), rLine(2, "W", "?", "", "1 2"),
               rLine(3, "HB", "17", "", "12 16")};
    // "o" is text-like: no comparison, flag "A" shown as "abnormal"; after "?" nothing is compared any more.
    EXPECT_EQ(items(), Lines{"U=o abnormal; W=?; HB=17"});
}

TEST_F(BdtWriterTest, TextLinesLayoutWritesNumberedLines) {
    model.textLines = true;
    // Only the Z idents become text lines; HB is neither written nor counted, and underscores turn
    // into blanks.
    results = {"P|1||4711|", rLine(1, "Z001", "Erste_Zeile", ""), rLine(2, "Z002", "Zweite", ""),
               rLine(3, "HB", "14", "")};
    Lines list;
    BdtOutcome out = write(list);
    EXPECT_TRUE(out.textLines);
    EXPECT_EQ(out.testCount, 2);
    EXPECT_EQ(items(), (Lines{"  Erste Zeile", "  Zweite"}));
    // bdtMitZ writes the number after Z in front of the text, followed by five blanks.
    options.bdtMitZ = true;
    EXPECT_EQ(items(), (Lines{"001     Erste Zeile", "002     Zweite"}));
}

TEST_F(BdtWriterTest, SendOnlyPatientIdLine) {
    struct Case {
        const char* patientId;
        bool qc;
        const char* levels;
        const char* ident0auf;
        const char* praxis;
        const char* ident;
        const char* line;
    };
    const Case cases[] = {
        {"4711", false, "", "", "", "3000", "01330004711"},
        {" ", false, "", "", "", "3600", "01036001"},
        {"4711", false, "", "8", "PX", "3600", "0193600PX00004711"},
        {"", true, "2", "", "", "3000", "0113000Q2"},
        {"", true, "13", "", "", "3000", "0113000Q3"},
        {"77", true, "", "", "", "3000", "011300077"},
    };
    // Level 2 picks Q2 and level 13 picks Q3 from this list, while a QC packet that carries its
    // own id 77 keeps it.
    options.pidQc = {"Q1", "Q2", "Q3", "Q4"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        model.patientId = c.patientId;
        model.qc.isQc = c.qc;
        model.qc.level = c.levels;
        options.ident0auf = c.ident0auf;
        options.praxis = c.praxis;
        options.ident = c.ident;
        Lines list = write();
        ASSERT_GE(list.size(), 3u);
        // Index 2 is the patient id line after the 8000 and 8100 lines; a blank id becomes 1, and
        // ident0auf 8 pads the id to eight digits behind the praxis prefix.
        EXPECT_EQ(list[2], c.line);
    }
}

TEST_F(BdtWriterTest, HeaderLineOnlyWithNumericFieldId) {
    options.fk9218 = "02.10";
    options.fk8402 = "QNK00";
    // Field 6220 carries the header text; with the non-numeric nil, no header line appears at all.
    options.header = "6220";
    Lines list = write();
    ASSERT_GE(list.size(), 8u);
    // The header options add their own lines, 9218 at index 2 and 8402 at index 4.
    EXPECT_EQ(list[2], "014921802.10");
    EXPECT_EQ(list[4], "0148402QNK00");
    EXPECT_EQ(list[7], "0276220Laboruntersuchung:");
    options.header = "nil";
    for (const auto& l : write())
        EXPECT_EQ(l.find("Laboruntersuchung"), std::string::npos);
}

TEST_F(BdtWriterTest, GdtLaboratoryFields) {
    options.labPerGdt = true;
    options.norm1 = true;
    options.treshold = true;
    options.mikroBeiGdt = true;
    model.referenceValuesPresent = true;
    // Value 17 above range 10 16 gives +, status S gives unsicherer Wert, and fields 19 and 20
    // become 8480 comment lines.
    results = {"P|1||4711|", rLine(1, "VOL", "017", "\xB5L", "10 16", "", "S", "Volumen", "trüb"_cp),
               rLine(2, "CRP", "3", "mg/l", "bis 5")};
    Lines list = write();
    // The GDT part starts at the first 8410 line; if none was written, the slice is empty and the
    // comparison fails.
    auto first = std::find_if(list.begin(), list.end(), [](const std::string& l) { return l.substr(3, 4) == "8410"; });
    Lines gdt(first, list.end());
    // Each test gets 8410 and 8411 with its ident, the value without its leading zero, the unit,
    // the date and the hhnn time; a two-number range gives 8460 with a dash plus 8461 and 8462,
    // while bis 5 gives only the upper limit 8462.
    EXPECT_EQ(gdt, (Lines{"0128410VOL",
                          "0128411VOL",
                          "0118420"
                          "17",
                          "0118421\xE6L",
                          "017843213052024",
                          "0138439"
                          "1011",
                          "0148460"
                          "10-16",
                          "0118461"
                          "10",
                          "0118462"
                          "16",
                          "0108422+",
                          "0248418unsicherer Wert",
                          "0278480Parameter: Volumen",
                          "0138480trüb"_cp,
                          "0128410CRP",
                          "0128411CRP",
                          "0108420"
                          "3",
                          "0138421mg/l",
                          "017843213052024",
                          "0138439"
                          "1011",
                          "0148460bis 5",
                          "0108462"
                          "5"}));
}

TEST_F(BdtWriterTest, FinishTranslatesOnlyAppendedLinesAndCountsTheirBytes) {
    // The @ line marks the length line to fill; lines from index 4 on count as appended.
    Lines list = {"0138000"
                  "6302",
                  "0148100"
                  "00059",
                  "0163101M\xFC"
                  "ller",
                  "@014810000097",
                  "0148480Gr\xFC\xDF"
                  "e"};
    // The sum 14 is the one appended line: 7 prefix characters, 5 content bytes and CRLF; the new
    // length 41 is that sum plus 27 for the 8000 and 8100 lines.
    FinishedRecord f = finishRecord(list, 4);
    EXPECT_TRUE(f.appended);
    EXPECT_EQ(f.sum, 14);
    EXPECT_EQ(list[2], "0163101M\xFCller"); // the practice's own line stays byte for byte
    EXPECT_EQ(list[3], "0148100"
                       "00041");
    // Only the appended line's bytes are translated; its length prefix stays as it was.
    EXPECT_EQ(list[4], "0148480Gr\x81\xE1"
                       "e");
}

TEST_F(BdtWriterTest, FinishWithNothingAfterTheLengthLine) {
    Lines list = {"01380006200", "@014810000097"};
    // Nothing follows index 2, so the length is just the 27 bytes of the two lines.
    FinishedRecord f = finishRecord(list, 2);
    EXPECT_FALSE(f.appended);
    EXPECT_EQ(f.sum, 0);
    EXPECT_EQ(list[1], "014810000027");
}

TEST(BdtNumbering, FirstFreeNumberAndAllTaken) {
    test::TempDir dir;
    std::string stem = (dir / "IN.").string();
    // The star is replaced by the lowest free three-digit number, starting at 001.
    EXPECT_EQ(numberFreeName(stem + "*").path.string(), stem + "001");
    dir.write("IN.001", "x");
    dir.write("IN.002", "x");
    NumberedName n = numberFreeName(stem + "*");
    EXPECT_FALSE(n.allTaken);
    EXPECT_EQ(n.path.string(), stem + "003");
    for (int i = 3; i <= 999; ++i)
        dir.write("IN." + text::padZero(std::to_string(i), 3), "x");
    n = numberFreeName(stem + "*");
    // When all 999 are taken, the last name is returned and flagged instead of a free one.
    EXPECT_TRUE(n.allTaken);
    EXPECT_EQ(n.path.string(), stem + "999");
    // A name without a star is returned as given.
    EXPECT_EQ(numberFreeName(stem + "BDT").path.string(), stem + "BDT");
}

TEST(BdtNumbering, MessageText) {
    EXPECT_EQ(allNumbersTakenMessage("IN.999"),
              "Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer Praxissoftware!\r\nIN.999\r\nwird "
              "überschrieben !"_cp);
}

} // namespace
} // namespace ql::bdt

namespace ql::bdt {
namespace {

// A practice's patient file prepared as return record (BDT): the practice's record, then the new record header.
struct BdtHandoverTest : BdtWriterTest {
    // Indices 0 to 5 are the practice's record with its own 8100 line; 6 and 7 start the new
    // record, and 7 is the @ length line.
    Lines record = {"01380006100", "014810000079",    "01330004711", "0153101Muster",
                    "0123102Max",  "017310301021950", "01380006200", "@014810000097"};
    BdtHandoverTest() {
        handover = true;
        // The practice's patient number matches the analyser's id 4711.
        practiceNumber = "4711";
        options.sendOnly = false;
    }
};

TEST_F(BdtHandoverTest, ResultsAreAppendedWithoutPatientIdLine) {
    Lines list = record;
    write(list);
    // The patient id is not written again, so the first appended line is the 6200 date.
    Lines appended(list.begin() + 8, list.end());
    EXPECT_EQ(appended, (Lines{"017620013052024", "0156201101112", "0358480GLU=5.3 mmol/l; HB=14 g/dl"}));
    EXPECT_EQ(Lines(list.begin(), list.begin() + 8), record);
    FinishedRecord f = finishRecord(list, 8);
    // 94 is 27 for the 8000 and 8100 lines plus the sum 67, which is 17 + 15 + 35 for the appended
    // lines.
    EXPECT_EQ(list[7], "014810000094");
    EXPECT_EQ(f.sum, 67);
}

TEST_F(BdtHandoverTest, PatientIdCheckMarksThePatientLinesWhenTheAnalyserSentAnotherPatient) {
    options.pidKontrolle = true;
    Lines same = record;
    write(same);
    EXPECT_EQ(same[2], "01330004711");
    // The analyser now sends 0815 instead of the practice's 4711.
    results[1] = "P|1||0815||Muster^Max|";
    Lines other = record;
    write(other);
    // The mismatch replaces the patient id line with 01030001.
    EXPECT_EQ(other[2], "01030001");
}

TEST_F(BdtHandoverTest, QcPacketReplacesThePatientAndNotesAHint) {
    options.formatted = true;
    options.ident = "3000";
    model.qc.isQc = true;
    model.qc.level = "1";
    model.qc.device = "K-1000";
    results = {"P|1||4711|", rLine(1, "HB", "14", "g/dl")};
    Lines list = record;
    write(list);
    // The QC packet overwrites the id, name, first name and birth date lines with the device and
    // the level.
    EXPECT_EQ(Lines(list.begin() + 2, list.begin() + 6),
              (Lines{"01030001", "0173101K-1000-1", "0223102Quali-Level-1", "017310311111911"}));
    // Index 10 follows the date and time lines at 8 and 9.
    EXPECT_EQ(list[10], "0848480Dies ist ein Quali-Report und sollte beim Patienten: \"Quali-Level-1\" stehen");
    EXPECT_EQ(list[11], "0318480HB        =    14 g/dl");
    // A patient that already is the QC level keeps its id and gets no hint.
    Lines again = list;
    // Cutting back to the record keeps the QC patient lines written above, so the patient already
    // is the QC level.
    again.resize(8);
    write(again);
    EXPECT_EQ(again[2], "01030001");
    EXPECT_EQ(again[10], "0318480HB        =    14 g/dl");
}

} // namespace
} // namespace ql::bdt
