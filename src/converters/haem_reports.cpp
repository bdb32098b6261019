/*
 * Converts text reports from CELL-DYN-Emerald (also sent as MYTHIC) and HemoCue devices into
 * header, patient, order, result and terminator records, and fills the QC data of the result. Each
 * converter first checks whether the packet already starts with a header record; such a packet is
 * passed on, and for the Emerald its QC data is read back from the order record. Otherwise the
 * converter keeps only the lines holding its device marker, reads the first of them, turns the
 * degree sign into '|' and picks values by field and word number. One Emerald line may hold
 * several measurements, and a failure in any of them discards the whole packet.
 */
#include "converters/haem_reports.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/device_date.h"
#include "converters/report_common.h"

#include <array>
#include <optional>
#include <utility>

namespace ql::conv::haem {

namespace {

using namespace ql::literals;

// Separates items in the device lines and is turned into '|' before any field is read.
constexpr char kDegree = '\xB0'; // Windows-1252 "°"

using report::digitsOf;

// Lots starting with L, N or H give QC levels 1, 2 and 3; any other lot gives no level.
std::string levelOfLot(std::string_view lot) {
    char c = lot.empty() ? '\0' : lot[0];
    return c == 'L' ? "1" : c == 'N' ? "2" : c == 'H' ? "3" : "";
}

// ---- CELL-DYN-Emerald

struct EmeraldUnits {
    std::string_view tests; // separated by blanks
    std::array<std::string_view, 3> units;
};

// Each row lists the tests that share a unit; the three units belong to unit systems 1, 2 and 3 in
// that order.
constexpr EmeraldUnits kEmeraldUnits[] = {
    {"WBC LYM MID GRA PLT", {"10^3/µL", "10^9/L", "10^9/L"}},
    {"RBC", {"10^6/µL", "10^12/L", "10^12/L"}},
    {"HGB MCHC", {"g/dL", "g/L", "mmol/L"}},
    {"HCT", {"%", "L/L", "L/L"}},
    {"MCV MPV", {"fL", "fL", "fL"}},
    {"MCH", {"pg", "pg", "fmol"}},
    {"RDW", {"%", "%CV", "%CV"}},
    {"PDW LYM% MID% GRA%", {"%", "%", "%"}},
};

std::string structureNotice() {
    return "Gerät CELL-DYN-Emerald:\r\n\r\nFehler in der Datenstruktur!\r\nBitte die Sendung der Messung "
           "wiederholen.\r\n\r\nDie Daten werden verworfen!\r\n"_cp;
}

std::string sexNotice() {
    return "Gerät CELL-DYN-Emerald:\r\n\r\nAngabe Geschlecht fehlt!\r\nBitte wiederholen Sie die Messung.\r\n\r\n"
           "Die Daten werden verworfen!\r\n"_cp;
}

// The text that starts one character after the end of `key`, `count` characters long.
std::string after(std::string_view text, std::string_view key, std::size_t count) {
    // Only the first occurrence of `key` counts; without one the result is empty.
    std::size_t p = text.find(key);
    if (p == std::string_view::npos)
        return {};
    return text::mid(text, p + key.size() + 2, count);
}

std::string flagText(std::string_view f) {
    // Lower-case flags become single letters and upper-case flags doubled ones, so "l" gives "L"
    // and "H" gives "HH"; anything else gives no flag.
    return f == "l" ? "L" : f == "L" ? "LL" : f == "h" ? "H" : f == "H" ? "HH" : "";
}

// The first line of an already normalized packet carries the QC run in its order comment.
void restoreQc(const Lines& lines, const ConvertInput& input, QcData& qc) {
    // emeraldMeasurement writes comment1 into field 30 of the order record. Its fourth word is the
    // lot followed by a colon, so "Herstellungsdatum der Charge X:" yields lot "X" once the colon
    // becomes a blank and is trimmed.
    if (lines.size() < 3 || lines[2].find("^QC|") == std::string::npos)
        return;
    qc.isQc = true;
    qc.device = input.deviceClass;
    qc.lot = text::trim(report::mapChars(text::word(rec::field(lines[2], 30), 4), ":", ' '));
    qc.level = levelOfLot(qc.lot);
}

// Appends the records of one measurement; false with `reject` set when the packet must be set aside.
bool emeraldMeasurement(const std::string& raw, std::size_t number, const ConvertInput& input, ConvertResult& result,
                        ConvertResult& reject) {
    std::string suffix;
    // Mode NORMAL or QC decides the order suffix; any other mode rejects the packet.
    if (after(raw, "MODE", 6) == "NORMAL") {
        suffix = "NORMAL";
    } else if (after(raw, "MODE", 2) == "QC") {
        // With kestrel set, QC runs are refused without a notice.
        if (input.kestrel) {
            reject = report::invalidFormat();
            return false;
        }
        suffix = "QC";
        result.qc.isQc = true;
    } else {
        // There is no notice when the fifth field starts with "MODE:"; any other layout shows the
        // structure notice.
        bool quiet = text::word(rec::field(raw, 5), 1) == "MODE:";
        reject = report::invalidFormat(quiet ? std::string() : structureNotice());
        return false;
    }
    // With kestrel set, type STANDARD refuses the packet with the sex notice.
    if (input.kestrel && after(raw, "TYPE", 8) == "STANDARD") {
        reject = report::invalidFormat(sexNotice());
        return false;
    }
    // Line breaks and DEL become blanks, degree signs become '|', and each ';' becomes ": ", so
    // keywords and values are read as words of '|'-separated fields.
    std::string m = report::mapChars(raw, "\r\n\x7F", ' ');
    m = text::replaceAll(text::replaceAll(m, std::string(1, kDegree), "|"), ";", ": ");
    auto f = [&](std::size_t k) { return rec::field(m, k); };
    auto w = [&](std::size_t k, std::size_t n) { return text::word(f(k), n); };
    constexpr std::pair<std::size_t, std::string_view> kKeywords[] = {
        {3, "DATE:"}, {4, "TIME:"}, {6, "UNIT:"}, {7, "SEQ:"}, {9, "PID:"}, {10, "ID:"}, {13, "OPERATOR:"}};
    // Fields 3, 4, 6, 7, 9, 10 and 13 must each start with their keyword; one mismatch rejects the
    // whole packet with the structure notice.
    for (auto [k, key] : kKeywords)
        if (w(k, 1) != key) {
            reject = report::invalidFormat(structureNotice());
            return false;
        }
    // Only the first measurement writes the header; later ones add their records to the same
    // packet.
    if (number == 1)
        result.lines.push_back("H|\\^&|||CELL-DYN^Emerald^" + text::trim(report::mapChars(w(1, 3), ":", ' ')) +
                               "|||||||||" + packetStamp(input.packetTime));
    const std::string date = report::mapChars(w(3, 2), "/", '.');
    const std::string time = w(4, 2);
    // Built by position: date DD/MM/YYYY and time hh:mm:ss give YYYYMMDDhhmmss.
    const std::string resultTime = text::mid(date, 7, 4) + text::mid(date, 4, 2) + text::mid(date, 1, 2) +
                                   text::mid(time, 1, 2) + text::mid(time, 4, 2) + text::mid(time, 7, 2);
    // The unit system comes from field 6; a non-number aborts with ConvertError instead of a
    // rejection.
    auto unitSystem = text::parseInt(w(6, 2));
    if (!unitSystem)
        throw ConvertError();
    const std::string sampleId = digitsOf(w(7, 2));
    std::string patientId = w(9, 2), name = w(10, 2), operatorName = w(13, 2);
    std::string comment1, comment2;
    const bool qc = suffix == "QC";
    // For QC, the sample number serves as patient ID and the operator comes from field 14. The lot
    // from field 8 gives the level and both order comments.
    if (qc) {
        patientId = sampleId;
        name.clear();
        operatorName = w(14, 2);
        const std::string lot = w(8, 2);
        result.qc.lot = lot;
        result.qc.level = levelOfLot(lot);
        result.qc.device = input.deviceClass;
        comment1 = "Herstellungsdatum der Charge " + lot + ": " +
                   report::mapChars(text::mid(w(10, 3), 1, 10), "/", '.') + " um " + w(10, 4) + " Uhr";
        comment2 = "Verfallsdatum der Charge " + lot + ": " + report::mapChars(w(11, 3), "/", '.');
    }
    // Patient records are numbered by measurement, starting at 1.
    result.lines.push_back("P|" + std::to_string(number) + "||" + patientId + "||" + name);
    // The 26 bars put comment1 into field 30 and comment2 into field 31 of the order record.
    result.lines.push_back("O|1||" + sampleId + "^" + suffix + std::string(26, '|') + comment1 + "|" + comment2);

    // Results start at the first "WBC" and are taken item by item between bars; inside an item,
    // colons become field separators.
    std::size_t start = m.find("WBC");
    std::size_t n = 0;
    while (start != std::string::npos && start < m.size()) {
        std::size_t bar = m.find('|', start);
        std::string item =
            report::mapChars(m.substr(start, bar == std::string::npos ? std::string::npos : bar - start), ":", '|');
        start = bar == std::string::npos ? bar : bar + 1;
        std::string test = rec::field(item, 1);
        // An item starting with END ends the results. Empty names or names of five or more
        // characters are skipped and not counted.
        if (test.starts_with("END"))
            break;
        if (test.size() >= 5 || test.empty())
            continue;
        std::string unit = codepage::utf8ToCp1252(emeraldUnit(test, static_cast<int>(*unitSystem)));
        // QC ranges come from subfields 5 and 8, patient ranges from 6 and 7, joined by a blank.
        std::string range =
            qc ? rec::field(item, 5) + " " + rec::field(item, 8) : rec::field(item, 6) + " " + rec::field(item, 7);
        ++n;
        std::string line = "R|" + std::to_string(n) + "|^^^" + test + "|" + rec::field(item, 2) + "|" + unit + "|" +
                           range + "|" + flagText(rec::field(item, 4)) + "||F";
        // Operator and result time go on the first emitted result only.
        if (n == 1)
            line += "||" + operatorName + "|" + resultTime;
        result.lines.push_back(std::move(line));
    }
    return true;
}

// ---- HemoCue

// The first line that contains one of `markers`, cleaned, with its items separated by "|"; nullopt when none.
std::optional<std::string> hemoCueLine(Lines& lines, std::initializer_list<std::string_view> markers) {
    // Removes from the caller's lines every line that holds none of the markers.
    std::erase_if(lines, [&](const std::string& l) {
        for (auto m : markers)
            if (l.find(m) != std::string::npos)
                return false;
        return true;
    });
    if (lines.empty())
        return std::nullopt;
    // '~' also becomes a blank here, unlike in the Emerald lines.
    std::string l = report::mapChars(lines.front(), "\r\n\x7F~", ' ');
    return report::mapChars(l, std::string(1, kDegree), '|');
}

} // namespace

std::string_view emeraldUnit(std::string_view test, int unitSystem) {
    // Example: "MCH" with unit system 3 gives "fmol"; a system outside 1 to 3 or an unlisted test
    // gives an empty unit.
    if (unitSystem < 1 || unitSystem > 3)
        return {};
    for (const EmeraldUnits& u : kEmeraldUnits)
        for (std::size_t i = 1; i <= text::wordCount(u.tests); ++i)
            if (text::word(u.tests, i) == test)
                return u.units[static_cast<std::size_t>(unitSystem - 1)];
    return {};
}

ConvertResult convertCellDynEmerald(Lines lines, const ConvertInput& input) {
    ConvertResult result;
    // An already converted packet only has its QC data restored and is returned unchanged.
    if (report::startsWithMarker(lines, "H|\\^&|||")) {
        restoreQc(lines, input, result.qc);
        result.lines = std::move(lines);
        return result;
    }
    // Only lines naming EMERALD or MYTHIC remain; the first of them is taken as holding every
    // measurement.
    std::erase_if(lines, [](const std::string& l) {
        return l.find("EMERALD") == std::string::npos && l.find("MYTHIC") == std::string::npos;
    });
    if (lines.empty())
        return report::invalidFormat();
    // MYTHIC reports are read as EMERALD, and ";RESULT" gets a degree sign in front so it becomes
    // a field of its own.
    std::string report = text::replaceAll(text::replaceAll(lines.front(), "MYTHIC", "EMERALD"), ";RESULT",
                                          std::string(1, kDegree) + "RESULT");
    // The filter guarantees an EMERALD here. Removing the first one lets the loop split at every
    // later one and put the marker back on each piece, so "EMERALDaEMERALDb" yields "EMERALDa" and
    // "EMERALDb".
    report.erase(report.find("EMERALD"), 7);
    std::size_t number = 0;
    std::size_t from = 0;
    while (from <= report.size()) {
        std::size_t next = report.find("EMERALD", from);
        std::string raw = "EMERALD" + report.substr(from, next == std::string::npos ? next : next - from);
        ConvertResult reject;
        // A rejected measurement returns only the rejection, dropping every record already built.
        if (!emeraldMeasurement(raw, ++number, input, result, reject))
            return reject;
        if (next == std::string::npos)
            break;
        from = next + 7;
    }
    result.lines.push_back("L|1|N");
    return result;
}

ConvertResult convertHemoCueWbc(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    auto line = hemoCueLine(lines, {"HEMOCUE"});
    if (!line)
        return report::invalidFormat();
    const std::string stamp = packetStamp(input.packetTime);
    // The device name comes from field 1 and the reading from field 2, whose first word is the
    // value.
    const std::string item = rec::field(*line, 2);
    // With a star, the unit is read from word 3 instead of word 2, and "*" is put in field 9 of
    // the result.
    const bool starred = item.find('*') != std::string::npos;
    const std::string value = text::word(item, 1);
    lines.push_back("H|\\^&|||" + rec::field(*line, 1) + "|||||||||" + stamp);
    lines.push_back("P|1|");
    lines.push_back("O|1||Sample #^auto");
    // When the item has no first word, no result record is written.
    if (!value.empty())
        lines.push_back("R|1|^^^WBC|" + value + "|" + text::word(item, starred ? 3 : 2) + "||||" +
                        (starred ? "*" : "") + "|||" + stamp);
    lines.push_back("L|1|N");
    result.lines = std::move(lines);
    return result;
}

ConvertResult convertHemoCueWbcDiff(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    auto found = hemoCueLine(lines, {"Patiententest", "QC-Test"});
    if (!found)
        return report::invalidFormat();
    // Decimal commas become points before any value is copied.
    const std::string line = report::mapChars(*found, ",", '.');
    auto f = [&](std::size_t k) { return rec::field(line, k); };
    std::string operatorName, patientId, sampleId, comment;
    QcData& qc = result.qc;
    // First pass: each key takes the value of the field right after it, and a field containing
    // "QC-Test" marks the packet as QC.
    for (std::size_t k = 1; k <= 28; ++k) {
        const std::string item = f(k);
        if (item.find("QC-Test") != std::string::npos)
            qc.isQc = true;
        constexpr std::string_view kKeys[] = {"Benutzer-ID", "Patienten-ID", "Labor-ID", "Standort-ID", "Kontroll-ID"};
        for (std::size_t i = 0; i < std::size(kKeys); ++i)
            if (item.find(kKeys[i]) != std::string::npos) {
                std::string next = f(k + 1);
                // Slot i receives the value of kKeys[i]; only the site ID is stored with its key
                // as a prefix.
                std::string* target[] = {&operatorName, &patientId, &sampleId, &comment, &qc.lot};
                *target[i] = i == 3 ? "Standort-ID: " + next : next;
            }
    }
    if (qc.isQc) {
        qc.device = "HemoCue-WBC-DIFF";
        // The QC level is the last character of the lot.
        qc.level = qc.lot.empty() ? std::string() : qc.lot.substr(qc.lot.size() - 1);
    }
    const std::string stamp = packetStamp(input.packetTime);
    lines.push_back("H|\\^&|||HemoCue-WBC-DIFF|||||||||" + stamp);
    lines.push_back("P|1||" + patientId);
    // Without a lab ID the order gets "sample #^auto"; the 26 bars put the comment in field 30.
    lines.push_back("O|1||" + (sampleId.empty() ? std::string("sample #^auto") : sampleId) + std::string(26, '|') +
                    comment);
    // Field 4 holds date and time, so "DD.MM.YY hh:mm" gives "20YYMMDDhhmm00".
    const std::string d = text::word(f(4), 1), t = text::word(f(4), 2);
    const std::string resultTime = "20" + text::mid(d, 7, 2) + text::mid(d, 4, 2) + text::mid(d, 1, 2) +
                                   text::mid(t, 1, 2) + text::mid(t, 4, 2) + "00";
    std::size_t n = 0;
    // Empty values are skipped and not counted; the first record written gets the operator and the
    // result time.
    auto add = [&](const std::string& test, const std::string& value, std::string_view unit,
                   const std::string& status) {
        if (value.empty())
            return;
        ++n;
        std::string r =
            "R|" + std::to_string(n) + "|^^^" + test + "|" + value + "|" + std::string(unit) + "||||" + status;
        if (n == 1)
            r += "||" + operatorName + "|" + resultTime;
        lines.push_back(std::move(r));
    };
    for (std::size_t k = 1; k <= 28; ++k) {
        std::string item = f(k);
        bool isResult = false;
        // Any field naming one of the six counts is treated as a result field.
        for (std::string_view t : {"NEU", "LYM", "MON", "EOS", "BAS", "WBC"})
            isResult = isResult || item.find(t) != std::string::npos;
        if (!isResult)
            continue;
        const std::string status = item.find('*') != std::string::npos ? "A" : "F";
        item = report::mapChars(item, "*", ' ');
        const std::string test = text::word(item, 1);
        // With no '%', word 2 is the count. With '%' as word 3, word 2 is a percentage only. With
        // '%' as word 4, word 2 is the count and word 3 the percentage. Example: "NEU 4.1 62.0 %"
        // gives NEU 4.1 10^9/L and NEU% 62.0 %.
        if (item.find('%') == std::string::npos) {
            add(test, text::word(item, 2), "10^9/L", status);
        } else if (text::word(item, 3) == "%") {
            add(test + "%", text::word(item, 2), "%", status);
        } else if (text::word(item, 4) == "%") {
            add(test, text::word(item, 2), "10^9/L", status);
            add(test + "%", text::word(item, 3), "%", status);
        }
    }
    lines.push_back("L|1|N");
    result.lines = std::move(lines);
    return result;
}

} // namespace ql::conv::haem
