/*
 * Turns the report or line output of four urine strip readers into a list of header, patient,
 * order, result and terminator records. Each converter first hands on unchanged any input that
 * already starts with its header marker. The Mission converters scan every line into a
 * MissionReport, then missionRecords turns each line from firstResult onward into a result through
 * missionResult. Sysmex and Pocketchem keep only the first line that carries their marker and read
 * pads from fixed positions of its fields. All four finish through receivedThenRecords, so the
 * received text sits above the built records, and only the first result carries the measurement
 * time.
 */
#include "converters/urine_report.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/urine_common.h"

#include <utility>

namespace ql::conv::urine {

using rec::field;
using text::mid;
using text::trim;
using text::word;

namespace {

// The received lines stay on top of the records; a received line with a "|" would be read as a record and stays
// out.
Lines receivedThenRecords(const Lines& received, Lines records) {
    Lines out;
    for (const auto& line : received)
        if (line.find('|') == std::string::npos)
            out.push_back(line);
    // The records are moved in after the received lines, so they always form the tail of the
    // output.
    out.insert(out.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    return out;
}

// The leading number of a value text, with a comparison sign in front, and the unit written directly after it.
// A text without a leading number is the value as a whole.
std::pair<std::string, std::string> numberAndUnit(std::string_view sent) {
    std::size_t signs = 0;
    while (signs < sent.size() && (sent[signs] == '<' || sent[signs] == '>' || sent[signs] == '='))
        ++signs;
    std::size_t end = signs;
    while (end < sent.size() && ((sent[end] >= '0' && sent[end] <= '9') || sent[end] == '.'))
        ++end;
    // Nothing numeric follows the signs, so the text is kept whole: "neg" gives {"neg", ""}, and
    // "<abc" gives {"<abc", ""} because the sign is not split off alone. "<=5.5mg/dL" gives
    // {"<=5.5", "mg/dL"}.
    if (end == signs)
        return {std::string(sent), ""};
    return {std::string(sent.substr(0, end)), std::string(sent.substr(end))};
}

// The first "ü" (Windows-1252, or code page 437 as some report printers send it) written as "ue".
std::string umlautUe(std::string s) {
    std::size_t at = s.find_first_of("\xFC\x81");
    if (at != std::string::npos)
        s.replace(at, 1, "ue");
    return s;
}

// A line whose word 1 has 10 characters and word 2 has 8 is the report's date and time.
bool readDateLine(std::string_view line, const ConvertInput& input, std::string& resultTime) {
    const std::string w1 = word(line, 1);
    if (w1.size() != 10 || word(line, 2).size() != 8)
        return false;
    // Both date separators become blanks, so word() can split the date into three parts;
    // deviceDate puts them in order using input.dateOrder.
    std::string parts = w1;
    for (char& c : parts)
        if (c == '-' || c == '.')
            c = ' ';
    resultTime = deviceDate(word(parts, 1), word(parts, 2), word(parts, 3), word(line, 2), input.dateOrder,
                            packetStamp(input.packetTime));
    return true;
}

// Filled by one scan over all lines, and a later matching line overwrites an earlier value. If
// firstResult stays npos, missionRecords starts its loop past the end and writes no results.
struct MissionReport {
    std::string patientId;
    std::string sampleId;
    std::string operatorName;
    std::string resultTime;
    std::string comment1;
    std::string comment2;
    std::size_t firstResult = std::string::npos; // index of the first result line
};

Lines missionRecords(const Lines& lines, const MissionReport& report, std::string_view sender, std::string_view order,
                     const ConvertInput& input, bool u120) {
    // The order record is built by the caller, because U500 and U120 fill it differently.
    Lines out{headerRecord(sender, packetStamp(input.packetTime)), "P|1||" + report.patientId, std::string(order)};
    int number = 1;
    for (std::size_t i = report.firstResult; i < lines.size(); ++i) {
        MissionResult m = missionResult(lines[i], u120);
        // Blank lines and the "<ETX>" line are skipped before a number is used, so result numbers
        // stay consecutive.
        if (m.test.empty() || m.test == "<ETX>")
            continue;
        Result r{.test = m.test, .value = m.value, .unit = m.unit, .grade = m.flag, .status = m.status};
        // Only result 1 carries the operator and the report time.
        if (number == 1) {
            r.operatorName = report.operatorName;
            r.time = report.resultTime;
        }
        out.push_back(resultRecord(number++, r));
    }
    out.push_back(std::string(kTerminator));
    return out;
}

} // namespace

MissionResult missionResult(std::string_view line, bool u120) {
    MissionResult m;
    // Example "*GLU 2+ 100mg/dL" on a U500: the star is removed, "2+" becomes flag "++", and word
    // 3 splits into value "100" and unit "mg/dL"; the status stays "F".
    m.test = word(line, 1);
    if (m.test.starts_with('*'))
        m.test.erase(0, 1);
    const std::string w2 = word(line, 2);
    const std::string w3 = word(line, 3);
    // A plain "+" keeps flag "+" and gets value "pos"; "+-" keeps flag "+-" and marks the result
    // borderline with status "G".
    if (w2.find('+') != std::string::npos) {
        m.flag = w2;
        if (w2 == "+")
            m.value = "pos";
        constexpr std::pair<std::string_view, std::string_view> kGrades[] = {
            {"1+", "+"}, {"2+", "++"}, {"3+", "+++"}, {"4+", "++++"}};
        for (const auto& [sent, flag] : kGrades)
            if (w2 == sent)
                m.flag = flag;
        if (w2 == "+-")
            m.status = "G";
    }
    // URO is left out here, so a URO "-" keeps no value unless word 3 supplies one.
    if (w2 == "-" && m.test != "URO")
        m.value = "neg";
    // A two-character test name, or Col/Cla on a U120, takes word 2 as its value and overrides
    // "pos" or "neg".
    if (m.test.size() == 2 || (u120 && (m.test == "Col" || m.test == "Cla")))
        m.value = w2;
    // A word 3 other than "neg" or "pos" overrides the value: a U120 sends the unit as word 4,
    // while a U500 writes it straight after the number.
    if (!w3.empty() && w3 != "neg" && w3 != "pos") {
        if (u120) {
            m.value = w3;
            m.unit = word(line, 4);
        } else {
            std::tie(m.value, m.unit) = numberAndUnit(w3);
        }
    }
    // On a U500, colour and clarity lines drop their colons from the test name and take words 2
    // and 3 together as the value, with no unit.
    if (!u120 && (m.test.find("Farb") != std::string::npos || m.test.find("Klar") != std::string::npos)) {
        m.test = trim(text::replaceAll(m.test, ":", " "));
        m.value = umlautUe(trim(w2 + " " + w3));
        m.unit.clear();
    }
    if (m.status.empty())
        m.status = "F";
    return m;
}

ConvertResult convertMissionU500(Lines lines, const ConvertInput& input) {
    // The marker check runs before the empty check, so input that is already converted passes
    // through untouched.
    if (report::startsWithMarker(lines, kHeaderStart))
        return report::passOn(std::move(lines));
    ConvertResult result;
    if (lines.empty())
        return report::invalidFormat();
    MissionReport report;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        readDateLine(line, input, report.resultTime);
        // Any line that contains "ID" counts, not only one that starts with it; its colons become
        // blanks, so the patient ID is the word after the label.
        if (line.find("ID") != std::string::npos)
            report.patientId = word(text::replaceAll(line, ":", " "), 2);
        // The "No.:" line gives the sample number, and results start on the following line. A word
        // 3 such as "OP:abc" gives the operator "abc".
        if (word(line, 1) == "No.:") {
            report.firstResult = i + 1;
            report.sampleId = word(line, 2);
            const std::string w3 = word(line, 3);
            if (w3.find(':') != std::string::npos)
                report.operatorName = word(text::replaceAll(w3, ":", " "), 2);
        }
    }
    // Sample numbers of the 2000 series are not patient samples.
    if (report.sampleId.starts_with('2'))
        return report::invalidFormat();
    result.lines = receivedThenRecords(
        lines, missionRecords(lines, report, "Mission-U500", "O|1||" + sampleField(report.sampleId), input, false));
    return result;
}

ConvertResult convertMissionU120(Lines lines, const ConvertInput& input) {
    // The U120 uses the same pass-through, empty check and record builder as the U500; only the
    // markers it looks for differ.
    if (report::startsWithMarker(lines, kHeaderStart))
        return report::passOn(std::move(lines));
    ConvertResult result;
    if (lines.empty())
        return report::invalidFormat();
    MissionReport report;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        readDateLine(line, input, report.resultTime);
        const std::string w1 = word(line, 1);
        // Col and Cla lines become order comments here. If they come after the ID: line, they are
        // also read again as results.
        if (w1 == "NAME:")
            report.operatorName = word(line, 2);
        else if (w1 == "Col")
            report.comment1 = "Col:   " + word(line, 2);
        else if (w1 == "Cla")
            report.comment2 = "Cla:   " + word(line, 2);
        else if (w1 == "ID:") {
            report.patientId = word(line, 2);
            report.firstResult = i + 1;
        }
    }
    // "O|1||Sample #^auto" holds four fields, so after 26 more separators comment1 lands in field
    // 30 and comment2 in field 31.
    const std::string order = "O|1||Sample #^auto" + std::string(26, '|') + report.comment1 + "|" + report.comment2;
    result.lines = receivedThenRecords(lines, missionRecords(lines, report, "Mission-U120", order, input, true));
    return result;
}

