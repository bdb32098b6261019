#include "converters/astm_series1.h"

#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <algorithm>
#include <utility>

namespace ql::conv::astm {

// Every run starts with fresh QC data (flag cleared, nothing recognised), so the classes that detect QC runs need
// no start step of their own to clear them.

namespace {

using rec::field;
using rec::setField;

constexpr std::string_view kSampleAuto = "Sample #^auto";

// Patient field 8: a date of 10 characters (year, month, day with separators) becomes yyyymmdd. Any other length
// is left as sent, so that no birth date of another packet can reach this one.
void birthDate(std::string& line, EditRun& run) {
    std::string sent = field(line, 8);
    if (sent.size() != 10)
        return;
    run.work.birthDate = sent.substr(0, 4) + sent.substr(5, 2) + sent.substr(8, 2);
    line = setField(line, 8, run.work.birthDate);
}

// Header field 12 "Q" marks a QC run.
void qcFromHeader(std::string& line, EditRun& run) {
    run.qc.isQc = field(line, 12) == "Q";
}

// Comment text: field 4 loses its leading "^"; when nothing is left it becomes a single blank.
void commentText(std::string& line, EditRun&) {
    std::string textPart = field(line, 4);
    textPart.erase(0, textPart.find_first_not_of('^'));
    if (!textPart.empty()) {
        line = setField(line, 4, textPart);
        return;
    }
    // setField trims the value, so the line is rebuilt here with the same rule and a blank in field 4.
    if (rec::fieldRaw(line, 4) == " ")
        return;
    std::string rebuilt;
    std::size_t count = std::max<std::size_t>(4, rec::fieldCount(line));
    for (std::size_t i = 1; i <= count; ++i) {
        rebuilt += i == 4 ? std::string(" ") : field(line, i);
        rebuilt += '|';
    }
    line = std::move(rebuilt);
}

// Result field 3 (test identifier): an empty one is named after the sample; otherwise characters are removed from
// the first three places until it starts with "^^^". A field with fewer than three "^" cannot get there and stays.
void testField(std::string& line, EditRun& run) {
    std::string test = field(line, 3);
    if (test.empty()) {
        const std::string& name = run.work.sampleName;
        line = setField(line, 3, name.empty() ? std::string("^^^ohne Inhalt") : "^^^" + name + " ohne Inhalt");
        return;
    }
    if (std::count(test.begin(), test.end(), '^') < 3)
        return;
    while (!test.starts_with("^^^")) {
        std::size_t p = test.find_first_not_of('^');
        test.erase(p, 1); // p < 3: there are at least three "^" and the text does not start with three of them
    }
    line = setField(line, 3, test);
}

void finishWithQc(EditRun& run, std::string device, std::string level, std::string lot) {
    if (!run.qc.isQc)
        return;
    run.qc.device = std::move(device);
    run.qc.level = text::trim(level);
    run.qc.lot = text::trim(lot);
}

// ---- Osmetech, OPTI-R, OPTI-CCATS, OPTI-CCA-TS2

void optiOrder(std::string& line, EditRun& run) {
    if (!text::iequals(run.className, "OPTI-CCA-TS2"))
        return;
    run.work.sampleId = text::upper(beforeCaret(field(line, 4)));
    run.qc.isQc = run.work.sampleId == "QC" || run.work.sampleId == "SRC";
    if (run.qc.isQc) {
        run.work.controlText = splitControlText(field(line, 16));
        run.work.qcLotText = field(line, 19);
    }
}

void optiFinish(EditRun& run) {
    finishWithQc(run, run.className + "-" + run.work.sampleId, run.work.controlText[1], run.work.qcLotText);
}

constexpr FieldEdit kOptiH[] = {stamp14(14, 14)};
constexpr FieldEdit kOptiP[] = {call(birthDate)};
constexpr FieldEdit kOptiO[] = {call(optiOrder), setText(4, kSampleAuto)};
constexpr FieldEdit kOptiR[] = {stamp14(12, 13), joinWords(6, 1, 3)};
constexpr KindEdits kOptiEdits[] = {{'H', kOptiH}, {'P', kOptiP}, {'O', kOptiO}, {'R', kOptiR}};

// ---- GEM3000

constexpr std::pair<std::string_view, std::string_view> kGemSpecimens[] = {
    {"A", "Arterial^sample"},
    {"V", "Venous^sample"},
    {"C", "Capillary^sample"},
    {"I", "QC^sample"},
    {"Q", "Parallel^QC^sample"},
    {"O", "Other^sample"},
    {"AB", "Arterial^bypass^sample"},
    {"VB", "Venous^bypass^sample"},
    {"CB", "Capillar^bypass^sample"},
    {"OB", "Other^bypass^sample"},
    {"P", "Calibration^Protocol^sample"},
};

// The analyser may put other text in front of its first header record.
void gemStart(EditRun& run) {
    if (run.lines.empty())
        return;
    std::string& first = run.lines.front();
    std::size_t at = first.find("1H|");
    if (at != std::string::npos && at > 0)
        first.erase(0, at);
}

void gemSpecimen(std::string& line, EditRun&) {
    std::string code = field(line, 16);
    for (const auto& [from, to] : kGemSpecimens)
        if (code == from) {
            line = setField(line, 16, to);
            return;
        }
}

void gemResultStatus(std::string& line, EditRun&) {
    line = setField(line, 9, field(line, 4).empty() ? "X" : "F");
}

constexpr FieldEdit kGemP[] = {replaceChars(6, ",", '^')};
constexpr FieldEdit kGemO[] = {copyField(4, 3, "Sample #^", When::TargetEmpty), call(gemSpecimen)};
constexpr FieldEdit kGemR[] = {appendText("|||"), call(gemResultStatus), copyField(12, 13, {}, When::TargetEmpty)};
constexpr KindEdits kGemEdits[] = {{'P', kGemP}, {'O', kGemO}, {'R', kGemR}};

// ---- AQT90

void aqtOrder(std::string& line, EditRun& run) {
    run.work.sampleId = text::upper(text::mid(beforeCaret(field(line, 4)), 1, 2));
    run.qc.isQc = run.work.sampleId == "QC";
    if (run.qc.isQc)
        run.work.controlText = splitControlText(field(line, 16));
}

void aqtFinish(EditRun& run) {
    finishWithQc(run, "AQT90", run.work.controlText[0], run.work.controlText[1]);
}

constexpr FieldEdit kAqtO[] = {call(aqtOrder)};
constexpr FieldEdit kAqtR[] = {replaceChars(6, "^", ' ')};
constexpr KindEdits kAqtEdits[] = {{'O', kAqtO}, {'R', kAqtR}};

// ---- ACL7000

constexpr FieldEdit kAclO[] = {copyField(4, 3, "Sample #^", When::TargetEmpty)};
constexpr FieldEdit kAclR[] = {copyField(12, 13, {}, When::TargetEmpty)};
constexpr KindEdits kAclEdits[] = {{'O', kAclO}, {'R', kAclR}};

// ---- COBAS

void cobasHeader(std::string& line, EditRun& run) {
    run.qc.isQc = text::upper(field(line, 11)) == "QC";
}

void cobasOrder(std::string& line, EditRun& run) {
    run.work.sampleId = text::upper(beforeCaret(field(line, 4)));
    if (run.work.sampleId == "QC")
        run.qc.isQc = true; // a run the header marked as QC stays one
    if (!run.qc.isQc)
        line = setField(line, 4, kSampleAuto);
    run.work.controlText = splitControlText(field(line, 16));
}

void cobasFinish(EditRun& run) {
    finishWithQc(run, "COBAS", run.work.controlText[1], run.work.controlText[2]);
}

constexpr FieldEdit kCobasH[] = {call(cobasHeader), stamp14(14, 14)};
constexpr FieldEdit kCobasP[] = {call(birthDate)};
constexpr FieldEdit kCobasO[] = {call(cobasOrder)};
constexpr FieldEdit kCobasR[] = {stamp14(12, 13), joinWords(6, 1, 2, "^\\")};
constexpr KindEdits kCobasEdits[] = {{'H', kCobasH}, {'P', kCobasP}, {'O', kCobasO}, {'R', kCobasR}};

// ---- PICCOLO-Xpress

void piccoloPatient(std::string& line, EditRun& run) {
    run.work.sampleName = field(line, 16);
    run.qc.isQc = run.work.sampleName == "Control";
}

void piccoloOrder(std::string& line, EditRun& run) {
    run.work.orderComment = mapChars(field(line, 5), "^", '\0');
    line = setField(line, 30, run.work.orderComment);
    run.work.resultTime = field(line, 7);
    run.work.operatorName = field(line, 11);
}

// The first result carries the operator and the result time of the order.
void piccoloResult(std::string& line, EditRun& run) {
    if (field(line, 2) != "1")
        return;
    line += "|||||";
    line = setField(line, 11, run.work.operatorName);
    line = setField(line, 12, run.work.resultTime);
}

void piccoloFinish(EditRun& run) {
    finishWithQc(run, "PICCOLO-Xpress", "1", "kA");
}

constexpr FieldEdit kPiccoloH[] = {call(qcFromHeader)};
constexpr FieldEdit kPiccoloP[] = {call(piccoloPatient)};
constexpr FieldEdit kPiccoloO[] = {setText(4, kSampleAuto), appendText("|||||||"), call(piccoloOrder)};
constexpr FieldEdit kPiccoloR[] = {call(piccoloResult), call(testField)};
constexpr FieldEdit kPiccoloC[] = {call(commentText)};
constexpr KindEdits kPiccoloEdits[] = {
    {'H', kPiccoloH}, {'P', kPiccoloP}, {'O', kPiccoloO}, {'R', kPiccoloR}, {'C', kPiccoloC}};

// ---- ABX-ASTM

constexpr FieldEdit kAbxO[] = {setText(4, kSampleAuto)};
constexpr FieldEdit kAbxR[] = {copyField(12, 13)};
constexpr KindEdits kAbxEdits[] = {{'O', kAbxO}, {'R', kAbxR}};

// ---- ABX-ESAT

// A 14-character date-time in `from` moves to `to` when `to` is empty.
void moveStamp(std::string& line, std::size_t from, std::size_t to) {
    std::string stamp = field(line, from);
    if (stamp.size() != 14 || !field(line, to).empty())
        return;
    line = setField(line, to, stamp);
    line = setField(line, from, "");
}

void esatHeader(std::string& line, EditRun&) {
    if (field(line, 5) == "SAT")
        line = setField(line, 5, "ABX-eSAT^" + field(line, 12));
    line += "|||";
    moveStamp(line, 13, 14);
}

void esatResult(std::string& line, EditRun&) {
    moveStamp(line, 13, 12);
}

constexpr FieldEdit kEsatH[] = {call(esatHeader)};
constexpr FieldEdit kEsatO[] = {copyReplacing(4, 5, "^", ' ', "Sample #^")};
constexpr FieldEdit kEsatR[] = {call(esatResult)};
constexpr KindEdits kEsatEdits[] = {{'H', kEsatH}, {'O', kEsatO}, {'R', kEsatR}};

// ---- DocUReader

// Patient field 4 is the request ident; control strips name their level there. Without a sample name of its own,
// the reader names empty test fields after it.
void docuPatient(std::string& line, EditRun& run) {
    run.work.requestIdent = field(line, 4);
    run.work.sampleName = run.work.requestIdent;
    const std::string& id = run.work.requestIdent;
    if (id == "L1" || id == "L2" || id == "L3")
        run.qc.level = id.substr(1);
    else if (id.find("fstreifen") != std::string::npos)
        run.qc.level = "4";
}

// Order field 3 holds the sample number, possibly behind a "QC" marker. Without any digit the packet is unreadable.
void docuOrder(std::string& line, EditRun& run) {
    std::string sent = field(line, 3);
    std::string digits;
    for (char c : sent)
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.empty())
        throw ConvertError();
    std::size_t nonZero = digits.find_first_not_of('0');
    line = setField(line, 4, nonZero == std::string::npos ? std::string("0") : digits.substr(nonZero));
    run.qc.isQc = sent.starts_with("QC");
}

// The reader sends UTF-8 for a few signs ("°"); the lead byte 0xC2 ("Â" in Windows-1252) is dropped.
void dropLeadByte(std::string& line, EditRun&) {
    std::erase(line, '\xC2');
}

void docuFinish(EditRun& run) {
    if (run.qc.isQc) {
        run.qc.device = "DocUReader";
        run.qc.lot = "kA";
    }
}

constexpr FieldEdit kDocuH[] = {call(qcFromHeader)};
constexpr FieldEdit kDocuP[] = {call(docuPatient)};
constexpr FieldEdit kDocuO[] = {call(docuOrder)};
constexpr FieldEdit kDocuR[] = {call(testField), call(dropLeadByte)};
constexpr FieldEdit kDocuC[] = {call(commentText)};
constexpr KindEdits kDocuEdits[] = {{'H', kDocuH}, {'P', kDocuP}, {'O', kDocuO}, {'R', kDocuR}, {'C', kDocuC}};

} // namespace

