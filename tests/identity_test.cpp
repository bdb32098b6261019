/*
 * Tests the identity checks that run on patient records: the barcode-against-sex check, the count
 * of calendar days between two dates, the duplicate-barcode check against the register Barcode.lst
 * with its protocol BCProt.lst, the writing of used barcodes, and the first pass that runs these
 * checks. StageEnv supplies a temporary directory, a test clock, settings, a scripted UI and
 * packet state. Tests build register lines from that clock, call one check, and then read back the
 * files and the messages the UI received. The duplicate check only reads and prunes the register;
 * recordUsedBarcodes adds lines to it.
 */
#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "evaluation/first_pass.h"
#include "evaluation/identity.h"
#include "support/stage_env.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::eval;
using namespace ql::literals;
using ql::test::StageEnv;
using V = std::vector<std::string>;

namespace {

// The clock's present moment in the register's date format, used to predict the stamps the code
// writes into both files.
std::string now(const StageEnv& s) {
    return formatDateTime(toLocal(s.clock.now()));
}

// A register line of `daysAgo` days before the test clock's date.
std::string entry(const StageEnv& s, int daysAgo, const std::string& cls, const std::string& barcode) {
    // Whole days of 24 hours are taken off the clock's instant before it is converted to local
    // time; the line is the date, the class and the barcode, separated by single spaces.
    auto then = toLocal(s.clock.now() - std::chrono::hours(24 * daysAgo));
    return formatDateTime(then) + " " + cls + " " + barcode;
}

} // namespace

// Each case gives a patient line, the expected rejection reason, the exact message text (nullptr:
// not compared) and, for accepted lines, the line after the check.
TEST(Identity, BarcodeSexCheck) {
    struct Case {
        const char* line;
        const char* reason; // nullptr: accepted
        const char* message;
        const char* after;
    };
    // The barcode's first letter, in either case, gives the sex, and device F agrees with barcode
    // W. W123 is 4 characters and fails the 8-character minimum. X12345678 is long enough but
    // starts with no sex letter. An empty device sex is filled from the barcode and a trailing '|'
    // is added, so m1234567 gives M and device F becomes W.
    const Case cases[] = {
        {"P|1||M1234567|||||F", "Falsches Geschlecht!",
         "Fehler !\r\nDas Laborgerät meldet Geschlecht = F\r\naber im Barcode steht Geschlecht = M\r\n\r\n"
         "Bitte wiederholen Sie die Messung.\r\n\r\nDie Daten werden verworfen!\r\n",
         nullptr},
        {"P|1||w1234567|||||M", "Falsches Geschlecht!", nullptr, nullptr},
        {"P|1||W123|||||W", "Falscher Barcode!",
         "Fehler !\r\nDer Barcode ist falsch.\r\nBarcode = W123\r\n\r\nDer Barcode muss mindestens 8 Zeichen lang "
         "sein.\r\n\r\nBitte wiederholen Sie die Messung.\r\n\r\nDie Daten werden verworfen!\r\n",
         nullptr},
        {"P|1||X12345678", "Falscher Barcode!",
         "Fehler !\r\nDer Barcode ist falsch.\r\nBarcode = X12345678\r\n\r\nDie Geschlechtsangabe fehlt.\r\n\r\n"
         "Bitte wiederholen Sie die Messung.\r\n\r\nDie Daten werden verworfen!\r\n",
         nullptr},
        {"P|1||", "Falscher Barcode!", nullptr, nullptr},
        {"P|1||m1234567|||||", nullptr, nullptr, "P|1||m1234567|||||M|"},
        {"P|1||W1234567|||||F", nullptr, nullptr, "P|1||W1234567|||||W|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::ScriptedUi ui;
        std::string line = c.line;
        // The check edits the line in place and returns a verdict only when the packet is to be
        // rejected.
        auto verdict = checkBarcodeSex(line, ui);
        if (c.reason == nullptr) {
            EXPECT_FALSE(verdict.has_value());
            EXPECT_EQ(line, c.after);
            EXPECT_TRUE(ui.messages.empty());
            continue;
        }
        // Every rejection is NoTest with one message that has a single OK button and one beep; the
        // expected text is converted from UTF-8 to CP-1252 because the UI receives it in that code
        // page.
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(verdict->kind, conv::PacketExit::NoTest);
        EXPECT_EQ(verdict->reason, c.reason);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].leftCaption, "OK");
        EXPECT_EQ(ui.beeps, 1);
        if (c.message) {
            EXPECT_EQ(ui.messages[0].text, codepage::utf8ToCp1252(c.message));
        }
    }
}

