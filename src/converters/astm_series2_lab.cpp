// Record editors of the urine, immunoassay, chemistry, HbA1c and blood gas analysers that send ASTM records:
// "Urisys-1100", "Cobas-u-411", "Aution-Eleven", "Aution-Max-AX4030", "Sysmex-UWAM-UF5000", "ACCESS", "PathFast",
// "Labgeo-PT10", "D-Concept", "Adams-HA8180" and "ABL-9".

#include "converters/astm_series2.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"

#include <algorithm>
#include <utility>

namespace ql::conv::astm {

namespace {

using namespace ql::literals;
using rec::field;
using rec::setField;

constexpr std::string_view kSampleAuto = "Sample #^auto";

// Order field 3 is the patient id of most of these analysers.
void patientIdFromField3(std::string& line, EditRun& run) {
    run.work.patientId = field(line, 3);
}

// The sample field of some analysers holds the id in its first word, parts joined by "-".
std::string firstWordDashesAsBlanks(std::string_view sampleField) {
    return text::trim(mapChars(caretWord(sampleField, 1), "-", ' '));
}

// ---- Urisys-1100, Cobas-u-411

void urisysOrder(std::string& line, EditRun& run) {
    run.work.patientId = field(line, 3);
    run.work.resultTime = field(line, 15);
}

// The test code is the second part of field 3, the value the first part of field 4. A text of two or more
// characters in field 9 is no result status: it moves one field to the right.
void urisysResult(std::string& line, EditRun&) {
    line = setField(line, 3, "^^^" + caretWord(field(line, 3), 2));
    line = setField(line, 4, caretWord(field(line, 4), 1));
    if (field(line, 9).size() >= 2) {
        // Field 9 is not empty, so the line has at least eight "|".
        std::size_t at = 0;
        for (int bars = 0; bars < 8; ++bars)
            at = line.find('|', at) + 1;
        line.insert(at, "|");
    }
    line += "||";
}

// A comment "*" marks the result just above it as abnormal.
void urisysComment(std::string& line, EditRun& run) {
    if (text::trim(field(line, 4)) != "*" || run.index == 0)
        return;
    std::string& above = run.lines[run.index - 1];
    if (recordKind(above) == 'R')
        above = setField(above, 7, "+");
}

// The first result carries the order's result time; a result without a sequence number cannot be placed.
void urisysFinish(EditRun& run) {
    patientIdToPatients(run);
    forEachRecord(run.lines, 'R', [&](std::string& line) {
        auto number = text::parseInt(field(line, 2));
        if (!number)
            throw ConvertError();
        if (*number == 1)
            line = setField(line, 12, run.work.resultTime);
    });
}

constexpr FieldEdit kUrisysP[] = {appendText("|||")};
constexpr FieldEdit kUrisysO[] = {setText(4, kSampleAuto), call(urisysOrder)};
constexpr FieldEdit kUrisysR[] = {call(urisysResult)};
constexpr FieldEdit kUrisysC[] = {call(urisysComment)};
constexpr KindEdits kUrisysEdits[] = {{'P', kUrisysP}, {'O', kUrisysO}, {'R', kUrisysR}, {'C', kUrisysC}};

// ---- Aution-Eleven, Aution-Max-AX4030

constexpr FieldEdit kAutionH[] = {stamp14(14, 14)};
constexpr FieldEdit kAutionP[] = {appendText("|||")};
constexpr FieldEdit kAutionElevenO[] = {call(patientIdFromField3), call(keepSampleId)};
constexpr FieldEdit kAutionElevenR[] = {replaceChars(4, "^", ' '), replaceChars(5, "^", ' '), stamp14(12, 12)};
constexpr KindEdits kAutionElevenEdits[] = {
    {'H', kAutionH}, {'P', kAutionP}, {'O', kAutionElevenO}, {'R', kAutionElevenR}};

// Order field 19 carries two readings, the second a temperature; field 20 marks abnormalities with "*" and "?".
void autionMaxOrder(std::string& line, EditRun& run) {
    run.work.patientId = firstWordDashesAsBlanks(field(line, 3));
    if (!(field(line, 6) == "R" && field(line, 16) == "S"))
        run.setAside = true;
    line += "||||||||||||||";
    std::string readings = field(line, 19);
    if (!caretWord(readings, 2).empty()) {
        std::string both = caretsAsBlanks(readings + "°C"_cp);
        readings = text::word(both, 1) + ", " + text::word(both, 2);
    } else {
        readings = caretsAsBlanks(readings);
    }
    line = setField(line, 30, readings);
    std::string marks = field(line, 20);
    if (marks.find('*') != std::string::npos)
        marks = mapChars(marks, "*", ' ') + " Abnormality in a parameter";
    if (marks.find('?') != std::string::npos)
        marks = mapChars(marks, "?", ' ') + " Abnormality in measurement";
    line = setField(line, 31, caretsAsBlanks(marks));
}

// "+-" (trace) loses its signs and is marked "G"; a leading "-" (negative) loses its dashes. A value is never
// emptied by this: a lone sign stays as sent.
void autionMaxResult(std::string& line, EditRun&) {
    std::string sent = caretsAsBlanks(field(line, 4));
    std::string value = sent;
    std::string first = text::word(sent, 1);
    if (first == "+-") {
        value = mapChars(sent, "+-", ' ');
        line = setField(line, 9, "G");
    } else if (first == "-") {
        value = mapChars(sent, "-", ' ');
    }
    value = text::trim(value);
    line = setField(line, 4, value.empty() ? sent : value);
    std::string flag = field(line, 7);
    if (flag == "*")
        line = setField(line, 9, "A");
    else if (flag == "!")
        line = setField(line, 9, "!");
}

void autionMaxFinish(EditRun& run) {
    if (!run.setAside)
        patientIdToPatients(run);
}

constexpr FieldEdit kAutionMaxH[] = {copyField(5, 5, "Aution-Max-"), stamp14(14, 14)};
constexpr FieldEdit kAutionMaxO[] = {call(autionMaxOrder), call(keepSampleId)};
constexpr FieldEdit kAutionMaxR[] = {call(autionMaxResult), stamp14(12, 12)};
constexpr KindEdits kAutionMaxEdits[] = {{'H', kAutionMaxH}, {'P', kAutionP}, {'O', kAutionMaxO}, {'R', kAutionMaxR}};

// ---- Sysmex-UWAM-UF5000

void uwamPatient(std::string& line, EditRun& run) {
    run.work.patientId = field(line, 4);
}

void uwamOrder(std::string& line, EditRun& run) {
    run.qc.isQc = field(line, 12) == "Q";
    if (run.qc.isQc)
        return;
    if (run.work.patientId.empty())
        run.work.patientId = field(line, 3);
    run.work.patientId = digitsOf(run.work.patientId);
}

// Raw data and main format results get their own test names; the value is the first part of field 4.
void uwamResult(std::string& line, EditRun& run) {
    std::string value = field(line, 4);
    std::string sentTest = field(line, 3);
    if (!sentTest.empty()) {
        std::string test = caretWord(mapChars(sentTest, " ", '-'), 1);
        if (value.find("RAW") != std::string::npos)
            test += "-RAW";
        if (value.find("MAINFORMAT") != std::string::npos)
            test += "-MAIN";
        line = setField(line, 3, "^^^" + test);
    }
    if (!value.empty())
        line = setField(line, 4, caretWord(value, 1));
    clearNormalFlag(line, run);
    line = setField(line, 12, field(line, 13));
    if (std::string device = field(line, 14); !device.empty())
        run.work.device = device;
}

// The header names the analyser that measured the results in front of its own sender field.
void uwamFinish(EditRun& run) {
    if (run.qc.isQc)
        run.qc.device = run.work.device;
    forEachRecord(run.lines, 'H', [&](std::string& line) {
        std::string sender = text::trim(run.work.device + " " + caretsAsBlanks(field(line, 5)));
        line = setField(line, 5, mapChars(sender, " ", '^'));
    });
    patientIdToPatients(run);
}

constexpr FieldEdit kUwamP[] = {call(uwamPatient)};
constexpr FieldEdit kUwamO[] = {call(uwamOrder), call(keepSampleId)};
constexpr FieldEdit kUwamR[] = {call(uwamResult)};
constexpr KindEdits kUwamEdits[] = {{'P', kUwamP}, {'O', kUwamO}, {'R', kUwamR}};

// ---- ACCESS

constexpr FieldEdit kAccessO[] = {setText(4, kSampleAuto)};
constexpr FieldEdit kAccessR[] = {copyField(12, 13, {}, When::TargetEmptySourceNot)};
constexpr KindEdits kAccessEdits[] = {{'O', kAccessO}, {'R', kAccessR}};

// ---- PathFast

void pathFastPatient(std::string& line, EditRun& run) {
    run.work.patientId = field(line, 4);
    std::string_view next = run.lineAfter(1);
    if (!run.work.patientId.empty() || recordKind(next) != 'O')
        return;
    run.work.sampleId = caretWord(field(next, 3), 1);
    line = setField(line, 4, run.work.sampleId);
}

// Order field 3 names a control run "QC" + level digit; otherwise its first word holds the sample number.
void pathFastOrder(std::string& line, EditRun& run) {
    std::string sample = caretsAsBlanks(field(line, 3));
    std::size_t qc = sample.find("QC");
    run.qc.isQc = qc != std::string::npos;
    if (run.qc.isQc) {
        run.qc.device = run.className;
        run.qc.level = text::trim(sample.substr(qc + 2, 1));
        run.qc.lot = text::word(sample, 1);
    } else {
        run.work.sampleId = digitsOf(text::word(sample, 1));
        line = setField(line, 4, run.work.sampleId.empty() ? std::string(kSampleAuto) : run.work.sampleId);
        line += "|||";
    }
    std::string_view comment = run.lineAfter(2);
    if (recordKind(comment) == 'C')
        line = setField(line, 31, caretsAsBlanks(field(comment, 4)));
}

// Each result reads its own flag: "N", "L" or "H" when field 7 names one, else none.
void pathFastResult(std::string& line, EditRun&) {
    std::string test = caretWord(field(line, 3), 2);
    if (!test.empty())
        line = setField(line, 3, "^^^" + test);
    std::string value = caretWord(field(line, 4), 1);
    std::string sentFlag = field(line, 7);
    std::string flag;
    for (char c : {'N', 'L', 'H'})
        if (sentFlag.find(c) != std::string::npos) {
            flag = std::string(1, c);
            break;
        }
    line = setField(line, 4, value);
    line = setField(line, 7, flag);
    line = setField(line, 12, field(line, 13));
}

constexpr FieldEdit kPathFastP[] = {call(pathFastPatient)};
constexpr FieldEdit kPathFastO[] = {call(pathFastOrder)};
constexpr FieldEdit kPathFastR[] = {call(pathFastResult)};
constexpr KindEdits kPathFastEdits[] = {{'P', kPathFastP}, {'O', kPathFastO}, {'R', kPathFastR}};

// ---- Labgeo-PT10

// Only patient measurements ("P" in header field 12) are results for the practice.
void labgeoHeader(std::string& line, EditRun& run) {
    if (text::upper(field(line, 12)) != "P")
        run.setAside = true;
}

void labgeoOrder(std::string& line, EditRun& run) {
    run.work.resultTime = field(line, 23);
}

void labgeoResult(std::string& line, EditRun& run) {
    line = setField(line, 12, run.work.resultTime);
}

constexpr FieldEdit kLabgeoH[] = {call(labgeoHeader), setText(5, "Labgeo-PT10^")};
constexpr FieldEdit kLabgeoP[] = {copyField(4, 3, {}, When::TargetEmptySourceNot)};
constexpr FieldEdit kLabgeoO[] = {appendText("|||||||"), copyField(4, 3, "Sample #^"), copyField(30, 5),
                                  call(labgeoOrder)};
constexpr FieldEdit kLabgeoR[] = {appendText("||||"), call(labgeoResult), replaceChars(6, "-", ';')};
constexpr KindEdits kLabgeoEdits[] = {{'H', kLabgeoH}, {'P', kLabgeoP}, {'O', kLabgeoO}, {'R', kLabgeoR}};

// ---- D-Concept

void dConceptTest(std::string& line, EditRun&) {
    std::string sent = field(line, 3);
    line = setField(line, 3, "^^^" + caretWord(sent, 1) + caretWord(sent, 2));
}

void dConceptRange(std::string& line, EditRun&) {
    std::string range = caretsAsBlanks(field(line, 6));
    if (!range.empty())
        line = setField(line, 6, text::word(range, 3) + " " + text::word(range, 4));
}

constexpr FieldEdit kDConceptH[] = {copyField(5, 5, "D-Concept^ "), stamp14(14, 14)};
constexpr FieldEdit kDConceptO[] = {call(patientIdFromField3), call(keepSampleId)};
constexpr FieldEdit kDConceptR[] = {call(dConceptTest), stamp14(12, 12), call(dConceptRange)};
constexpr KindEdits kDConceptEdits[] = {{'H', kDConceptH}, {'P', kAutionP}, {'O', kDConceptO}, {'R', kDConceptR}};

// ---- Adams-HA8180

void adamsPatient(std::string& line, EditRun& run) {
    run.work.patientId = firstWordDashesAsBlanks(field(run.lineAfter(1), 3));
    line = setField(line, 4, run.work.patientId);
}

// Field 6 "R" is a routine patient sample; field 16 names the sample kind.
void adamsOrder(std::string& line, EditRun& run) {
    if (text::upper(field(line, 6)) != "R")
        run.work.notPatient = true;
    std::string kind = text::upper(field(line, 16));
    std::string comment = kind.empty() ? "Whole blood" : kind == "H" ? "Hemolysis" : kind == "A" ? "Anemia" : "";
    line += "||||||||||||||";
    line = setField(line, 30, comment);
}

// The highest result sequence number of the packet so far. Lines after the one being edited still carry the
// control characters of the low-level protocol.
long long highestResultNumber(const Lines& lines) {
    long long highest = 0;
    for (const auto& sent : lines) {
        std::string line = mapChars(sent, std::string_view("\x00\x02\x03\x04\x05\x06", 6), '\0');
        if (recordKind(line) == 'R')
            highest = std::max(highest, text::parseInt(field(line, 2)).value_or(0));
    }
    return highest;
}

// One record carries HbA1c in three units ('5.6^38^114', '%^mmol/mol^mg/dL'): it becomes three results named after
// the first character of their unit. The two added ones go to the end of the packet, numbered after the highest
// result number already there.
void adamsResult(std::string& line, EditRun& run) {
    std::string values = field(line, 4);
    std::string units = field(line, 5);
    if (values.find('^') == std::string::npos || units.find('^') == std::string::npos)
        return;
    std::string test = field(line, 3);
    std::string name[3], value[3], unit[3];
    for (std::size_t i = 0; i < 3; ++i) {
        value[i] = caretWord(values, i + 1);
        unit[i] = caretWord(units, i + 1);
        name[i] = unit[i].empty() ? test : test + "_" + unit[i].front();
    }
    line = setField(line, 3, name[0]);
    line = setField(line, 4, value[0]);
    line = setField(line, 5, unit[0]);
    long long number = std::max(highestResultNumber(run.lines), text::parseInt(field(line, 2)).value_or(0));
    for (std::size_t i = 1; i < 3; ++i)
        run.lines.push_back("R|" + std::to_string(++number) + "|" + name[i] + "|" + value[i] + "|" + unit[i] + "||||F");
}

// The received terminator was dropped; one closes the packet after the added results.
void adamsFinish(EditRun& run) {
    run.lines.push_back("L|1|N");
    if (run.work.notPatient)
        run.setAside = true;
}

constexpr FieldEdit kAdamsH[] = {stamp14(14, 14)};
constexpr FieldEdit kAdamsP[] = {call(adamsPatient)};
constexpr FieldEdit kAdamsO[] = {call(adamsOrder), call(keepSampleId)};
constexpr FieldEdit kAdamsR[] = {stamp14(12, 12), call(adamsResult)};
constexpr KindEdits kAdamsEdits[] = {{'H', kAdamsH}, {'P', kAdamsP}, {'O', kAdamsO}, {'R', kAdamsR}};

// ---- ABL-9

// The analyser may send other text in front of its header.
void ablCutBeforeHeader(std::string& line, EditRun&) {
    std::size_t at = line.find("H|\\^&");
    if (at != std::string::npos && at > 0)
        line.erase(0, at);
}

void ablHeader(std::string& line, EditRun& run) {
    std::string comment = field(line, 11);
    run.work.orderComment = comment == "." ? std::string() : comment;
}

// Order field 4 begins with "Sample" for a patient sample and with "QC" for a control; field 16 names the control
// material of the level.
void ablOrder(std::string& line, EditRun& run) {
    std::string kind = caretWord(field(line, 4), 1);
    if (kind == "QC") {
        run.qc.isQc = true;
        run.qc.device = "ABL-9";
        std::string material = field(line, 16);
        for (const auto& [code, level] : {std::pair{"7430", "1"}, std::pair{"7440", "2"}, std::pair{"7450", "3"}})
            if (material.find(code) != std::string::npos)
                run.qc.level = level;
        run.qc.lot = caretsAsBlanks(field(line, 14));
    } else if (kind != "Sample") {
        run.setAside = true;
    }
    if (!run.work.orderComment.empty())
        line += "|||||||||";
    line = setField(line, 30, run.work.orderComment);
}

constexpr FieldEdit kAblEveryLine[] = {call(ablCutBeforeHeader)};
constexpr FieldEdit kAblH[] = {call(ablHeader)};
constexpr FieldEdit kAblO[] = {call(ablOrder), call(keepSampleId)};
constexpr FieldEdit kAblR[] = {call(clearNormalFlag), replaceChars(6, "^", ' ')};
constexpr KindEdits kAblEdits[] = {{'H', kAblH}, {'O', kAblO}, {'R', kAblR}};

} // namespace

const RecordEditor kUrisys{
    .classNames = "Urisys-1100|Cobas-u-411", .keptKinds = "HLOPR", .edits = kUrisysEdits, .finish = urisysFinish};
const RecordEditor kAutionEleven{
    .classNames = "Aution-Eleven", .keptKinds = "HLOPR", .edits = kAutionElevenEdits, .finish = patientIdToPatients};
const RecordEditor kAutionMax{
    .classNames = "Aution-Max-AX4030", .keptKinds = "HLOPR", .edits = kAutionMaxEdits, .finish = autionMaxFinish};
const RecordEditor kSysmexUwam{.classNames = "Sysmex-UWAM-UF5000",
                               .keptKinds = "CHLOPR",
                               .edits = kUwamEdits,
                               .cleanup = Cleanup::FirstOfEach,
                               .finish = uwamFinish};
const RecordEditor kAccess{.classNames = "ACCESS", .keptKinds = "HLOPR", .edits = kAccessEdits};
const RecordEditor kPathFast{.classNames = "PathFast", .keptKinds = "HLOPR", .edits = kPathFastEdits};
const RecordEditor kLabgeoPt10{.classNames = "Labgeo-PT10", .keptKinds = "CHLOPR", .edits = kLabgeoEdits};
const RecordEditor kDConcept{
    .classNames = "D-Concept", .keptKinds = "HLOPR", .edits = kDConceptEdits, .finish = patientIdToPatients};
const RecordEditor kAdamsHa8180{.classNames = "Adams-HA8180",
                                .keptKinds = "CHOPR",
                                .edits = kAdamsEdits,
                                .cleanup = Cleanup::FirstOfEach,
                                .finish = adamsFinish};
const RecordEditor kAbl9{.classNames = "ABL-9", .keptKinds = "HLOPR", .edits = kAblEdits, .everyLine = kAblEveryLine};

ConvertResult convertUrisys(Lines lines, const ConvertInput& input) {
    return runEditor(kUrisys, std::move(lines), input);
}
ConvertResult convertAutionEleven(Lines lines, const ConvertInput& input) {
    return runEditor(kAutionEleven, std::move(lines), input);
}
ConvertResult convertAutionMax(Lines lines, const ConvertInput& input) {
    return runEditor(kAutionMax, std::move(lines), input);
}
ConvertResult convertSysmexUwam(Lines lines, const ConvertInput& input) {
    return runEditor(kSysmexUwam, std::move(lines), input);
}
ConvertResult convertAccess(Lines lines, const ConvertInput& input) {
    return runEditor(kAccess, std::move(lines), input);
}
ConvertResult convertPathFast(Lines lines, const ConvertInput& input) {
    return runEditor(kPathFast, std::move(lines), input);
}
ConvertResult convertLabgeoPt10(Lines lines, const ConvertInput& input) {
    return runEditor(kLabgeoPt10, std::move(lines), input);
}
ConvertResult convertDConcept(Lines lines, const ConvertInput& input) {
    return runEditor(kDConcept, std::move(lines), input);
}
ConvertResult convertAdamsHa8180(Lines lines, const ConvertInput& input) {
    return runEditor(kAdamsHa8180, std::move(lines), input);
}
ConvertResult convertAbl9(Lines lines, const ConvertInput& input) {
    return runEditor(kAbl9, std::move(lines), input);
}

} // namespace ql::conv::astm
