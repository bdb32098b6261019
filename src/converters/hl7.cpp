/*
 * Converts an HL7 version 2 result message, one segment per line, into normalized H/P/O/R/L
 * records and builds the acknowledgement for three analyser classes, each described by one
 * Hl7Class row. run first passes on unchanged a packet that already begins with one of the row's
 * guard headers. Otherwise linePass walks the lines once: kindOf names each line's segment kind,
 * and rewrite calls the row's function for that kind, which returns the new record or nullopt to
 * remove the line. Every rewrite fills the one Work of the packet, and the optional closing step
 * writes values learned from later segments back into earlier records. run then judges
 * completeness from Work's counters, chooses AA or AE for the acknowledgement and sets the exit
 * for failed or blank packets.
 */
#include "converters/hl7.h"

#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <array>
#include <optional>
#include <string_view>

namespace ql::conv::hl7 {

namespace {

// Framing bytes of the acknowledgements: VT opens the message, FS followed by CR closes it, and CR
// also separates its MSH and MSA segments.
constexpr char VT = 0x0B;
constexpr char FS = 0x1C;
constexpr char CR = 0x0D;

// Other is the kind of a line that no mark of the class matches; rewrite returns nullopt for it,
// so linePass removes the line.
enum class Kind { Other, Header, Patient, Order, Comment, Result, Terminator };

// A line of this kind begins with `mark`; `fromIndex` > 0: only from that position of the list on (a "<TC" mark
// among the first lines is the end of an earlier transmission, not of this message).
struct SegmentKind {
    std::string_view mark;
    Kind kind = Kind::Other;
    std::size_t fromIndex = 0;
};

// What the line pass learns from the segments, emptied for every packet.
struct Work {
    // Header fields kept to be echoed in the acknowledgement; part2 and part3 are the second and
    // third blank-separated components of the sending application field.
    std::string device, part2, part3, facility, serial, date, controlId, processingId, versionId;
    // Values gathered from the segments; the closing step writes patientId, patientName,
    // orderComment and operatorId back into records that were emitted earlier.
    std::string patientId, patientName, sampleId, observationTime, operatorId, orderComment;
    // Number of the next result record. resultRecord adds the operator and the observation time
    // only while it is 1, so only the packet's first result carries them.
    int counter = 1;
    // Set by each class's header rewrite. Without it, run treats the packet as failed and sends no
    // acknowledgement.
    bool sawHeader = false;
    // Set by an order that names a control run. It lets a packet without a patient count as
    // complete, lets hemolyzerComment read the lot, and becomes out.qc.isQc.
    bool qc = false;
    bool blank = false;
    QcData qcData;
    // Counted by the rewrites. A positive acknowledgement needs a patient (or qc), an order and a
    // terminator.
    int patients = 0, orders = 0, terminators = 0;
};

using Rewrite = std::optional<std::string> (*)(const std::string& line, Work& w); // nullopt: the line is removed
using Closing = void (*)(Lines& lines, const Work& w);
using AckText = std::string (*)(const Work& w, bool positive);

// One row per analyser class; linePass and run read nothing else, so a class is its marks, five
// rewrites, an optional closing and an ack function. Entries of kinds past the used ones keep an
// empty mark, and kindOf skips them; run likewise skips empty guards. ack is called whenever a
// header was seen, so every row sets it.
struct Hl7Class {
    std::array<SegmentKind, 7> kinds;
    // Headers of a packet that already holds normalized records.
    std::array<std::string_view, 2> guards;
    // This way a frame byte such as VT in front of the mark does not hide it from kindOf.
    bool cutBeforeMsh = true; // text in front of "MSH" on a line is left off
    Rewrite header, patient, order, comment, result;
    Closing closing = nullptr;
    AckText ack;
    // When true, the acknowledgement is produced only if input.protocol is "TCPIP-HL7".
    bool ackOnlyOverTcpHl7 = false;
};

// Turns component separators into blanks, so that text::word can take the components of a field
// one by one.
std::string caretsToBlanks(std::string_view line) {
    return report::replaceChar(line, '^', ' ');
}

// A time of exactly 12 characters gets "00" appended as seconds; a time of any other length stays
// as it is.
std::string withSeconds(std::string time) {
    if (time.size() == 12)
        time += "00";
    return time;
}

std::string bars(std::size_t n) {
    return std::string(n, '|');
}

// The result record; the first of a packet carries the operator (field 11) and the observation time (field 12).
std::string resultRecord(Work& w, std::string_view test, std::string_view value, std::string_view unit,
                         std::string_view range, std::string_view flag, std::string_view status) {
    // For counter 1, test "^^^WBC" and value "5.2", the record begins "R|1|^^^WBC|5.2|". The two
    // fields after the status then receive the operator and the observation time.
    std::string r = "R|" + std::to_string(w.counter) + "|" + std::string(test) + "|" + std::string(value) + "|" +
                    std::string(unit) + "|" + std::string(range) + "|" + std::string(flag) + "||" +
                    std::string(status) + "||";
    if (w.counter == 1)
        r += w.operatorId + "|" + w.observationTime;
    // The counter runs on over the whole packet, so results are numbered 1, 2, 3 across all
    // orders.
    ++w.counter;
    return r;
}

// Every terminator mark becomes the same end record and is counted for the completeness check.
std::optional<std::string> keepTerminator(const std::string&, Work& w) {
    ++w.terminators;
    return "L|1|N";
}

std::optional<std::string> dropLine(const std::string&, Work&) {
    return std::nullopt;
}

// ---- Hemolyzer-3NG ----

std::optional<std::string> hemolyzerHeader(const std::string& segment, Work& w) {
    // Carets become blanks first, so words 1 to 3 of field 3 are the components of the sending
    // application. They are joined again with blanks in both the record and the acknowledgement.
    const std::string line = caretsToBlanks(segment);
    const std::string app = rec::field(line, 3);
    w.device = text::word(app, 1);
    w.part2 = text::word(app, 2);
    w.part3 = text::word(app, 3);
    w.facility = rec::field(line, 4);
    w.controlId = rec::field(line, 10);
    w.processingId = rec::field(line, 11);
    w.versionId = rec::field(line, 12);
    w.date = rec::field(line, 7);
    w.sawHeader = true;
    return "H|\\^&|||" + w.device + " " + w.part2 + " " + w.part3 + "|" + w.facility + "|||||" + w.processingId + "|" +
           w.controlId + "|" + w.versionId + "|" + w.date;
}

// Patient data is not read here. closeRecords later puts the patient id into field 4 and the
// Comment1 name into field 6.
std::optional<std::string> hemolyzerPatient(const std::string&, Work& w) {
    ++w.patients;
    return "P|1||||||";
}

std::optional<std::string> hemolyzerOrder(const std::string& segment, Work& w) {
    const std::string line = caretsToBlanks(segment);
    // The specimen field holds the sample id and, as its second component, the patient id. When
    // there is no patient id, the sample id is used in its place.
    const std::string specimen = rec::field(line, 5);
    w.sampleId = text::word(specimen, 1);
    w.patientId = text::word(specimen, 2);
    if (w.patientId.empty())
        w.patientId = w.sampleId;
    // Control runs and blank measurements name themselves in place of a patient. Compared whole: a patient id that
    // merely occurs inside one of these words ("C", "Blank") is a patient's.
    if (w.patientId == "QC")
        w.qc = true;
    if (w.patientId == "FastBlank")
        w.blank = true;
    // Field 9 becomes the observation time that resultRecord writes into the first result.
    w.observationTime = withSeconds(rec::field(line, 9));
    ++w.orders;
    // bars(28) pads the order record with empty fields, so the order comment that closeRecords
    // appends becomes its last field.
    return "O|1||" + report::sampleIdField(w.sampleId) + bars(28);
}

// Maps a comment kind and its one-character alarm code to readable text.
struct CommentText {
    std::string_view kind;
    std::string_view value;
    std::string_view text;
};

// Alarm codes of the comment kinds, compared whole and with case.
constexpr CommentText kCommentTexts[] = {
    {"Comment4", "x", "Overload"},
    {"Comment4", "n", "Noise"},
    {"Comment4", "g", "Distortion"},
    {"Comment4", "a", "Unstable Voltage"},
    {"Comment4", "v", "Improper Voltage"},
    {"Comment4", "H", "Unstable HGB"},
    {"Comment4", "h", "Unstable HGB Baseline"},
    {"Comment4", "R", "Atypical (histogram)"},
    {"Comment5", "p", "Atypical (histogram)"},
    {"Comment6", "X", "Overload"},
    {"Comment6", "N", "Noise"},
    {"Comment6", "G", "Distortion"},
    {"Comment6", "A", "Unstable Voltage"},
    {"Comment6", "V", "Improper Voltage"},
    {"Comment6", "L", "Range Exceeded"},
    {"Comment6", "Y", "Inadequate Lysis"},
    {"Comment6", "W", "Unintelligible Histogram"},
    {"Comment6", "D", "WBC Channel Dirty"},
    {"Comment7", "B", "Low sample volume"},
};

// The last character of the lot gives the control level: "L" is level 1, "N" is 2 and "H" is 3. An
// empty lot, or any other ending, gives "?".
std::string qcLevel(std::string_view lot) {
    if (lot.empty())
        return "?";
    switch (lot.back()) {
    case 'L':
        return "1";
    case 'N':
        return "2";
    case 'H':
        return "3";
    default:
        return "?";
    }
}

// Besides filling Work for some kinds, every comment segment is also written as a result record.
// Its test is named from words 2 to 4 of field 5, and its value is translated through
// kCommentTexts when a row matches.
std::optional<std::string> hemolyzerComment(const std::string& segment, Work& w) {
    const std::string line = caretsToBlanks(segment);
    const std::string kind = rec::field(line, 2);
    if (kind == "Comment1")
        w.patientName = rec::field(line, 3);
    else if (kind == "Comment3")
        w.orderComment = rec::field(line, 3);
    else if (kind == "Comment8" && w.qc) {
        // Control data is read only after an order has marked the packet as QC, so it relies on
        // the order segment coming before this comment.
        w.qcData.device = "Hemolyzer-3NG";
        const std::string lot = rec::field(line, 4);
        // An empty lot leaves any lot already set, while the level still becomes "?".
        if (!lot.empty())
            w.qcData.lot = lot;
        w.qcData.level = qcLevel(lot);
    }
    const std::string type = rec::field(line, 5);
    std::string test = text::word(type, 2);
    // Words 2 to 4 are joined with "-", so a type "x TEST PART SUB" gives "TEST-PART-SUB"; missing
    // words add nothing.
    for (std::size_t n : {3u, 4u})
        if (const std::string more = text::word(type, n); !more.empty())
            test += "-" + more;
    std::string value = rec::field(line, 3);
    // For example, kind "Comment6" with value "N" gives "Noise". The same letter under another
    // kind, or in another case, stays as sent.
    for (const auto& row : kCommentTexts)
        if (row.kind == kind && row.value == value) {
            value = row.text;
            break;
        }
    return resultRecord(w, "^^^" + test, value, rec::field(line, 4), "", "", "F");
}

std::optional<std::string> hemolyzerResult(const std::string& segment, Work& w) {
    const std::string line = caretsToBlanks(segment);
    // The test is the second component of field 4. Any test whose name contains "Histogram" yields
    // no record, and its line is removed.
    const std::string test = "^^^" + text::word(rec::field(line, 4), 2);
    if (test.find("Histogram") != std::string::npos)
        return std::nullopt;
    // Dashes in the range become blanks, so "4.0-10.0" is written as "4.0 10.0".
    return resultRecord(w, test, rec::field(line, 6), rec::field(line, 7),
                        report::replaceChar(rec::field(line, 8), '-', ' '), rec::field(line, 9), rec::field(line, 12));
}

// The kind of a record line: its first character, or the second behind a frame number.
char lineKind(const std::string& line) {
    if (line.size() < 2)
        return '\0';
    // A leading digit from 0 to 7 is read as a frame number, so "1P|..." has kind 'P'.
    return line[0] >= '0' && line[0] <= '7' ? line[1] : line[0];
}

// Runs after the whole line pass, so values from segments that follow a record (patient name,
// order comment, operator) still reach it. Only the first result gets the operator in field 11, as
// in resultRecord; later results are left untouched.
void closeRecords(Lines& lines, const Work& w, bool appendPatientId) {
    bool firstResult = true;
    for (auto& line : lines) {
        switch (lineKind(line)) {
        case 'P':
            // With appendPatientId, the id is added to the end of the patient record and becomes
            // its last field; otherwise it is set into field 4.
            if (appendPatientId)
                line += w.patientId;
            else
                line = rec::setField(line, 4, w.patientId);
            line = rec::setField(line, 6, w.patientName);
            break;
        case 'O':
            // The comment is appended, so it lands after the padding fields that the order rewrite
            // wrote.
            line += w.orderComment;
            break;
        case 'R':
            if (firstResult)
                line = rec::setField(line, 11, w.operatorId);
            firstResult = false;
            break;
        default:
            break;
        }
    }
}

void hemolyzerClosing(Lines& lines, const Work& w) {
    closeRecords(lines, w, false);
}

// Echoes the sending application, facility, date, control id, processing id and version from the
// header. MSA carries AA or AE with the control id, framed by VT in front and FS CR at the end.
std::string hemolyzerAck(const Work& w, bool positive) {
    return std::string(1, VT) + "MSH|^~\\&|||" + w.device + " " + w.part2 + " " + w.part3 + "|" + w.facility + "|" +
           w.date + "||ACK|" + w.controlId + "|" + w.processingId + "|" + w.versionId + CR + "MSA|" +
           (positive ? "AA" : "AE") + "|" + w.controlId + FS + CR;
}

// ---- Swelab-Alfa ----

std::optional<std::string> swelabHeader(const std::string& segment, Work& w) {
    const std::string line = caretsToBlanks(segment);
    const std::string app = rec::field(line, 3);
    w.device = text::word(app, 1);
    w.part2 = text::word(app, 2);
    w.date = rec::field(line, 8);
    w.controlId = rec::field(line, 10);
    w.processingId = rec::field(line, 11);
    w.versionId = rec::field(line, 12);
    w.sawHeader = true;
    // The header record spells the class name differently from the class itself, which is why this
    // class's guards list both prefixes.
    return "H|\\^&|||Swelab-Alpha " + w.device + " " + w.part2 + bars(9) + w.date;
}

// The patient id is appended later by swelabClosing, once the order segment has supplied it.
std::optional<std::string> swelabPatient(const std::string&, Work& w) {
    ++w.patients;
    return "P|1||";
}

std::optional<std::string> swelabOrder(const std::string& line, Work& w) {
    // Fields here are taken without turning carets into blanks, so their components stay joined by
    // "^".
    w.sampleId = rec::field(line, 4);
    w.patientId = rec::field(line, 5);
    // Field 23 becomes the observation time that resultRecord writes into the first result.
    w.observationTime = withSeconds(rec::field(line, 23));
    ++w.orders;
    return "O|1||" + report::sampleIdField(w.sampleId) + bars(26);
}

// The field text "" is HL7's explicit null.
std::string unlessNull(std::string value) {
    return value == "\"\"" ? std::string() : value;
}

// The note segment is removed, and its text is kept for closeRecords to append to the order
// record. A later note overwrites an earlier one.
std::optional<std::string> swelabComment(const std::string& line, Work& w) {
    w.orderComment = unlessNull(rec::field(line, 4));
    return std::nullopt;
}

std::optional<std::string> swelabResult(const std::string& line, Work& w) {
    // A result with id "OPID" names the operator; a null or empty value keeps the operator already
    // known. It is still written as a result record.
    const std::string id = rec::field(line, 4);
    if (id == "OPID")
        if (std::string op = unlessNull(rec::field(line, 6)); !op.empty())
            w.operatorId = op;
    return resultRecord(w, "^^^" + id, rec::field(line, 6), rec::field(line, 7),
                        report::replaceChar(rec::field(line, 8), '-', ' '), "", "F");
}

void swelabClosing(Lines& lines, const Work& w) {
    closeRecords(lines, w, true);
}

// Framed like hemolyzerAck, but it echoes the application as two caret-joined components, uses
// message type ACK^R01 and adds a character-set field.
std::string swelabAck(const Work& w, bool positive) {
    return std::string(1, VT) + "MSH|^~\\&||" + w.device + "^" + w.part2 + "||||" + w.date + "|ACK^R01|" + w.controlId +
           "|" + w.processingId + "|" + w.versionId + "||||||UNICODE UTF-8" + CR + "MSA|" + (positive ? "AA" : "AE") +
           "|" + w.controlId + FS + CR;
}

// ---- Omega-100 ----

std::optional<std::string> omegaHeader(const std::string& line, Work& w) {
    w.device = rec::field(line, 3);
    w.facility = rec::field(line, 4);
    // The serial is the text from four characters past the first "SN". For example, "Lab SN: 123"
    // gives "123".
    if (w.facility.find("SN: ") != std::string::npos)
        w.serial = w.facility.substr(w.facility.find("SN") + 4);
    w.date = rec::field(line, 7);
    w.controlId = rec::field(line, 10);
    w.sawHeader = true;
    return "H|\\^&|||Omega-100 " + w.device + " " + w.facility + bars(9) + w.date + "|" + w.controlId;
}

std::optional<std::string> omegaPatient(const std::string& line, Work& w) {
    ++w.patients;
    // Fields 4, 6 and 7 of the patient segment are copied straight into the patient record, so
    // this class has no closing step.
    return "P|1||" + rec::field(line, 4) + "||" + rec::field(line, 6) + "||" + rec::field(line, 7);
}

std::optional<std::string> omegaOrder(const std::string& line, Work& w) {
    w.sampleId = rec::field(line, 4);
    ++w.orders;
    return "O|1||" + report::sampleIdField(w.sampleId) + bars(26);
}

// Open ranges are closed with a bound far outside: "<5.0" reads as -10000 to 5.0, ">5.0" as 5.0 to 10000.
std::string omegaRange(const std::string& sent) {
    if (sent.find('<') != std::string::npos)
        return "-10000" + report::replaceChar(sent, '<', ' ');
    if (sent.find('>') != std::string::npos)
        return text::trim(report::replaceChar(sent, '>', ' ') + " 10000");
    return report::replaceChar(sent, '-', ' ');
}

std::optional<std::string> omegaResult(const std::string& line, Work& w) {
    // Carets of the test field become blanks, and the result is trimmed.
    const std::string test = "^^^" + text::trim(caretsToBlanks(rec::field(line, 4)));
    const std::string flag = rec::field(line, 9);
    std::string value = rec::field(line, 6);
    // A '<' or '>' in the flag is carried into the value, so value 5.0 with flag "<" is written as
    // "<5.0".
    if (flag.find('<') != std::string::npos)
        value = "<" + value;
    else if (flag.find('>') != std::string::npos)
        value = ">" + value;
    // Every result overwrites operator and time, but resultRecord writes them only into the first
    // result, which thus gets its own segment's fields 17 and 15.
    w.operatorId = rec::field(line, 17);
    w.observationTime = rec::field(line, 15);
    return resultRecord(w, test, value, rec::field(line, 7), omegaRange(rec::field(line, 8)), "", rec::field(line, 12));
}

// Unlike the other acknowledgements, this text has no VT and FS framing. Only the serial and the
// control id come from the packet, and the negative answer leaves the text field after the control
// id empty.
std::string omegaAck(const Work& w, bool positive) {
    return "MSH|^~\\&|POCcelerator|xxx SN: " + w.serial +
           "|opTricon opTrilyzer||20120420092336||ORU^R01|MSG13|P|2.4|||NE|NE|D|" + CR + "MSA|" +
           (positive ? "AA|" + w.controlId + "|Nachricht OK|||" : "AE|" + w.controlId + "||||");
}

// ---- the classes ----

// clang-format off
constexpr Hl7Class kOmega100 = {
    .kinds = {{{"MSH", Kind::Header}, {"PID", Kind::Patient}, {"OBR", Kind::Order}, {"OBX", Kind::Result},
               {"<FS", Kind::Terminator}}},
    // The prefix this converter writes itself.
    .guards = {"H|\\^&|||Omega-100 "},
    .cutBeforeMsh = false,
    .header = &omegaHeader, .patient = &omegaPatient, .order = &omegaOrder, .comment = &dropLine,
    .result = &omegaResult, .closing = nullptr, .ack = &omegaAck};

// Here the "SFT" segment is counted as the patient, and "<TC" counts as a terminator only from
// list position 4 on.
constexpr Hl7Class kSwelabAlfa = {
    .kinds = {{{"MSH", Kind::Header}, {"SFT", Kind::Patient}, {"OBR", Kind::Order}, {"NTE", Kind::Comment},
               {"OBX", Kind::Result}, {"<FS", Kind::Terminator}, {"<TC", Kind::Terminator, 4}}},
    // The class name, and the header this converter writes ("Alpha").
    .guards = {"H|\\^&|||Swelab-Alfa", "H|\\^&|||Swelab-Alpha"},
    .header = &swelabHeader, .patient = &swelabPatient, .order = &swelabOrder, .comment = &swelabComment,
    .result = &swelabResult, .closing = &swelabClosing, .ack = &swelabAck, .ackOnlyOverTcpHl7 = true};

// "<FS" also ends a message: the receiver's HL7 framing ends every message with that line, and a packet without
// a terminator would be rejected after the analyser was told it arrived.
constexpr Hl7Class kHemolyzer3Ng = {
    .kinds = {{{"MSH", Kind::Header}, {"PID", Kind::Patient}, {"OBR", Kind::Order}, {"NTE", Kind::Comment},
               {"OBX", Kind::Result}, {"<TC", Kind::Terminator, 4}, {"<FS", Kind::Terminator}}},
    .guards = {"H|\\^&|||Hemolyzer-3NG"},
    .header = &hemolyzerHeader, .patient = &hemolyzerPatient, .order = &hemolyzerOrder,
    .comment = &hemolyzerComment, .result = &hemolyzerResult, .closing = &hemolyzerClosing, .ack = &hemolyzerAck};
// clang-format on

Kind kindOf(const Hl7Class& cls, const std::string& line, std::size_t index) {
    // The first row whose mark begins the line, and whose fromIndex is reached, decides the kind.
    // index counts only the lines kept so far, so a "<TC" line at position 2 matches no row and is
    // removed.
    for (const auto& k : cls.kinds)
        if (!k.mark.empty() && line.starts_with(k.mark) && index >= k.fromIndex)
            return k.kind;
    return Kind::Other;
}

std::optional<std::string> rewrite(const Hl7Class& cls, Kind kind, const std::string& line, Work& w) {
    switch (kind) {
    case Kind::Header:
        return cls.header(line, w);
    case Kind::Patient:
        return cls.patient(line, w);
    case Kind::Order:
        return cls.order(line, w);
    case Kind::Comment:
        return cls.comment(line, w);
    case Kind::Result:
        return cls.result(line, w);
    case Kind::Terminator:
        return keepTerminator(line, w);
    case Kind::Other:
        break;
    }
    return std::nullopt;
}

// Rewrites the list in place from top to bottom. A rewritten line replaces the original and the
// index moves on; a removed line is erased and the same index is read again.
void linePass(const Hl7Class& cls, Lines& lines, Work& w) {
    std::size_t i = 0;
    while (i < lines.size()) {
        std::string line = lines[i];
        // Lines of fewer than four characters are erased before any mark is looked for.
        if (line.size() < 4) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (cls.cutBeforeMsh)
            if (const auto msh = line.find("MSH"); msh != std::string::npos && msh > 0)
                line.erase(0, msh);
        if (auto rewritten = rewrite(cls, kindOf(cls, line, i), line, w)) {
            lines[i] = std::move(*rewritten);
            ++i;
        } else {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

ConvertResult run(const Hl7Class& cls, Lines lines, const ConvertInput& input) {
    // A packet whose first line already begins with one of the class's own header prefixes is
    // passed on untouched, so records that were converted earlier are not converted again.
    for (auto guard : cls.guards)
        if (!guard.empty() && !lines.empty() && lines.front().starts_with(guard))
            return report::passOn(std::move(lines));

    Work w;
    ConvertResult out;
    bool failed = false;
    try {
        linePass(cls, lines, w);
        if (!w.sawHeader)
            throw ConvertError(); // not an HL7 message: nothing to answer, nothing to read
        if (cls.closing)
            cls.closing(lines, w);
    } catch (...) {
        failed = true;
    }

    // For example, a packet with header, order and terminator but no patient segment is answered
    // AE, unless its order marked it as QC.
    const bool complete = !failed && (w.patients > 0 || w.qc) && w.orders > 0 && w.terminators > 0;
    // The acknowledgement is built for failed packets too, as long as a header supplied the fields
    // to echo.
    const bool answer = w.sawHeader && (!cls.ackOnlyOverTcpHl7 || input.protocol == "TCPIP-HL7");
    if (answer) {
        out.ackFileName = text::trim(input.deviceClass) + ".ack";
        out.ackBytes = cls.ack(w, complete) + "\r\n";
    }
    // A failed packet returns no records, only the error reason and, if one was built, the
    // acknowledgement.
    if (failed) {
        out.exit = PacketExit::Error;
        out.reason = invalidFormatReason();
        return out;
    }
    out.lines = std::move(lines);
    out.qc = w.qcData;
    out.qc.isQc = w.qc;
    // A blank measurement keeps its records but ends with exit NoTest.
    if (w.blank) {
        out.exit = PacketExit::NoTest;
        out.reason = std::string(report::kNoTestReason);
    }
    return out;
}

} // namespace

ConvertResult convertOmega100(Lines lines, const ConvertInput& input) {
    return run(kOmega100, std::move(lines), input);
}

ConvertResult convertSwelabAlfa(Lines lines, const ConvertInput& input) {
    return run(kSwelabAlfa, std::move(lines), input);
}

ConvertResult convertHemolyzer3Ng(Lines lines, const ConvertInput& input) {
    return run(kHemolyzer3Ng, std::move(lines), input);
}

} // namespace ql::conv::hl7