// Days count calendar dates, not 24-hour spans. A morning time three dates back counts 3, and
// month and year ends roll over. In a leap year, the end of February to the first of March counts
// 2, because the 29th lies between. An impossible day or unparseable text gives no value.
TEST(Identity, CalendarDaysCrossMonthAndYearEnds) {
    EXPECT_EQ(calendarDaysBetween("10.05.2024 08:00:00", DateTime{2024, 5, 13}), 3);
    EXPECT_EQ(calendarDaysBetween("10.05.2024", DateTime{2024, 5, 12}), 2);
    EXPECT_EQ(calendarDaysBetween("31.05.2024", DateTime{2024, 6, 1}), 1);
    EXPECT_EQ(calendarDaysBetween("31.12.2023", DateTime{2024, 1, 2}), 2);
    EXPECT_EQ(calendarDaysBetween("28.02.2024", DateTime{2024, 3, 1}), 2);
    EXPECT_FALSE(calendarDaysBetween("31.02.2024", DateTime{2024, 3, 1}).has_value());
    EXPECT_FALSE(calendarDaysBetween("garbage", DateTime{2024, 3, 1}).has_value());
}

// With entries three and two days old, the three-day one is moved to BCProt.lst with " am <now>
// gelöscht" appended, in the file's code page via _cp, and the two-day one stays. The new barcode
// matches neither entry, so there is no verdict and no question.
TEST(Identity, OutdatedEntriesGoToTheProtocol) {
    StageEnv s;
    const std::string old3 = entry(s, 3, "CUBE", "M1111111");
    const std::string old2 = entry(s, 2, "CUBE", "M2222222");
    s.dir.write("Barcode.lst", old3 + "\r\n" + old2 + "\r\n");
    auto verdict = checkDuplicateBarcode(s.dir.path(), "CUBE", "M9999999", s.ui, s.clock);
    EXPECT_FALSE(verdict.has_value());
    EXPECT_EQ(s.dir.read("Barcode.lst"), old2 + "\r\n");
    EXPECT_EQ(s.dir.read("BCProt.lst"), old3 + " am " + now(s) + " gelöscht\r\n"_cp);
    // Only checked: the new barcode is entered once the outputs are done.
    EXPECT_TRUE(s.ui.messages.empty());
}