// ---- Sysmex-UC-1000

namespace {

struct SysmexPadDef {
    std::string_view test;
    std::string_view unit;
    bool withRatioStrip; // left out of a "10S" strip, which has no creatinine and albumin pads
};

// Pad i is read from field 9 + i, so the order of this table must match the device line: URO in
// field 9 through COLOR in field 24.
constexpr SysmexPadDef kSysmexPads[] = {
    {"URO", "mg/dL", false},
    {"RBC", "cells/\xB5L", false},
    {"BIL", "mg/dL", false},
    {"KET", "mg/dL", false},
    {"GLU", "mg/dL", false},
    {"PRO", "mg/dL", false},
    {"pH", "", false},
    {"NIT", "", false},
    {"LEU", "cells/\xB5L", false},
    {"SG", "", false},
    {"CRE", "mg/dL", true},
    {"ALB", "mg/dL", true},
    {"P/C", "g/gCr", true},
    {"A/C", "mg/gCr", true},
    {"SG_RM", "", false},
    {"COLOR", "", false},
};

std::string sysmexComment(std::string_view padField) {
    using namespace ql::literals;
    // The pad field's second character selects the comment; a field of one character or less gives
    // none.
    switch (padField.size() > 1 ? padField[1] : ' ') {
    case '*':
        return "Wert positiv";
    case '?':
        return "abnormale Faerbung schwach";
    case '!':
        return "abnormale Faerbung stark";
    default:
        return {};
    }
}

} // namespace