const RecordEditor kOpti{.classNames = "Osmetech|OPTI-R|OPTI-CCATS|OPTI-CCA-TS2",
                         .keptKinds = "HLOPR",
                         .edits = kOptiEdits,
                         .finish = optiFinish};
const RecordEditor kGem3000{.classNames = "GEM3000", .keptKinds = "CHLOPR", .edits = kGemEdits, .start = gemStart};
const RecordEditor kAqt90{.classNames = "AQT90", .keptKinds = "CHLOPR", .edits = kAqtEdits, .finish = aqtFinish};
const RecordEditor kAcl7000{.classNames = "ACL7000", .keptKinds = "CHLOPR", .edits = kAclEdits};
const RecordEditor kCobas{.classNames = "COBAS", .keptKinds = "HLOPR", .edits = kCobasEdits, .finish = cobasFinish};
const RecordEditor kPiccoloXpress{.classNames = "PICCOLO-Xpress",
                                  .keptKinds = "CHLOPR",
                                  .edits = kPiccoloEdits,
                                  .finish = piccoloFinish,
                                  .failureNoNotice = true};
const RecordEditor kAbxAstm{.classNames = "ABX-ASTM", .keptKinds = "HLOPR", .edits = kAbxEdits};
const RecordEditor kAbxEsat{.classNames = "ABX-ESAT", .keptKinds = "CHLOPR", .edits = kEsatEdits};
const RecordEditor kDocUReader{.classNames = "DocUReader",
                               .keptKinds = "CHLOPR",
                               .edits = kDocuEdits,
                               .finish = docuFinish,
                               .failureNoNotice = true};