// The same barcode under the same class today raises one JA/NEIN question. The left answer keeps
// the measurement; the right answer or Escape rejects it. Each answer is protocolled with the
// matched register line, and the register stays unchanged in all three cases.
TEST(Identity, DuplicateBarcodeQuestion) {
    struct Case {
        int answer;
        bool rejected;
        const char* protocolEnd;
    };
    const Case cases[] = {{kAnswerLeft, false, "mit JA beantwortet"},
                          {kAnswerRight, true, "mit NEIN beantwortet -> Messung verworfen!"},
                          {kAnswerEscape, true, "mit NEIN beantwortet -> Messung verworfen!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        StageEnv s;
        const std::string used = entry(s, 0, "CUBE", "M1234567");
        s.dir.write("Barcode.lst", used + "\r\n");
        s.ui.answers.push_back(c.answer);
        auto verdict = checkDuplicateBarcode(s.dir.path(), "CUBE", "M1234567", s.ui, s.clock);
        ASSERT_EQ(s.ui.messages.size(), 1u);
        EXPECT_EQ(s.ui.messages[0].text, "Barcode wurde an diesem Laborgerät bereits für eine Untersuchung "
                                         "verwendet!\r\nMessung mit der gleichen Barcodenummer wiederholen?"_cp);
        EXPECT_EQ(s.ui.messages[0].leftCaption, "JA");
        EXPECT_EQ(s.ui.messages[0].rightCaption, "NEIN");
        EXPECT_EQ(verdict.has_value(), c.rejected);
        if (verdict) {
            EXPECT_EQ(verdict->reason, "Barcode doppelt -> Messung verworfen!");
        }
        EXPECT_EQ(s.dir.read("BCProt.lst"), "Die Messung vom " + used + " wurde am " + now(s) +
                                                " bei der Abfrage \"BC nochmal benutzen?\" " + c.protocolEnd + "\r\n");
        EXPECT_EQ(s.dir.read("Barcode.lst"), used + "\r\n");
    }
}

// A register match needs the device class as well as the barcode, so the same barcode under
// another class passes with no question.
TEST(Identity, SameBarcodeOnAnotherDeviceClassDoesNotMatch) {
    StageEnv s;
    s.dir.write("Barcode.lst", entry(s, 0, "CUBE", "M1234567") + "\r\n");
    EXPECT_FALSE(checkDuplicateBarcode(s.dir.path(), "FREND", "M1234567", s.ui, s.clock).has_value());
    EXPECT_TRUE(s.ui.messages.empty());
}

// With Kestrel at 1, the patient barcode of resultList is entered once with the present stamp, and
// a second call adds no line for it. With Kestrel at 0, even a new barcode leaves the register as
// it was.
TEST(Identity, RegisterIsWrittenAfterOutputsAndNotTwice) {
    StageEnv s;
    s.settings.set(Key::Kestrel, "1");
    auto state = s.packet({"H|\\^&", "P|1||M1234567", "O|1||1", "R|1|^^^NA|1", "L|1|N"});
    state.snap.deviceClass = "CUBE";
    state.resultList = state.lines;
    recordUsedBarcodes(state, s.env);
    const std::string line = now(s) + " CUBE M1234567\r\n";
    EXPECT_EQ(s.dir.read("Barcode.lst"), line);
    // A retried packet, or one answered with "JA", leaves the register as it is.
    recordUsedBarcodes(state, s.env);
    EXPECT_EQ(s.dir.read("Barcode.lst"), line);

    s.settings.set(Key::Kestrel, "0");
    state.resultList[1] = "P|1||M7654321";
    recordUsedBarcodes(state, s.env);
    EXPECT_EQ(s.dir.read("Barcode.lst"), line);
}

// With both settings on, the second patient's 3-character barcode W12 ends the whole first pass as
// NoTest, although the first patient passes. The state is marked noTest and no register file is
// made. In a fresh environment, an empty sex field in resultList is filled with M from the
// barcode.
TEST(Identity, FirstPassRunsTheChecksForEveryPatient) {
    StageEnv s;
    s.settings.set(Key::Kestrel, "1");
    s.settings.set(Key::Mwon, "1");
    auto state = s.packet({"H|\\^&", "P|1||M1234567|||||M", "O|1||1", "R|1|^^^NA|1", "P|2||W12||||||W", "O|1||2",
                           "R|1|^^^NA|1", "L|1|N"});
    StageOutcome outcome = firstPass(state, s.env);
    ASSERT_TRUE(outcome.end.has_value());
    EXPECT_EQ(outcome.end->kind, conv::PacketExit::NoTest);
    EXPECT_EQ(outcome.end->reason, "Falscher Barcode!");
    EXPECT_TRUE(state.noTest);
    EXPECT_FALSE(s.dir.exists("Barcode.lst"));

    StageEnv t;
    t.settings.set(Key::Kestrel, "1");
    t.settings.set(Key::Mwon, "1");
    auto ok = t.packet({"H|\\^&", "P|1||M1234567|||||", "O|1||1", "R|1|^^^NA|1", "L|1|N"});
    StageOutcome okOutcome = firstPass(ok, t.env);
    EXPECT_FALSE(okOutcome.end.has_value());
    EXPECT_EQ(rec::field(ok.resultList[1], 9), "M");
}