SysmexPad sysmexPad(std::string_view test, std::string_view padField) {
    SysmexPad p;
    p.comment = sysmexComment(padField);
    // A COLOR field carries only a colour text, with no status, flag or unit; its turbidity is
    // read by the caller.
    if (test == "COLOR") {
        p.value = trim(mid(padField, 7, 10));
        return p;
    }
    // Status "F" only when the first character is '0'; any other character, or an empty field,
    // gives "X".
    p.status = !padField.empty() && padField[0] == '0' ? "F" : "X";
    const std::string grade = trim(mid(padField, 3, 6));
    constexpr std::pair<std::string_view, std::string_view> kFlags[] = {{"+", "+"},     {"2+", "++"}, {"3+", "+++"},
                                                                        {"4+", "++++"}, {"+-", "+-"}, {">=1+", ">=1+"}};
    bool flagged = false;
    // A grade found in this table becomes a flag and no value. Any other grade, such as "1+",
    // stays as the value, and "-" becomes "negativ".
    for (const auto& [sent, flag] : kFlags)
        if (grade == sent) {
            p.flag = flag;
            flagged = true;
        }
    if (!flagged)
        p.value = grade == "-" ? std::string("negativ") : grade;
    const std::string quantity = trim(mid(padField, 9, 6));
    // A quantity, when present, replaces whatever value the grade set.
    if (!quantity.empty())
        p.value = quantity;
    if (test == "RBC") {
        // RBC quantities are turned into cell counts, so "0.15" becomes "50".
        constexpr std::pair<std::string_view, std::string_view> kRbc[] = {
            {"0.03", "10"}, {"0.06", "20"}, {"0.15", "50"}, {"0.75", "250"}};
        for (const auto& [sent, cells] : kRbc)
            if (quantity == sent)
                p.value = cells;
    }
    if (test == "NIT" && grade == "+")
        p.value = "positiv";
    // The long words are shortened last, so both the grade path and the NIT path end up as "neg"
    // or "pos".
    if (p.value == "negativ")
        p.value = "neg";
    else if (p.value == "positiv")
        p.value = "pos";
    else if (p.value == "normal")
        p.value = "norm";
    for (const auto& def : kSysmexPads)
        if (def.test == test)
            p.unit = def.unit;
    // Word results have their table unit cleared.
    if (p.value == "neg" || p.value == "pos" || p.value == "norm" || p.value == "dilute")
        p.unit.clear();
    return p;
}

