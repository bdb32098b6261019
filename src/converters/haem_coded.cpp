/*
 * Converts haematology packets whose lines carry a code byte in front, and two further MICROS
 * forms, into header, patient, order, result and terminator records. convertMicros tries the
 * 406-character text frame first, then code-byte lines with a header as the fourth line, then an
 * ASTM variant whose third line names MICROSEMI. convertCoulterAct reads only code-byte lines and
 * passes anything else on unchanged. For code-byte lines, a first pass fills a Work and the QC
 * data. A second pass over the same lines turns each test-code line into a result record, using
 * what the first pass found. A CodedClass row holds the differences between the device classes.
 */
#include "converters/haem_coded.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/device_date.h"
#include "converters/haem_frames.h"
#include "converters/report_common.h"

#include <algorithm>
#include <utility>

namespace ql::conv::haem {

namespace {

using namespace ql::literals;

// Line codes (the first byte of a line).
constexpr unsigned char kHeader = 255;
constexpr unsigned char kDevice = 251;
constexpr unsigned char kSerial = 254;
constexpr unsigned char kSoftware = 'p';
constexpr unsigned char kDate = 'q';
constexpr unsigned char kSample = 'u';
constexpr unsigned char kPatient = 'v';
constexpr unsigned char kOperator = 0x83;
constexpr unsigned char kEnd = 253;
// Both passes over code-byte lines stop after this many lines, even when no end line comes.
constexpr std::size_t kMaxLines = 300;

// What differs between the classes reading code-byte lines.
struct CodedClass {
    std::string_view className;
    std::string_view device; // header field 5 starts with it
    std::string_view qcDevice;
    bool rebuildsList;       // otherwise the records follow the received lines
    bool mxLots;             // sample ids "MX..." name a QC lot and level
    bool wert43TimesTen;     // QC runs report "Wert43" a tenth of its value
    bool statusAtCharacter8; // the status comes in its own column before the flag
    bool levelUpperCase;     // the QC level letter is read without regard to case
    bool laterHeaderEndsRun; // a later "TEST-RES" header marks the packet as without tests
};

// The columns follow the CodedClass fields in order; the two MICROS rows differ only in their
// names and in wert43TimesTen.
constexpr CodedClass kCodedClasses[] = {
    {"MICROS-AH", "ABX", "Micros-AH", true, true, false, false, false, true},
    {"Micros-Emi", "ABX", "Micros-Emi", true, true, true, false, false, true},
    {"COULTER_ACT", "COULTER_ACT", "COULTER_ACT", false, false, false, true, true, false},
};

// The device class is trimmed and compared without regard to case; an unknown class falls back to
// the first row, so it is read as MICROS-AH.
const CodedClass& codedClass(std::string_view deviceClass) {
    for (const CodedClass& c : kCodedClasses)
        if (text::iequals(c.className, text::trim(deviceClass)))
            return c;
    return kCodedClasses[0];
}

// An empty line gives code 0, which is neither a line code nor a test code, so both passes skip
// it.
unsigned char code(std::string_view line) {
    return line.empty() ? 0 : static_cast<unsigned char>(line[0]);
}

using report::digitsOf;

// A text of zeros only becomes empty: "0012" gives "12", "000" gives "".
std::string withoutLeadingZeros(std::string s) {
    s.erase(0, s.find_first_not_of('0') == std::string::npos ? s.size() : s.find_first_not_of('0'));
    return s;
}

// Statuses the record interpretation accepts. Any other character is an abnormal mark of the device, not a status;
// in the status field it would reject a packet of valid results.
bool acceptedStatus(std::string_view s) {
    // Only the first character is checked against the set.
    return s.empty() || std::string_view("!*ABCFGNORSTUVWXcefxz").find(s[0]) != std::string_view::npos;
}

// Used by the text frame. A status outside the accepted set moves into the flag only when the flag
// is empty and is dropped otherwise. For example, flag "" with status "D" gives flag "D", while
// flag "H" with status "D" gives flag "H" and no status.
void keepStatusOutOfRejection(std::string& flag, std::string& status) {
    if (acceptedStatus(status))
        return;
    if (flag.empty())
        flag = status;
    status.clear();
}

// Moves the decimal point one place to the right ("1.23" -> "12.3", "12" -> "120").
std::string timesTen(std::string v) {
    for (char& c : v)
        if (c == ',')
            c = '.';
    std::size_t dot = v.find('.');
    if (dot == std::string::npos)
        return v + "0";
    // Commas become points first. "1.23" has its dot at 1, erasing it gives "123", and the point
    // is put back at 2, giving "12.3"; "1,5" gives "15".
    v.erase(dot, 1);
    if (dot + 1 < v.size())
        v.insert(dot + 1, ".");
    return v;
}

// Filled by the first pass over code-byte lines; time starts as the packet stamp and a date line
// replaces it.
struct Work {
    std::string device1, device2, device3, sample, request, patient, operatorName, time;
};

// The header line (code 255): "TEST-RES" at characters 3 to 10 marks a run without tests; "QC" at 3 to 4 a QC run
// whose level is the last character. False for a run without tests.
bool readHeader(std::string_view line, const CodedClass& cls, QcData& qc) {
    if (text::mid(line, 3, 8) == "TEST-RES")
        return false;
    qc.isQc = text::mid(line, 3, 2) == "QC";
    // The level is set only for a QC header and otherwise keeps its old value, which is why
    // convertCodedLines clears it before the first call.
    if (qc.isQc && !line.empty()) {
        char last = cls.levelUpperCase ? text::toUpper(line.back()) : line.back();
        // For example, a header ending in "M" gives level "2"; with levelUpperCase a lower-case
        // "m" does too.
        qc.level = last == 'M' ? "2" : last == 'L' ? "1" : last == 'H' ? "3" : "";
    }
    return true;
}

void readSample(std::string_view line, const CodedClass& cls, Work& w, QcData& qc) {
    // The id is characters 3 to 22, trimmed and without leading zeros.
    w.sample = withoutLeadingZeros(text::trim(text::mid(line, 3, 20)));
    // An "MC" id sets the lot to the id without its last two characters, and takes its last
    // character as level only when the header gave none. An "MX" id (mxLots classes only) always
    // overrides the level, mapping L, N and H to 1, 2 and 3.
    if (text::istartsWith(w.sample, "MC")) {
        qc.lot = w.sample.substr(0, w.sample.size() - 2);
        if (qc.level.empty())
            qc.level = w.sample.substr(w.sample.size() - 1);
    } else if (cls.mxLots && text::istartsWith(w.sample, "MX")) {
        qc.lot = w.sample.substr(2);
        char last = w.sample.back();
        qc.level = last == 'L' ? "1" : last == 'N' ? "2" : last == 'H' ? "3" : std::string(1, last);
    }
}

// One result line; empty when the line gives no result (not a test code, or no value sent).
std::string resultRecord(std::string_view line, std::size_t n, const CodedClass& cls, const Work& w, const QcData& qc) {
    unsigned char c = code(line);
    std::string name;
    // Codes 33 to 80 name Wert1 to Wert48 as the code minus 32, so code 40 gives Wert8. Code 83 is
    // Wert51. The header, device, date, sample, patient and operator codes are none of these, so
    // those lines give no record.
    if (c >= 33 && c <= 80)
        name = "Wert" + std::to_string(c - 32);
    else if (c == 83)
        name = "Wert51";
    else
        return {};
    // The record number is the line's index in the packet, so numbers have gaps wherever lines
    // give no result.
    const std::string head = "R|" + std::to_string(n) + "|^^^" + name + "|";
    const std::string tail = "||" + w.operatorName + "|" + w.time;
    // Wert48 and Wert51 are texts of 12 and 6 characters, taken as sent without codedValue; they
    // carry operator and time only as record 1.
    if (name == "Wert48" || name == "Wert51") {
        std::string value = text::trim(text::mid(line, 3, name == "Wert48" ? 12 : 6));
        if (value.empty())
            return {};
        return head + value + "|||||" + (n == 1 ? tail : std::string());
    }
    // Other results need exactly 9 characters: the value at 3 to 7, a status column at 8 and the
    // flag at 9.
    if (line.size() != 9)
        return {};
    std::string sent = text::mid(line, 3, 5);
    if (sent.find("--") != std::string::npos || sent.find("..") != std::string::npos)
        return {}; // the device marks a value it could not measure
    // Only Micros-Emi QC runs scale Wert43; for example " 4.5" is trimmed to "4.5" and becomes
    // "45".
    if (cls.wert43TimesTen && qc.isQc && name == "Wert43" && !text::trim(sent).empty())
        sent = timesTen(text::trim(sent));
    std::string value = codedValue(sent);
    if (value.empty())
        return {};
    std::string flag, status;
    if (line[8] != ' ')
        flag = flagText(line[8]);
    // For COULTER_ACT the status always stays empty.
    if (cls.statusAtCharacter8) {
        // The status column holds the device's own marks: they go with the flag.
        if (flag.empty() && line[7] != ' ')
            flag = std::string(1, line[7]);
    } else if (flag.size() == 1 && std::string_view("DOUBTzEeFXC").find(flag[0]) != std::string_view::npos) {
        // A status mark with "!" as the flag; "D" and "E" are no status the interpretation knows and stay the flag.
        if (acceptedStatus(flag)) {
            status = flag;
            flag = "!";
        }
    }
    // Every result of this kind carries operator and time, unlike Wert48 and Wert51.
    return head + value + "|||" + flag + "||" + status + tail;
}

// Callers have checked that there are at least four lines and that the fourth is a header, since
// lines[3] is read here without a check.
ConvertResult convertCodedLines(Lines lines, const ConvertInput& input, const CodedClass& cls) {
    ConvertResult result;
    QcData& qc = result.qc;
    qc.device = cls.qcDevice;
    qc.level.clear();
    // A first header that marks a run without tests rejects the packet as an invalid format.
    if (!readHeader(lines[3], cls, qc))
        return report::invalidFormat();
    Work w;
    w.time = packetStamp(input.packetTime);
    bool noTestFlag = false;
    // The first pass begins after the header.
    for (std::size_t i = 4; i < lines.size() && i - 4 < kMaxLines; ++i) {
        const std::string& line = lines[i];
        switch (code(line)) {
        case kEnd:
            // Moving i past the end leaves the loop, since break only leaves the switch.
            i = lines.size();
            break;
        case kHeader:
            // Only the MICROS classes re-read a later header; doing so can also change the QC flag
            // and level.
            if (cls.laterHeaderEndsRun && !readHeader(line, cls, qc))
                noTestFlag = true;
            break;
        case kDevice:
            w.device1 = text::trim(text::mid(line, 3, 8));
            break;
        case kSerial:
            w.device2 = text::trim(text::mid(line, 3, 5));
            break;
        case kSoftware:
            w.device3 = text::trim(text::mid(line, 3, 2));
            break;
        case kDate:
            w.time = deviceDate(text::mid(line, 3, 2), text::mid(line, 6, 2), text::mid(line, 9, 2),
                                text::mid(line, 12, 2) + ":" + text::mid(line, 15, 2) + ":" + text::mid(line, 19, 2),
                                input.dateOrder, w.time);
            break;
        case kSample:
            readSample(line, cls, w, qc);
            break;
        case kPatient:
            w.patient = text::trim(text::mid(line, 3, 30));
            // The patient line also serves as the request ident.
            w.request = w.patient;
            break;
        case kOperator:
            w.operatorName = text::mid(line, 3, 3);
            break;
        default:
            break;
        }
    }
    if (cls.rebuildsList && w.request.empty()) // MICROS: the sample id stands in for a missing request ident
        w.request = w.sample;
    // This is checked only after the whole pass, so a later "TEST-RES" header anywhere before the
    // end line rejects the packet.
    if (noTestFlag)
        return report::invalidFormat();

    // COULTER_ACT keeps the received lines in front of the new records; the MICROS classes output
    // only the new records.
    Lines out = cls.rebuildsList ? Lines{} : lines;
    out.push_back("H|\\^&|||" + std::string(cls.device) + "^" + w.device1 + "^" + w.device2 + "|||||||||" + w.time);
    out.push_back("P|1||" + w.request + "||" + w.patient);
    std::string digits = digitsOf(w.sample);
    // A sample id with no digits gives the order "Sample #^auto".
    out.push_back(digits.empty() ? std::string("O|1||Sample #^auto") : "O|1||" + digits);
    // The second pass starts at the second line, so result lines before the header are read too.
    // It ends at the end line or after kMaxLines.
    for (std::size_t i = 1; i < lines.size() && i - 1 < kMaxLines && code(lines[i]) != kEnd; ++i) {
        std::string r = resultRecord(lines[i], i, cls, w, qc);
        if (!r.empty())
            out.push_back(std::move(r));
    }
    out.push_back("L|1|N");
    // A QC run whose level stayed unknown is reported as a normal run.
    if (qc.isQc && qc.level.empty())
        qc.isQc = false;
    if (qc.lot.empty())
        qc.lot = "kA";
    result.lines = std::move(out);
    return result;
}

// ---- MICROS text frame (406 characters, lines counted from 1)

ConvertResult convertMicrosFrame(const Lines& lines, const ConvertInput& input) {
    // Lines are counted from 1 and a missing line reads as empty, so a short frame gives empty
    // fields rather than failing.
    auto line = [&](std::size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };
    const std::string d = line(6);
    const std::string stamp = deviceDate(text::mid(d, 1, 2), text::mid(d, 4, 2), text::mid(d, 7, 2),
                                         text::mid(d, 10, 2) + ":" + text::mid(d, 13, 2) + ":" + text::mid(d, 17, 2),
                                         input.dateOrder, packetStamp(input.packetTime));
    ConvertResult result;
    Lines& out = result.lines;
    out.push_back("H|\\^&|||" + text::trim(line(3)) + "|||||||||" + stamp);
    out.push_back("P|1||||" + text::trim(line(5)));
    const std::string sample = line(4);
    std::string number = withoutLeadingZeros(text::trim(text::mid(sample, 1, 19)));
    // A "*" at character 20 of the sample line marks a manually entered sample id.
    out.push_back("O|1||Sample #^" + number + (text::mid(sample, 20, 1) == "*" ? "^manuell" : "^auto"));
    bool first = true;
    for (std::size_t i = 1; i <= 33; ++i) {
        std::string l = line(6 + i);
        // ignoreAlert blanks the status character before it is read.
        if (input.ignoreAlert && l.size() >= 7)
            l[6] = ' ';
        std::string value = codedValue(text::mid(l, 1, 5));
        if (value.empty())
            continue;
        std::string flag = text::upper(text::trim(text::mid(l, 8, 1)));
        std::string status = text::upper(text::trim(text::mid(l, 7, 1)));
        keepStatusOutOfRejection(flag, status);
        std::string n = std::to_string(i);
        std::string r = "R|" + n + "|^^^Test" + n + "|" + value + "|||" + flag + "||" + status;
        // The stamp goes on the first result that has a value, since lines without a value are
        // skipped before first is cleared.
        if (first)
            r += "|||" + stamp;
        first = false;
        out.push_back(std::move(r));
    }
    out.push_back("L|1|N");
    return result;
}

// ---- MICROS ASTM variant

ConvertResult convertMicrosAstm(Lines lines) {
    ConvertResult result;
    for (std::string& l : lines) {
        // Framing and control characters become blanks and are then trimmed off the ends.
        for (char& c : l)
            if (c == '\r' || c == '\n' || c == 0x7F || c == 0x05 || c == 0x02 || c == 0x03)
                c = ' ';
        l = text::trim(l);
        switch (rec::recordType(l)) {
        case 'H':
            // A header whose field 12 is not "P" ends the whole packet as one without tests.
            if (text::upper(rec::field(l, 12)) != "P")
                return report::noTest("Datei ist keine Messung !");
            break;
        case 'O':
            // Seven empty fields are appended; then field 4 becomes "Sample #^" plus field 3, and
            // field 30 copies field 5.
            l += "|||||||";
            l = rec::setField(l, 4, "Sample #^" + rec::field(l, 3));
            l = rec::setField(l, 30, rec::field(l, 5));
            break;
        case 'R':
            // Fields 10 and 11 move one place right. Field 11 is copied into 12 before 10 is
            // copied into 11, so neither value is overwritten first; field 10 is left empty.
            l += "||||";
            l = rec::setField(l, 12, rec::field(l, 11));
            l = rec::setField(l, 11, rec::field(l, 10));
            l = rec::setField(l, 10, "");
            break;
        case 'C':
        case 'L':
        case 'P':
            break;
        // Records of any other type are dropped.
        default:
            continue;
        }
        result.lines.push_back(l);
    }
    return result;
}

} // namespace

// For example, " 0 12.5" trims and loses its blank to "012.5", then becomes "12.5"; ".5" becomes
// "0.5"; "000" becomes "0"; blanks only give "".
std::string codedValue(std::string_view sent) {
    std::string v = text::trim(sent);
    if (v.empty())
        return v;
    v.erase(std::remove(v.begin(), v.end(), ' '), v.end());
    v = withoutLeadingZeros(v);
    if (v.empty())
        return "0";
    if (v[0] == '.')
        v.insert(0, "0");
    return v;
}

std::string flagText(char c) {
    switch (c) {
    case 'l':
        return "L";
    case 'L':
        return "LL";
    case 'h':
        return "H";
    case 'H':
        return "HH";
    default:
        return std::string(1, c);
    }
}

ConvertResult convertMicros(Lines lines, const ConvertInput& input) {
    const CodedClass& cls = codedClass(input.deviceClass);
    // The order of the checks matters: lines that pass the 406-character frame check are never
    // read as code-byte lines.
    if (frame406Passes(input.transmission, input.crc))
        return convertMicrosFrame(lines, input);
    if (lines.size() >= 4 && code(lines[3]) == kHeader)
        return convertCodedLines(std::move(lines), input, cls);
    // The ASTM variant is recognised by "MICROSEMI" in its third line.
    if (lines.size() >= 3 && lines[2].find("MICROSEMI") != std::string::npos) {
        ConvertResult r = convertMicrosAstm(std::move(lines));
        if (r.qc.isQc && r.qc.level.empty())
            r.qc.isQc = false;
        return r;
    }
    return report::invalidFormat();
}

ConvertResult convertCoulterAct(Lines lines, const ConvertInput& input) {
    // Packets without a header as the fourth line are passed on unchanged, not rejected.
    if (lines.size() < 4 || code(lines[3]) != kHeader) {
        ConvertResult passed;
        passed.lines = std::move(lines);
        return passed;
    }
    return convertCodedLines(std::move(lines), input, codedClass("COULTER_ACT"));
}

} // namespace ql::conv::haem
