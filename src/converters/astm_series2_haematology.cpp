// Record editors of the haematology analysers that send ASTM records: "Yumizen-H500", "Sysmex-XN-550",
// "Sysmex-XN-1000", "Sysmex-XS-1000", "Coulter-DxH", "ABX-Pentra-400" and "ABX-Pentra-MS-CRP".

#include "converters/astm_series2.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"

#include <utility>

namespace ql::conv::astm {

namespace {

using namespace ql::literals;
using rec::field;
using rec::setField;

constexpr std::string_view kSampleAuto = "Sample #^auto";

// QC level from the last character of a control text: its level digit, "?" for anything else.
std::string levelFromLastDigit(std::string_view text) {
    if (!text.empty() && text.back() >= '1' && text.back() <= '3')
        return std::string(1, text.back());
    return "?";
}

// ---- Sysmex-XN-550, Sysmex-XN-1000, Sysmex-XS-1000

// The XN-1000 names itself in the header's sender field; it gets the class name in front of its serial parts:
// 'XN-1000^00-22^A1234' becomes 'Sysmex-XN-1000^00-22^A1234'.
void xn1000Sender(std::string& line, EditRun& run) {
    if (!text::iequals(run.className, "Sysmex-XN-1000"))
        return;
    std::string sent = caretsAsBlanks(field(line, 5));
    std::string first = text::word(sent, 1);
    std::string second = text::word(sent, 2);
    std::string value = "Sysmex-XN-1000";
    if (!second.empty())
        value += " " + sent.substr(sent.find(second, first.size()));
    line = setField(line, 5, mapChars(value, " ", '^'));
}

// Patient field 6 holds the name parts; the first two are kept.
void xnPatientName(std::string& line, EditRun&) {
    std::string name = field(line, 6);
    if (name.empty())
        return;
    line = setField(line, 6, caretWord(name, 1) + "^" + caretWord(name, 2));
}

// Order field 12 "Q" marks a control run; the control's lot ends with its level digit ("QC-86311").
void xnOrder(std::string& line, EditRun& run) {
    run.qc.isQc = field(line, 12) == "Q";
    if (!run.qc.isQc) {
        run.work.patientId = text::trim(rec::component(field(line, 4), 3));
        return;
    }
    run.qc.device = run.className;
    std::string control = mapChars(rec::component(field(line, 4), 3), "-", ' ');
    run.qc.lot = text::word(control, 2);
    run.qc.level = levelFromLastDigit(run.qc.lot);
}

void xsOrder(std::string& line, EditRun& run) {
    run.qc.isQc = field(line, 12) == "Q";
    if (!run.qc.isQc) {
        run.work.patientId = caretWord(field(line, 4), 1);
        return;
    }
    run.qc.device = "Sysmex-XS-1000";
    std::string control = text::trim(mapChars(field(line, 4), "^-", ' '));
    run.qc.level = levelFromLastDigit(control);
    run.qc.lot = text::word(control, 2);
}

// The analyser writes the test identifier with one "^" too many ("^^^^WBC^1").
void sysmexTest(std::string& line, EditRun&) {
    std::string test = field(line, 3);
    std::size_t at = test.find("^^^^");
    if (at == std::string::npos)
        return;
    test.replace(at, 4, "^^^");
    line = setField(line, 3, test);
}

// A patient record without an identifier of its own takes the one of the order.
void sysmexFinish(EditRun& run) {
    if (!run.qc.isQc)
        patientIdToEmptyPatients(run);
}

constexpr FieldEdit kXnH[] = {appendText("||"), call(xn1000Sender), packetTime(14)};
constexpr FieldEdit kXnP[] = {appendText("||||||"), copyField(4, 5, {}, When::SourceNotEmpty), call(xnPatientName)};
constexpr FieldEdit kXnO[] = {call(xnOrder), call(keepSampleId)};
constexpr FieldEdit kSysmexR[] = {call(sysmexTest), call(clearNormalFlag), copyField(12, 13)};
constexpr KindEdits kXnEdits[] = {{'H', kXnH}, {'P', kXnP}, {'O', kXnO}, {'R', kSysmexR}};

constexpr FieldEdit kXsH[] = {appendText("||"), packetTime(14)};
constexpr FieldEdit kXsP[] = {appendText("|||||"), copyField(4, 5, {}, When::SourceNotEmpty)};
constexpr FieldEdit kXsO[] = {call(xsOrder), call(keepSampleId)};
constexpr KindEdits kXsEdits[] = {{'H', kXsH}, {'P', kXsP}, {'O', kXsO}, {'R', kSysmexR}};

// ---- Yumizen-H500

void yumizenHeader(std::string& line, EditRun& run) {
    run.qc.isQc = text::upper(field(line, 12)) == "Q";
}

// The patient id is the digits of patient field 4; without any, the sample of the order one or two lines further
// down stands in.
void yumizenPatient(std::string& line, EditRun& run) {
    std::string id = digitsOf(field(line, 4));
    for (std::size_t offset = 1; id.empty() && offset <= 2; ++offset) {
        std::string_view next = run.lineAfter(offset);
        if (next.find("O|1|") != std::string_view::npos) {
            id = caretWord(field(next, 3), 1);
            break;
        }
    }
    run.work.patientId = id;
    line = setField(line, 4, id);
}

void yumizenOrder(std::string& line, EditRun& run) {
    run.work.sampleId = field(line, 3);
    line = setField(line, 4, digitsOf(run.work.sampleId));
}

// A control sample's name ends with its level: "L" low, "N" normal, "H" high.
void yumizenFinish(EditRun& run) {
    if (!run.qc.isQc)
        return;
    run.qc.device = "Yumizen-H500";
    run.qc.lot = run.work.sampleId;
    char last = run.work.sampleId.empty() ? '\0' : run.work.sampleId.back();
    run.qc.level = last == 'L' ? "1" : last == 'N' ? "2" : last == 'H' ? "3" : "";
}

constexpr FieldEdit kYumizenH[] = {call(yumizenHeader)};
constexpr FieldEdit kYumizenP[] = {call(yumizenPatient)};
constexpr FieldEdit kYumizenO[] = {call(yumizenOrder)};
constexpr FieldEdit kYumizenR[] = {joinWords(6, 1, 3, "^"), call(clearNormalFlag)};
constexpr KindEdits kYumizenEdits[] = {{'H', kYumizenH}, {'P', kYumizenP}, {'O', kYumizenO}, {'R', kYumizenR}};

// ---- Coulter-DxH

// The analyser separates components with "!".
void bangsToCarets(std::string& line, EditRun&) {
    line = mapChars(line, "!", '^');
}

void dxhPatient(std::string& line, EditRun&) {
    line = setField(line, 4, caretWord(field(line, 4), 1));
}

void dxhComment(std::string& line, EditRun& run) {
    run.work.orderComment = field(line, 4);
}

void dxhOrder(std::string& line, EditRun& run) {
    run.qc.isQc = field(line, 12) == "Q";
    line = setField(line, 4, caretWord(field(line, 4), 1));
    keepSampleId(line, run);
    line += "|||";
    line = setField(line, 30, run.work.orderComment);
}

// Field 4 carries value and flag ('7.5^H'); field 7 the range ('4.0^-^10.0'); fields 12 and 14 operator and time.
void dxhResult(std::string& line, EditRun&) {
    std::string valueAndFlag = field(line, 4);
    std::string range = field(line, 7);
    std::string operatorName = field(line, 12);
    std::string time = field(line, 14);
    if (!range.empty())
        line = setField(line, 6, caretWord(range, 1) + " " + caretWord(range, 3));
    line = setField(line, 14, "");
    line = setField(line, 4, caretWord(valueAndFlag, 1));
    line = setField(line, 7, caretWord(valueAndFlag, 2));
    line = setField(line, 11, operatorName);
    line = setField(line, 12, time);
}

constexpr FieldEdit kDxhEveryLine[] = {call(bangsToCarets)};
constexpr FieldEdit kDxhH[] = {stamp14(14, 14)};
constexpr FieldEdit kDxhP[] = {call(dxhPatient)};
constexpr FieldEdit kDxhC[] = {call(dxhComment)};
constexpr FieldEdit kDxhO[] = {call(dxhOrder)};
constexpr FieldEdit kDxhR[] = {call(dxhResult)};
constexpr KindEdits kDxhEdits[] = {{'H', kDxhH}, {'P', kDxhP}, {'C', kDxhC}, {'O', kDxhO}, {'R', kDxhR}};

// ---- ABX-Pentra-400, ABX-Pentra-MS-CRP

constexpr std::string_view kAbxUnits[] = {
    "Ref",     "mol/L", "mol/dL", "mmol/L", "mmol/dL", "µmol/L",     "µmol/dL", "nmol/L", "nmol/dL", "pmol/L",
    "pmol/dL", "g/L",   "g/dL",   "mg/L",   "mg/dL",   "µg/L",       "µg/dL",   "ng/L",   "ng/dL",   "mg/mL",
    "µg/mL",   "ng/mL", "pg/mL",  "µkat/L", "nkat/L",  "U/L",        "U/dL",    "mU/L",   "mU/dL",   "U/mL",
    "mU/mL",   "IU/L",  "IU/dL",  "mIU/L",  "mIU/dL",  "mIU/mL",     "mval/L",  "mEq/L",  "%",       "s",
    "KU/L",    "kIU/L", "g/mol",  "mg/g",   "DeltaA",  "DeltaA/min", "Delta%",  "IU/mL",
};
static_assert(std::size(kAbxUnits) == 48);

void abxUnitField(std::string& line, EditRun&) {
    line = setField(line, 5, abxUnit(field(line, 5)));
}

void abxPatient(std::string& line, EditRun& run) {
    std::string sex = field(line, 9);
    run.work.sexGiven = sex == "F" || sex == "M";
}

// A result the analyser flags "A" is handed on with a reservation note in the first free comment field.
void abxFlag(std::string& line, EditRun&) {
    if (text::upper(field(line, 7)) != "A")
        return;
    line = setField(line, 7, "");
    line += "||||||||||||";
    for (std::size_t f = 20; f <= 23; ++f)
        if (field(line, f).empty()) {
            line = setField(line, f, "Wert unter Vorbehalt");
            return;
        }
}

void abx400Test(std::string& line, EditRun&) {
    line = setField(line, 3, "^^^" + caretWord(field(line, 3), 2));
}

void abxMsCrpTest(std::string& line, EditRun&) {
    line = setField(line, 3, "^^^" + caretWord(field(line, 3), 1));
}

// A quality-control record: the packet is no measurement of a patient.
void abxQc(std::string&, EditRun& run) {
    run.setAside = true;
}

// The customer variant Kestrel needs the patient's sex: without it the measurement is discarded and the user told.
void abxFinish(EditRun& run) {
    if (run.setAside || !run.input.kestrel || run.work.sexGiven)
        return;
    run.setAside = true;
    run.notice = "Gerät "_cp + run.className +
                 ":\r\n\r\nAngabe Geschlecht fehlt!\r\nBitte wiederholen Sie die Messung.\r\n\r\n"
                 "Die Daten werden verworfen!\r\n";
}

constexpr FieldEdit kAbx400H[] = {copyField(5, 5, "ABX-Pentra-400^")};
constexpr FieldEdit kAbxMsCrpH[] = {copyField(5, 5, "ABX-Pentra-MS-CRP^")};
constexpr FieldEdit kAbxP[] = {call(abxPatient)};
constexpr FieldEdit kAbxO[] = {setText(4, kSampleAuto)};
constexpr FieldEdit kAbx400R[] = {call(abx400Test), call(abxUnitField), call(abxFlag)};
constexpr FieldEdit kAbxMsCrpR[] = {call(abxMsCrpTest), replaceChars(6, "^", ' '), copyField(12, 13), call(abxFlag)};
constexpr FieldEdit kAbxQ[] = {call(abxQc)};
constexpr KindEdits kAbx400Edits[] = {{'H', kAbx400H}, {'P', kAbxP}, {'O', kAbxO}, {'R', kAbx400R}, {'Q', kAbxQ}};
constexpr KindEdits kAbxMsCrpEdits[] = {{'H', kAbxMsCrpH}, {'P', kAbxP}, {'O', kAbxO}, {'R', kAbxMsCrpR}, {'Q', kAbxQ}};

constexpr std::string_view kAbxFailure = "Datei hat ungültiges Format (Geraetefilter) !";

} // namespace

std::string abxUnit(std::string_view code) {
    std::string sent = text::trim(code);
    // An empty field names no unit; it is no unreadable code.
    if (sent.empty())
        return sent;
    auto number = text::parseInt(sent);
    if (!number)
        throw ConvertError(codepage::utf8ToCp1252(kAbxFailure));
    if (*number >= 1 && *number <= 48)
        return codepage::utf8ToCp1252(kAbxUnits[*number - 1]);
    return sent;
}

const RecordEditor kYumizenH500{.classNames = "Yumizen-H500",
                                .keptKinds = "CHLOPR",
                                .edits = kYumizenEdits,
                                .cleanup = Cleanup::Every,
                                .keepNeedsBar = true,
                                .finish = yumizenFinish};
const RecordEditor kSysmexXn{.classNames = "Sysmex-XN-550|Sysmex-XN-1000",
                             .keptKinds = "CHLOPR",
                             .edits = kXnEdits,
                             .cleanup = Cleanup::FirstOfEach,
                             .finish = sysmexFinish};
const RecordEditor kSysmexXs1000{.classNames = "Sysmex-XS-1000",
                                 .keptKinds = "CHLOPR",
                                 .edits = kXsEdits,
                                 .cleanup = Cleanup::FirstOfEach,
                                 .finish = sysmexFinish};
const RecordEditor kCoulterDxh{
    .classNames = "Coulter-DxH", .keptKinds = "HLOPR", .edits = kDxhEdits, .everyLine = kDxhEveryLine};
const RecordEditor kAbxPentra400{.classNames = "ABX-Pentra-400",
                                 .keptKinds = "HLOPR",
                                 .edits = kAbx400Edits,
                                 .finish = abxFinish,
                                 .failureReasonUtf8 = kAbxFailure};
const RecordEditor kAbxPentraMsCrp{.classNames = "ABX-Pentra-MS-CRP",
                                   .keptKinds = "HLOPR",
                                   .edits = kAbxMsCrpEdits,
                                   .finish = abxFinish,
                                   .failureReasonUtf8 = kAbxFailure};

ConvertResult convertYumizenH500(Lines lines, const ConvertInput& input) {
    return runEditor(kYumizenH500, std::move(lines), input);
}
ConvertResult convertSysmexXn(Lines lines, const ConvertInput& input) {
    return runEditor(kSysmexXn, std::move(lines), input);
}
ConvertResult convertSysmexXs1000(Lines lines, const ConvertInput& input) {
    return runEditor(kSysmexXs1000, std::move(lines), input);
}
ConvertResult convertCoulterDxh(Lines lines, const ConvertInput& input) {
    return runEditor(kCoulterDxh, std::move(lines), input);
}
ConvertResult convertAbxPentra400(Lines lines, const ConvertInput& input) {
    return runEditor(kAbxPentra400, std::move(lines), input);
}
ConvertResult convertAbxPentraMsCrp(Lines lines, const ConvertInput& input) {
    return runEditor(kAbxPentraMsCrp, std::move(lines), input);
}

} // namespace ql::conv::astm