ConvertResult convertSysmexUc1000(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||Sysmex-UC-1000"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // The full input is copied before non-comma lines are dropped, so every received line can
    // still be placed above the records.
    Lines received = lines;
    std::erase_if(lines, [](const std::string& line) { return line.find(',') == std::string::npos; });
    if (lines.empty())
        return report::invalidFormat();
    const std::string work = cleanLine(lines.front(), ",");
    result.raw1 = work;
    const std::string stamp = packetStamp(input.packetTime);

    std::string sample, stripType, comment;
    const std::string kind = field(work, 4);
    // 'N' or '#' marks a patient sample: the order's sample field combines part of field 4, field
    // 2 and the strip type. 'C' marks a QC run whose level is taken from field 3. Any other kind
    // leaves the sample as "^^".
    if (kind.starts_with('N') || kind.starts_with('#')) {
        sample = sampleField(mid(kind, 2, 9) + "^" + field(work, 2) + "^" + word(field(work, 6), 2));
        stripType = word(field(work, 6), 2);
        if (field(work, 5) != "0000")
            comment = "Error-Code " + field(work, 5);
    } else if (kind.starts_with('C')) {
        result.qc.isQc = true;
        result.qc.device = "Sysmex-UC-1000";
        result.qc.level = mid(field(work, 3), 2, 1);
    }
    Lines records{headerRecord("Sysmex-UC-1000", stamp), "P|1||" + field(work, 1),
                  "O|1||" + (sample.empty() ? std::string("^^") : sample) + std::string(26, '|') + comment};
    // Six pieces of fields 7 and 8 make a 14-character stamp in year, month, day, hour, minute and
    // second order.
    std::string time = mid(field(work, 7), 1, 4) + mid(field(work, 7), 6, 2) + mid(field(work, 7), 9, 2) +
                       mid(field(work, 8), 1, 2) + mid(field(work, 8), 4, 2) + mid(field(work, 8), 7, 2);

    int number = 0;
    std::string colourField;
    for (std::size_t i = 0; i < std::size(kSysmexPads); ++i) {
        // The number is advanced before the 10S skip, so a 10S strip leaves numbers 11 to 14
        // unused and SG_RM keeps number 15.
        ++number;
        const SysmexPadDef& def = kSysmexPads[i];
        if (def.withRatioStrip && stripType == "10S")
            continue;
        // The field index comes from the table position, not the number, so skipped pads never
        // shift the later fields.
        const std::string padField = field(work, 9 + i);
        if (def.test == "COLOR")
            colourField = padField;
        SysmexPad p = sysmexPad(def.test, padField);
        Result r{.test = std::string(def.test),
                 .value = p.value,
                 .unit = p.unit,
                 .grade = p.flag,
                 .status = p.status,
                 .comment = p.comment};
        if (number == 1)
            r.time = time;
        records.push_back(resultRecord(number, r));
    }
    // The colour field also holds the turbidity, which is graded "-", "+" or "++" from "-", "1+"
    // or "2+". It always gets number 17, one past the 16 table pads.
    const std::string turbidity = trim(mid(colourField, 19, 2));
    Result turbid{.test = "Turbidity", .value = turbidity, .comment = sysmexComment(colourField)};
    turbid.grade = turbidity == "-" ? "-" : turbidity == "1+" ? "+" : turbidity == "2+" ? "++" : "";
    records.push_back(resultRecord(++number, turbid));
    records.push_back(std::string(kTerminator));
    result.lines = receivedThenRecords(received, std::move(records));
    return result;
}

