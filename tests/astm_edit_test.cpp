/*
 * Checks the ASTM record-editing toolkit in two layers: first the small helpers and single
 * FieldEdit operations applied through applyEdit, then the whole runEditor pass driven by a
 * RecordEditor table. The pass tests share one editor. Its order hook stores the sample id and the
 * following line in the shared EditRun, its start step inserts a header, and its finish step
 * back-fills patient records and appends a closing record. Together these show the order in which
 * start, per-kind edits, kind filtering and finish run. The last tests cover the failure exits
 * (exception, nothing left, set aside) and control-character cleanup ahead of every-line edits.
 */
#include "converters/astm_edit.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ql::conv::astm {
namespace {

using namespace ql::literals;

// A leading digit 0 to 7 is taken as the frame number and skipped, while 8 and 9 count as the kind
// themselves. A line of one character gives '\0'. A leading STX is not skipped, so it becomes the
// kind.
TEST(AstmEdit, RecordKindSkipsFrameDigit) {
    struct Case {
        std::string_view line;
        char kind;
    };
    const Case cases[] = {
        {"", '\0'},
        {"H", '\0'},
        {"1", '\0'},
        {"H|\\^&", 'H'},
        {"1H|\\^&", 'H'},
        {"7R|1", 'R'},
        {"0L|1", 'L'},
        {"8R|1", '8'},
        {"9", '\0'},
        {"12|x", '2'},
        {"R1|", 'R'},
        {"\x02"
         "1H|",
         '\x02'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        EXPECT_EQ(recordKind(c.line), c.kind);
    }
}

// The first two caret parts are taken as they are, and everything after the second caret forms the
// third part. In that part, inner carets turn into '-' and a trailing caret is dropped, so
// "OPTI^2^Lot^A" gives OPTI, 2 and Lot-A. Missing parts come back empty.
TEST(AstmEdit, ControlTextSplit) {
    struct Case {
        std::string_view text;
        std::array<std::string_view, 3> parts;
    };
    const Case cases[] = {
        {"OPTI^2^Lot^A", {"OPTI", "2", "Lot-A"}},
        {"PCCC1^1^123456^", {"PCCC1", "1", "123456"}},
        {"A^B^C^^D", {"A", "B", "C--D"}},
        {"A^", {"A", "", ""}},
        {"A^B^", {"A", "B", ""}},
        {"A^^", {"A", "", ""}},
        {"A", {"A", "", ""}},
        {"", {"", "", ""}},
        {"^", {"", "", ""}},
        {"^^X", {"", "", "X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto parts = splitControlText(c.text);
        EXPECT_EQ(parts[0], c.parts[0]);
        EXPECT_EQ(parts[1], c.parts[1]);
        EXPECT_EQ(parts[2], c.parts[2]);
    }
}

TEST(AstmEdit, SmallHelpers) {
    // withSeconds only pads a 12-digit date-time with "00"; lines of 14, 10 or 0 characters pass
    // unchanged.
    EXPECT_EQ(withSeconds("201501051420"), "20150105142000");
    EXPECT_EQ(withSeconds("20150105142000"), "20150105142000");
    EXPECT_EQ(withSeconds("2015010514"), "2015010514");
    EXPECT_EQ(withSeconds(""), "");
    // beforeCaret trims blanks and cuts at the first caret; a value without a caret is returned
    // whole.
    EXPECT_EQ(beforeCaret(" qc ^L2"), "qc");
    EXPECT_EQ(beforeCaret("4711^"), "4711");
    EXPECT_EQ(beforeCaret("4711"), "4711");
    // mapChars turns each listed character into the replacement; a '\0' replacement deletes those
    // characters instead.
    EXPECT_EQ(mapChars("a^b\\c", "^\\", ' '), "a b c");
    EXPECT_EQ(mapChars("^^a^b^", "^", '\0'), "ab");
}

// The data operations on one line.
TEST(AstmEdit, DataOperations) {
    struct Case {
        const char* name;
        FieldEdit edit;
        std::string_view line;
        std::string_view edited;
    };
    // Fields count from 1 with the record kind as field 1, so setText(4, ...) on "O|1|a|b|c"
    // replaces "b". A changed line is rebuilt with a trailing '|' and padded with empty fields
    // when the target lies past the end. When nothing changes (same value after trimming, target
    // already taken, source already 14 characters, field missing), the line stays byte for byte,
    // without the trailing '|'.
    const Case cases[] = {
        {"append", appendText("|||"), "R|1|x", "R|1|x|||"},
        {"set", setText(4, "Sample #^auto"), "O|1|a|b|c", "O|1|a|Sample #^auto|c|"},
        {"set beyond the end", setText(6, "v"), "O|1", "O|1||||v|"},
        {"set same value keeps line", setText(2, "1"), "O| 1 |x", "O| 1 |x"},
        {"copy", copyField(12, 13), "R|1||||||||||a|b", "R|1||||||||||b|b|"},
        {"copy with prefix", copyField(4, 3, "Sample #^"), "O|1|0815|", "O|1|0815|Sample #^0815|"},
        {"copy if empty, empty", copyField(4, 3, "S^", When::TargetEmpty), "O|1|7| ", "O|1|7|S^7|"},
        {"copy if empty, taken", copyField(4, 3, "S^", When::TargetEmpty), "O|1|7|9", "O|1|7|9"},
        {"copy replacing", copyReplacing(4, 5, "^", ' ', "Sample #^"), "O|1|||a^b^", "O|1||Sample #^a b|a^b^|"},
        {"stamp 12", stamp14(12, 13), "R|1||||||||||x|201501051420", "R|1||||||||||20150105142000|201501051420|"},
        {"stamp 14", stamp14(14, 14), "H|||||||||||||20150105142000", "H|||||||||||||20150105142000"},
        {"stamp other", stamp14(12, 13), "R||||||||||||20150105", "R|||||||||||20150105|20150105|"},
        {"replace", replaceChars(6, ",", '^'), "P|1||||Muster,Max", "P|1||||Muster^Max|"},
        {"join words", joinWords(6, 1, 2, "^\\"), "R|1||||3.5^5.0", "R|1||||3.5 5.0|"},
        {"join words 1 and 3", joinWords(6, 1, 3), "R|1||||7.35 - 7.45|N", "R|1||||7.35 7.45|N|"},
        {"join words only carets", joinWords(6, 1, 2, "^"), "R|1||||^|N", "R|1|||||N|"},
        {"join words empty", joinWords(6, 1, 2, "^"), "R|1||||", "R|1||||"},
    };
    // applyEdit gets a run built from a default editor and input, an empty class name and an empty
    // line list; these cases only touch the line passed in.
    const RecordEditor editor{};
    const ConvertInput input{};
    Lines lines;
    EditRun run{.editor = editor, .input = input, .className = "", .lines = lines};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line(c.line);
        // copyField and stamp14 take the target field first and the source second. For example,
        // stamp14(12, 13) writes 201501051420 from field 13 into field 12 as 20150105142000, while
        // an 8-character source is copied unchanged. joinWords splits at blanks plus the given
        // characters and joins the chosen words with one blank.
        applyEdit(c.edit, line, run);
        EXPECT_EQ(line, c.edited);
    }
}

// ---- the pass, with a small editor of its own

void markOrder(std::string& line, EditRun& run) {
    // Field 3 of the order is the sample id, which finishStep later writes into every patient
    // record; the frame digit in "3O" stays part of field 1.
    run.work.sampleId = rec::field(line, 3);
    if (run.work.sampleId == "QC")
        run.qc.isQc = true;
    if (run.work.sampleId == "boom")
        throw std::runtime_error("unreadable");
    // A set-aside run ends as NoTest with no lines, and the exception above ends it as Error.
    // lineAfter(1), read below, yields the record after the order as it was sent, with its frame
    // digit and unedited fields, as EditsKeepsAndRemovesByKind shows.
    if (run.work.sampleId == "aside")
        run.setAside = true;
    // The next line is there to be looked at.
    run.work.orderComment = std::string(run.lineAfter(1));
}

void startStep(EditRun& run) {
    // The inserted header goes through the per-kind edits like a sent one, so the start step runs
    // before the edit loop.
    run.lines.insert(run.lines.begin(), "H|\\^&|||inserted by start");
}

void finishStep(EditRun& run) {
    // className holds the editor's own spelling from classNames ("Test-Two"), not the lower-case
    // class the run was asked for.
    run.qc.device = run.className;
    // A closing pass: every patient record gets the sample id of the order.
    forEachRecord(run.lines, 'P', [&](std::string& line) { line = rec::setField(line, 4, run.work.sampleId); });
    // The L record is added after kind filtering, so it survives although L is not among the kept
    // kinds.
    run.lines.push_back("L|1|" + run.work.orderComment);
}

constexpr FieldEdit kHeader[] = {setText(5, "Device")};
// Edits of one kind run in table order, so markOrder sees the order before field 4 is set.
constexpr FieldEdit kOrder[] = {call(markOrder), setText(4, "Sample #^auto")};
constexpr FieldEdit kResult[] = {appendText("||"), copyField(12, 13)};
// C records are removed because C is not among the kept kinds, whatever these edits do.
constexpr FieldEdit kComment[] = {setText(4, "dropped anyway")};
constexpr KindEdits kEdits[] = {{'H', kHeader}, {'O', kOrder}, {'R', kResult}, {'C', kComment}};
// Like an analyser with its own component delimiter.
void bangToCaret(std::string& line, EditRun&) {
    // Every-line edits run after control-character cleanup, as the last test shows.
    line = mapChars(line, "!", '^');
}
constexpr FieldEdit kEveryLine[] = {call(bangToCaret)};

// classNames lists alternatives separated by '|', matched against the requested class without
// regard to case; keptKinds names the record kinds that survive.
const RecordEditor kTestEditor{
    .classNames = "Test-One|Test-Two", .keptKinds = "HPOR", .edits = kEdits, .start = startStep, .finish = finishStep};

// The default class "test-two" differs in case from the listed "Test-Two", which exercises the
// case-insensitive match.
ConvertResult run(const RecordEditor& editor, Lines lines, std::string_view deviceClass = "test-two") {
    ConvertInput input;
    input.deviceClass = std::string(deviceClass);
    return runEditor(editor, std::move(lines), input);
}

TEST(AstmEditPass, EditsKeepsAndRemovesByKind) {
    // Empty lines, M, C, kind '8', the one-character "H" and the sent L record are all dropped,
    // while the kept lines keep their frame digits.
    ConvertResult r = run(kTestEditor, {"1H|\\^&|||x", "2P|1", "", "3O|1|4711|x", "4R|1|^^^A|5|||||||||t", "5C|1|I|c",
                                        "6M|1", "8R|1|x", "H", "7L|1|N"});
    ASSERT_EQ(r.exit, PacketExit::None) << r.reason;
    // The R record first gets "||" appended, then field 12 takes the "t" from field 13.
    const Lines expected = {
        "H|\\^&|||Device|", // inserted by the start step, then edited like any header
        "1H|\\^&|||Device|",
        "2P|1||4711|", // from the closing pass
        "3O|1|4711|Sample #^auto|",
        "4R|1|^^^A|5||||||||t|t|||",
        "L|1|4R|1|^^^A|5|||||||||t", // from the closing step: the line after the order, as it was sent
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_FALSE(r.qc.isQc);
    // The editor's own spelling of the configured class.
    EXPECT_EQ(r.qc.device, "Test-Two");
}

TEST(AstmEditPass, QcRunWithoutLotGetsKa) {
    ConvertResult r = run(kTestEditor, {"H|\\^&", "O|1|QC", "R|1|^^^A|5"});
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_TRUE(r.qc.isQc);
    // A QC run that set no lot gets "kA" from the pass.
    EXPECT_EQ(r.qc.lot, "kA");
}

TEST(AstmEditPass, ExceptionFailsPacketAndReleasesList) {
    ConvertResult r = run(kTestEditor, {"H|\\^&", "O|1|boom", "R|1|^^^A|5", "L|1|N"});
    EXPECT_EQ(r.exit, PacketExit::Error);
    // The reason is compared after the _cp conversion of the literal, and the line list is emptied
    // on failure.
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
    EXPECT_FALSE(r.noNotice);
    EXPECT_TRUE(r.lines.empty());
}

TEST(AstmEditPass, FailureAsTheEditorSays) {
    // The failure fields replace the default exit, notice and reason; the reason is given in UTF-8
    // and compared after _cp.
    const RecordEditor quiet{.classNames = "Q",
                             .keptKinds = "HPOR",
                             .edits = kEdits,
                             .failure = PacketExit::Error,
                             .failureNoNotice = true,
                             .failureReasonUtf8 = "Datei hat ungültiges Format (Geraetefilter) !"};
    ConvertResult r = run(quiet, {"H|\\^&", "O|1|boom"});
    EXPECT_EQ(r.exit, PacketExit::Error);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format (Geraetefilter) !"_cp);
    EXPECT_TRUE(r.noNotice);
}

TEST(AstmEditPass, NothingLeftIsUnreadable) {
    const RecordEditor plain{.classNames = "P", .keptKinds = "HPOR", .edits = kEdits};
    // None of these lines has a kept kind ("9H|x" reads as kind '9'), so nothing is left and the
    // packet fails; an empty list fails the same way.
    ConvertResult r = run(plain, {"M|1", "garbage", "", "9H|x"});
    EXPECT_EQ(r.exit, PacketExit::Error);
    EXPECT_EQ(r.reason, "Datei hat ungültiges Format !"_cp);
    r = run(plain, {});
    EXPECT_EQ(r.exit, PacketExit::Error);
}

TEST(AstmEditPass, SetAsideEndsAsNoTest) {
    ConvertResult r = run(kTestEditor, {"H|\\^&", "O|1|aside", "R|1|^^^A|5", "L|1|N"});
    EXPECT_EQ(r.exit, PacketExit::NoTest);
    EXPECT_EQ(r.reason, "kein Test");
    EXPECT_TRUE(r.lines.empty());
}

TEST(AstmEditPass, ControlCharacterCleanupAndEveryLineEdits) {
    const char raw[] = "\x02"
                       "1R|1|^^^A\x03|5\x03|!\x00|";
    // sizeof raw - 1 drops only the final NUL, so the embedded \x00 stays in the line.
    const std::string sent(raw, sizeof raw - 1);
    RecordEditor editor{.classNames = "C", .keptKinds = "R", .edits = {}, .everyLine = kEveryLine};
    ConvertResult r = run(editor, {sent});
    // Without cleanup the STX stays in front and is taken as the record kind, so the line goes.
    EXPECT_EQ(r.exit, PacketExit::Error);

    // FirstOfEach removes the first STX, ETX and NUL but keeps the second ETX; '!' becomes '^'
    // through everyLine in both cleanup modes.
    editor.cleanup = Cleanup::FirstOfEach;
    r = run(editor, {sent});
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines, Lines{"1R|1|^^^A|5\x03|^|"});

    editor.cleanup = Cleanup::Every;
    r = run(editor, {sent});
    ASSERT_EQ(r.exit, PacketExit::None);
    EXPECT_EQ(r.lines, Lines{"1R|1|^^^A|5|^|"});
}

} // namespace
} // namespace ql::conv::astm
