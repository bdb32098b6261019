/*
 * Converts "smart" and "PICCOLO" reports. The analyser sends each report as one line whose fields
 * are separated by "°". reportLines keeps only the lines that contain the class keyword and turns
 * "°" into "|". convertSmart cuts each kept line into measurements at runs of three empty fields;
 * readSmartField fills one SmartMeasurement per field, and writeSmart emits its patient, order and
 * result records. convertPiccolo cuts each kept line at every later "PICCOLO", and writePiccolo
 * splits each report at its dotted rule into head and results. A packet that already begins with
 * the class header passes unchanged.
 */
#include "converters/keyword_reports.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <utility>

namespace ql::conv::reports {

namespace {

using namespace ql::literals;
using rec::field;
using rec::setField;
using text::word;

// "~" and DEL become blanks, "°" separates the fields.
std::string cleanReportLine(std::string_view line) {
    // Blanks are mapped first and "°" second; the result only has "|" where a "°" was.
    std::string clean = report::mapChars(line, "~\x7F", ' ');
    return report::mapChars(clean, std::string_view(&report::kDegree, 1), '|');
}

// The lines holding `filter`, cleaned; the first two also become the packet's raw lines.
Lines reportLines(Lines& lines, std::string_view filter, ConvertResult& out, bool colonToBlank) {
    Lines kept;
    for (const auto& line : lines) {
        if (line.find(filter) == std::string::npos)
            continue;
        std::string clean = cleanReportLine(line);
        // Used for smart, so that "Time hh:nn" splits into separate words for hours and minutes
        // (see the TIME branch).
        if (colonToBlank)
            clean = report::mapChars(clean, ":", ' ');
        kept.push_back(std::move(clean));
    }
    if (!kept.empty())
        out.raw1 = kept[0];
    if (kept.size() > 1)
        out.raw2 = kept[1];
    return kept;
}

// ---- smart

struct SmartMeasurement {
    // `any` is set by the first non-empty field, so a measurement with no fields is never written.
    std::string name, patientId, sex, sample, test, value, unit, hct, range, time, date, operatorName, lot, serial;
    bool any = false;
};

// Test keywords of the reader: compared in upper case (the first four as sent too), or contained in word 1.
constexpr std::string_view kSmartExact[] = {"CRP", "INR(PT)"};
// Matched against word 1 as sent, so another spelling of these names fails here and falls to the
// later checks.
constexpr std::string_view kSmartAsSent[] = {"D-Dimer", "Lp(a)"};
// Checked in order, and the first part found inside the upper-case key wins; a key "FT4", for
// example, contains "FT" and gives the test "FT".
constexpr std::pair<std::string_view, std::string_view> kSmartContained[] = {{"HSCRP", "hsCRP"},
                                                                             {"ALB", "\xB5"
                                                                                     "Alb"},
                                                                             {"HCY", "HCY"},
                                                                             {"FT", "FT"},
                                                                             {"TROP", "Trop-l"},
                                                                             {"FER", "Fer"}};

// Word 2 of the field is the value and word 3 is the unit.
void setTest(SmartMeasurement& m, std::string_view test, std::string_view f) {
    m.test = std::string(test);
    m.value = word(f, 2);
    m.unit = word(f, 3);
}

// `key` is word 1 in upper case without a trailing colon, and `sent` is the same word as received.
// "SEX" is tested before the "SER" prefix, so it never reads as a serial number. A known test that
// appears later replaces an earlier one.
void readSmartField(SmartMeasurement& m, const std::string& f) {
    std::string w1 = word(f, 1);
    std::string key = text::upper(w1);
    if (!key.empty() && key.back() == ':')
        key.pop_back();
    std::string sent = w1;
    if (!sent.empty() && sent.back() == ':')
        sent.pop_back();
    m.any = true;
    if (key == "NAME") {
        m.name = text::trim(word(f, 2) + " " + word(f, 3) + " " + word(f, 4));
    } else if (key == "ID") {
        m.patientId = word(f, 2);
    } else if (key == "SEX") {
        m.sex = word(f, 2);
    } else if (key == "SAMPLE") {
        m.sample = word(f, 2);
    } else if (key == "HCT") {
        m.hct = word(f, 2);
    } else if (key == "RANGE") {
        // Word 3 sits between the two limits and is dropped.
        m.range = word(f, 2) + " ; " + word(f, 4);
    } else if (key == "TIME") {
        // The colon became a blank in reportLines, so the hours are word 2 and the minutes are
        // word 3.
        m.time = word(f, 2) + ":" + word(f, 3);
    } else if (key == "DATE") {
        m.date = report::mapChars(word(f, 2), "-", '.');
    } else if (key.starts_with("OPERAT")) {
        m.operatorName = word(f, 2);
    } else if (key.starts_with("LOT")) {
        // Lot and serial both take word 3, which skips a second keyword word.
        m.lot = word(f, 3);
    } else if (key.starts_with("SER")) {
        m.serial = word(f, 3);
    } else {
        for (auto name : kSmartExact)
            if (key == name)
                return setTest(m, name, f);
        for (auto name : kSmartAsSent)
            if (sent == name)
                return setTest(m, name, f);
        for (const auto& [part, name] : kSmartContained)
            if (key.find(part) != std::string::npos)
                return setTest(m, name, f);
        // A field of another test while none is known names the test itself.
        if (m.test.empty() && !w1.empty())
            setTest(m, w1, f);
    }
}

void writeSmart(const SmartMeasurement& m, int number, Lines& out) {
    out.push_back("P|" + std::to_string(number) + "||" + m.patientId + "||" + m.name + "|||" + m.sex);
    // The sample goes into field 16 and the serial into field 30 of the order record.
    std::string order = setField("O|1||sample #^auto", 16, m.sample);
    if (!m.serial.empty())
        order = setField(order, 30, "Serien-Nr. smart = " + m.serial);
    out.push_back(order);
    // A measurement without a test sent no result; the packet then has no result to pass on.
    if (!m.test.empty()) {
        std::string result = "R|1|^^^" + m.test + "|" + m.value + "|" + m.unit + "|" + m.range + "|||F||" +
                             m.operatorName + "|" + report::stampFromDdmmyyyy(m.date, m.time);
        if (!m.lot.empty())
            result = setField(result, 20, "Lot-Nr. = " + m.lot);
        out.push_back(result);
    }
    // HCT is written as result 2 even when the measurement has no main result.
    if (!m.hct.empty())
        out.push_back("R|2|^^^HCT|" + m.hct + "|||||F");
}

// ---- PICCOLO

struct PiccoloReport {
    std::string time, sex, patientId, kind, reagent, operatorName, comment1, comment2;
};

void readPiccoloHead(PiccoloReport& r, const std::string& f) {
    if (f.find("ART PAT") != std::string::npos) {
        // The sex is the first letter of word 3.
        r.sex = word(f, 3).substr(0, 1);
    } else if (f.find("PATIENT-NR") != std::string::npos) {
        // Colons become blanks, so the number is word 2 even when it is written straight after the
        // colon.
        r.patientId = word(report::mapChars(f, ":", ' '), 2);
    } else if (f.find("CHEMIST") != std::string::npos || f.find("METABO") != std::string::npos) {
        r.kind = report::mapChars(f, " ", '-');
    } else if (f.find("REAGENZIEN") != std::string::npos) {
        r.reagent = "RNR-" + word(f, 3);
    } else if (f.find("BEDIEN") != std::string::npos) {
        r.operatorName = word(f, 3);
    } else if (f.find('/') != std::string::npos) {
        std::string date = word(f, 1);
        std::string time = word(f, 2);
        // "dd/mm/yy" with "hh:nn" is reordered to 20yy, mm, dd, hh, nn, then "00". A 10-character
        // date goes through stampFromDdmmyyyy. Any other form leaves the time empty.
        if (date.size() == 8 && time.size() == 5)
            r.time = "20" + text::mid(date, 7, 2) + text::mid(date, 4, 2) + text::mid(date, 1, 2) +
                     text::mid(time, 1, 2) + text::mid(time, 4, 2) + "00";
        else if (date.size() == 10)
            r.time = report::stampFromDdmmyyyy(date, time);
    }
}

// One report: fields 1 to 29 of `work`. The last field with a dotted rule separates the head from the results.
void writePiccolo(const std::string& work, int number, Lines& out) {
    // Fields beyond 29 are never read.
    constexpr std::size_t kLast = 29;
    // The last dotted field wins.
    std::size_t separator = 0;
    for (std::size_t k = 1; k <= kLast; ++k)
        if (field(work, k).find(".........") != std::string::npos)
            separator = k;
    PiccoloReport r;
    for (std::size_t k = 1; k <= kLast; ++k) {
        std::string f = field(work, k);
        // The comments are searched across all 29 fields, results included, and the first match is
        // kept.
        if (r.comment1.empty() && f.find("INST") != std::string::npos)
            r.comment1 = f;
        if (r.comment2.empty() && f.find("LIP") != std::string::npos)
            r.comment2 = f;
        // Without a separator every field is read as head.
        if (separator == 0 || k < separator)
            readPiccoloHead(r, f);
    }
    std::string patient = "P|" + std::to_string(number) + "||" + r.patientId;
    if (!r.sex.empty())
        patient += "|||||" + r.sex;
    out.push_back(patient);
    std::string order = setField("O|1||sample #^auto", 16, r.kind + "^" + r.reagent);
    order = setField(order, 30, r.comment1);
    order = setField(order, 31, r.comment2);
    out.push_back(order);
    if (separator == 0)
        return; // a report without its separator shows no results
    int n = 0;
    // Results stop at the first empty field or at field 29.
    for (std::size_t k = separator + 1; k <= kLast; ++k) {
        std::string f = field(work, k);
        if (f.empty())
            break;
        ++n;
        // Example: "GLU 95 70-110 mg/dL" gives test GLU, value 95, unit mg/dL and range "70 110".
        std::string result = "R|" + std::to_string(n) + "|^^^" + word(f, 1) + "|" + word(f, 2) + "|" + word(f, 4) +
                             "|" + report::mapChars(word(f, 3), "-", ' ') + "|||F";
        // Only the first result carries the operator and the time.
        if (n == 1)
            result += "||" + r.operatorName + "|" + r.time;
        out.push_back(result);
    }
}

} // namespace

// Kept lines must contain "Name"; if none do, the packet is rejected as invalid.
ConvertResult convertSmart(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||smart"))
        return report::passOn(std::move(lines));
    ConvertResult out;
    Lines kept = reportLines(lines, "Name", out, true);
    if (kept.empty())
        return report::invalidFormat();
    out.lines.push_back(report::headerRecord("smart", report::packetStamp(input.packetTime)));
    int number = 0;
    for (const auto& line : kept) {
        // Three empty fields end a measurement; the next field that is not empty begins the next one.
        SmartMeasurement m;
        // Any non-empty field resets the count. Only the third empty field in a row closes the
        // measurement: fields A, B, "", "", "", C write A and B, and C starts a new one.
        int empties = 0;
        const std::size_t count = rec::fieldCount(line);
        for (std::size_t k = 1; k <= count; ++k) {
            std::string f = field(line, k);
            if (f.empty()) {
                if (++empties == 3 && m.any) {
                    writeSmart(m, ++number, out.lines);
                    m = SmartMeasurement{};
                }
                continue;
            }
            empties = 0;
            readSmartField(m, f);
        }
        // A measurement never spans lines, but patient numbers continue across lines.
        if (m.any)
            writeSmart(m, ++number, out.lines);
    }
    out.lines.emplace_back("L|1|N");
    return out;
}

// The serial comes from word 2 of field 9 of the first kept line, and only when that field holds
// "SERIEN"; otherwise it is "NO".
ConvertResult convertPiccolo(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||PICCOLO"))
        return report::passOn(std::move(lines));
    ConvertResult out;
    Lines kept = reportLines(lines, "PICCOLO", out, false);
    if (kept.empty())
        return report::invalidFormat();
    std::string f9 = field(kept.front(), 9);
    std::string serial = f9.find("SERIEN") != std::string::npos ? word(f9, 2) : std::string("NO");
    out.lines.push_back(report::headerRecord("PICCOLO^SNR-" + serial, report::packetStamp(input.packetTime)));
    int number = 0;
    for (std::string work : kept) {
        while (true) {
            // The next report begins at the next "PICCOLO" after this report's first field; a report never reads
            // into the next one, even when it is shorter than 29 fields.
            std::size_t bar = work.find('|');
            std::size_t next = bar == std::string::npos ? std::string::npos : work.find("PICCOLO", bar);
            writePiccolo(work.substr(0, next), ++number, out.lines);
            if (next == std::string::npos)
                break;
            work.erase(0, next);
        }
    }
    out.lines.emplace_back("L|1|N");
    return out;
}

} // namespace ql::conv::reports