// ---- Pocketchem

ConvertResult convertPocketchem(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||Pocketchem"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    Lines received = lines;
    // Only lines that contain "VPU" are candidates, and only the first of them is read.
    std::erase_if(lines, [](const std::string& line) { return line.find("VPU") == std::string::npos; });
    if (lines.empty())
        return report::invalidFormat();
    // The line is cut to start at "VPU", and '~' becomes '|' so that field() and fieldRaw split
    // it.
    std::string work = lines.front().substr(lines.front().find("VPU"));
    for (char& c : work)
        if (c == '~')
            c = '|';
    result.raw1 = work;

    const std::string first = rec::fieldRaw(work, 1);
    const std::string stripType = trim(mid(first, 65, 4));
    std::string patient = mid(first, 19, 13);
    // A patient text that contains '-' is dropped.
    if (patient.find('-') != std::string::npos)
        patient.clear();
    // Minutes are the last piece taken from the device, and "00" stands in for the seconds.
    const std::string time =
        mid(first, 33, 4) + mid(first, 38, 2) + mid(first, 41, 2) + mid(first, 44, 2) + mid(first, 47, 2) + "00";
    Lines records{"H|\\^&|||Pocketchem^" + trim(mid(first, 2, 7)) + "^" + stripType + "||||||||" +
                      trim(mid(first, 11, 6)) + "|" + packetStamp(input.packetTime),
                  "P|1||" + trim(patient), "O|1||Sample #^" + trim(mid(first, 53, 4))};

    // The 25 blanks separate the two fields, so the columns read after a name found near the end
    // of field 3 hold blanks rather than field 5's text.
    std::string block = field(work, 3) + std::string(25, ' ') + field(work, 5);
    // Only strip types "10EA" (10 results) and "2AC" (3 results) give results; any other type
    // gives none.
    const int count = stripType == "10EA" ? 10 : stripType == "2AC" ? 3 : 0;
    constexpr std::string_view kNames[] = {"GLU", "PRO", "BIL", "URO", "PH",  "S.G.", "BLD",
                                           "KET", "NIT", "LEU", "CRE", "ALB", "A/C"};
    for (int n = 1; n <= count; ++n) {
        std::size_t at = std::string::npos;
        // Each pass takes the first name in kNames order that is still in the block, not the
        // leftmost one in the text.
        for (auto name : kNames)
            if ((at = block.find(name)) != std::string::npos)
                break;
        if (at == std::string::npos)
            continue;
        // at + 1 turns find's zero-based index into the one-based position that the mid offsets
        // below count from.
        const std::size_t p = at + 1;
        Result r{.test = trim(mid(block, p, 4)),
                 .value = trim(mid(block, p + 7, 6)),
                 .unit = trim(mid(block, p + 19, 6)),
                 .grade = trim(mid(block, p + 6, 1)),
                 .status = "F"};
        // "-" becomes "NEGATIV" without a unit. An empty value or "+-" is read again from the
        // column six places further on.
        if (r.value == "-") {
            r.value = "NEGATIV";
            r.unit.clear();
        } else if (r.value.empty() || r.value == "+-") {
            r.value = trim(mid(block, p + 13, 6));
        }
        if (r.value == "NORMAL")
            r.unit.clear();
        if (n == 1)
            r.time = time;
        records.push_back(resultRecord(n, r));
        // Four characters at the name are erased, so the next pass finds the next pad. A pass that
        // finds no name uses no record, but n still advances.
        block.erase(at, 4);
    }
    records.push_back(std::string(kTerminator));
    result.lines = receivedThenRecords(received, std::move(records));
    return result;
}

} // namespace ql::conv::urine