ConvertResult convertOpti(Lines lines, const ConvertInput& input) {
    return runEditor(kOpti, std::move(lines), input);
}
ConvertResult convertGem3000(Lines lines, const ConvertInput& input) {
    return runEditor(kGem3000, std::move(lines), input);
}
ConvertResult convertAqt90(Lines lines, const ConvertInput& input) {
    return runEditor(kAqt90, std::move(lines), input);
}
ConvertResult convertAcl7000(Lines lines, const ConvertInput& input) {
    return runEditor(kAcl7000, std::move(lines), input);
}
ConvertResult convertCobas(Lines lines, const ConvertInput& input) {
    return runEditor(kCobas, std::move(lines), input);
}
ConvertResult convertPiccoloXpress(Lines lines, const ConvertInput& input) {
    return runEditor(kPiccoloXpress, std::move(lines), input);
}
ConvertResult convertAbxAstm(Lines lines, const ConvertInput& input) {
    return runEditor(kAbxAstm, std::move(lines), input);
}
ConvertResult convertAbxEsat(Lines lines, const ConvertInput& input) {
    return runEditor(kAbxEsat, std::move(lines), input);
}
ConvertResult convertDocUReader(Lines lines, const ConvertInput& input) {
    return runEditor(kDocUReader, std::move(lines), input);
}

ConvertResult convertDateiAstm(Lines lines, const ConvertInput&) {
    if (lines.empty())
        return report::invalidFormat();
    ConvertResult result;
    result.lines = std::move(lines);
    return result;
}

} // namespace ql::conv::astm
