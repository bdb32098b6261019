// "CUBE" and "FREND": one report line of "°"-separated fields.

#include "base/record.h"
#include "base/text.h"
#include "converters/immuno_reports.h"
#include "converters/report_common.h"

#include <string_view>

namespace ql::conv::immuno {

namespace {

using report::replaceChar;

// Bytes rewritten before fields are split: kDegree is the field separator and becomes '|', and
// kDel becomes a blank.
constexpr char kDegree = '\xB0';
constexpr char kDel = '\x7F';

// ---- CUBE: keyword fields; an empty field ends a measurement.

enum class CubeAction { Name, Id, Sex, Sample, Hct, Test, Eag, Range, Time, Date, Operator, Lot, Serial };

enum class Match {
    Upper,     // word 1 in upper case
    AsWritten, // word 1 as it stands
    TwoWords,  // words 1 and 2 in upper case, joined by one blank
};

// A row of the keyword table; the first row whose keyword equals the field's compared text wins.
struct CubeKeyword {
    std::string_view keyword;
    Match match;
    CubeAction action;
    std::string_view test = {}; // the test name a result keyword gives
};

// Upper rows must be written in upper case, because the field word is upper-cased before
// comparing. AsWritten rows such as "Fer" and "eAG" match only in exactly that case, so "FER" is
// not read.
constexpr CubeKeyword kCubeKeywords[] = {
    {"NAME", Match::Upper, CubeAction::Name},
    {"ID", Match::Upper, CubeAction::Id},
    {"SEX", Match::Upper, CubeAction::Sex},
    {"SAMPLE", Match::Upper, CubeAction::Sample},
    {"HCT", Match::Upper, CubeAction::Hct},
    {"CRP", Match::AsWritten, CubeAction::Test, "CRP"},
    {"Fer", Match::AsWritten, CubeAction::Test, "Fer"},
    {"ASO", Match::Upper, CubeAction::Test, "ASO"},
    {"PSA", Match::Upper, CubeAction::Test, "PSA"},
    {"HSCRP", Match::Upper, CubeAction::Test, "hsCRP"},
    {"CYSC", Match::Upper, CubeAction::Test, "Cystatin C (GFR)"},
    {"HBA1C", Match::Upper, CubeAction::Test, "HbA1c"},
    {"PT", Match::Upper, CubeAction::Test, "PT (INR)"},
    {"\xB5"
     "ALB",
     Match::Upper, CubeAction::Test, "Microalbumin"},
    {"DDIMER", Match::Upper, CubeAction::Test, "D-Dimer"},
    {"FOB", Match::Upper, CubeAction::Test, "iFOB"},
    {"HCY", Match::Upper, CubeAction::Test, "Homocystein"},
    {"LP(A)", Match::Upper, CubeAction::Test, "Lipoprotein (a)"},
    {"TROPI", Match::Upper, CubeAction::Test, "Troponin I"},
    {"K+", Match::Upper, CubeAction::Test, "K+ Potassium"},
    {"eAG", Match::AsWritten, CubeAction::Eag},
    {"RANGE", Match::Upper, CubeAction::Range},
    {"TIME", Match::Upper, CubeAction::Time},
    {"DATE", Match::Upper, CubeAction::Date},
    {"OPERAT", Match::Upper, CubeAction::Operator},
    {"LOT NO", Match::TwoWords, CubeAction::Lot},
    {"SER NO", Match::TwoWords, CubeAction::Serial},
};

// All values of one measurement. The convertCube loop empties it after each one is written, so
// nothing carries over to the next.
struct CubeMeasurement {
    bool any = false; // a keyword field was read
    std::string name, patientId, sex, sample;
    std::string test, value, unit;
    std::string hct;
    std::string eagValue, eagUnit;
    std::string range, time, date, op, lot, serial;
};

// Builds the three comparison texts once and tests the rows in table order. For a field "Lot no
// 123", the TwoWords text "LOT NO" selects the Lot row; it returns nullptr when no row matches.
const CubeKeyword* cubeKeyword(std::string_view field) {
    const std::string w1 = text::word(field, 1);
    const std::string upper1 = text::upper(w1);
    const std::string upper12 = upper1 + " " + text::upper(text::word(field, 2));
    for (const auto& k : kCubeKeywords) {
        const std::string& key = k.match == Match::AsWritten ? w1 : k.match == Match::Upper ? upper1 : upper12;
        if (key == k.keyword)
            return &k;
    }
    return nullptr;
}

void readCubeField(std::string_view field, CubeMeasurement& m) {
    const CubeKeyword* k = cubeKeyword(field);
    // A field without a known keyword changes nothing and leaves any as it was.
    if (k == nullptr)
        return;
    m.any = true;
    auto w = [&](std::size_t n) { return text::word(field, n); };
    switch (k->action) {
    case CubeAction::Name:
        // Words 2 to 4 are joined as they stand, so "NAME Ab Cd" gives "AbCd".
        m.name = w(2) + w(3) + w(4);
        break;
    case CubeAction::Id:
        m.patientId = w(2);
        break;
    case CubeAction::Sex:
        m.sex = w(2);
        break;
    case CubeAction::Sample:
        m.sample = w(2);
        break;
    case CubeAction::Hct:
        m.hct = w(2);
        break;
    case CubeAction::Test:
        // A later result keyword in the same measurement overwrites test, value and unit, since a
        // measurement holds one result.
        m.test = std::string(k->test);
        m.value = w(2);
        m.unit = w(3);
        break;
    case CubeAction::Eag:
        m.eagValue = w(2);
        m.eagUnit = w(3);
        break;
    case CubeAction::Range:
        // Word 3 is skipped, so "RANGE 0 - 10" gives "0 ; 10".
        m.range = w(2) + " ; " + w(4);
        break;
    case CubeAction::Time:
        // The colon was turned into a blank earlier, so "TIME 14:05" arrives as the words "14" and
        // "05" and is rebuilt as "14:05".
        m.time = w(2) + ":" + w(3);
        break;
    case CubeAction::Date:
        m.date = replaceChar(w(2), '-', '.');
        break;
    case CubeAction::Operator:
        m.op = w(2);
        break;
    case CubeAction::Lot:
        // For the two-word keywords, the value is word 3.
        m.lot = w(3);
        break;
    case CubeAction::Serial:
        m.serial = w(3);
        break;
    }
}

// Reads day, month and year at positions 1, 4 and 7 of a dd.mm.yyyy date, plus hours and minutes
// of the time. They are joined as yyyymmddhhnn with "00" seconds.
void writeCubeMeasurement(const CubeMeasurement& m, int number, Lines& out) {
    const std::string time =
        report::stampOrEmpty(text::mid(m.date, 7, 4) + text::mid(m.date, 4, 2) + text::mid(m.date, 1, 2) +
                             text::mid(m.time, 1, 2) + text::mid(m.time, 4, 2) + "00");
    // Each measurement gets its own patient record, numbered by the running count; its order and
    // first result start at 1.
    out.push_back("P|" + std::to_string(number) + "||" + m.patientId + "||" + m.name + "|||" + m.sex);
    out.push_back("O|1||sample #^auto||||||||||||" + m.sample + std::string(18, '|'));
    out.push_back("R|1|^^^" + m.test + "|" + m.value + "|" + m.unit + "|" + m.range + "|||F||" + m.op + "|" + time +
                  "||||||||" + m.lot + "|" + m.serial);
    // HCT and eAG become extra results only when they were read. Their numbers 2 and 3 are fixed,
    // so an eAG without HCT is still number 3.
    if (!m.hct.empty())
        out.push_back("R|2|^^^HCT|" + m.hct + "|||||F");
    if (!m.eagValue.empty())
        out.push_back("R|3|^^^eAG|" + m.eagValue + "|" + m.eagUnit + "||||F");
}

} // namespace

ConvertResult convertCube(Lines lines, const ConvertInput& input) {
    // A packet that already starts with this converter's own header is passed on unconverted.
    if (report::startsWithMarker(lines, "H|\\^&|||CUBE"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // Only lines containing "Name" are kept as report lines; if none is left, the packet ends as
    // no test.
    std::erase_if(lines, [](const std::string& l) { return l.find("Name") == std::string::npos; });
    if (lines.empty())
        return report::noTest("kein Test");

    Lines records;
    records.push_back("H|\\^&|||CUBE|||||||||" + report::packetStamp(input.packetTime));
    // Every report line is converted (a packet may hold more than one transmission); measurement numbers go on.
    int number = 1;
    for (const auto& received : lines) {
        std::string line = received;
        // After this, fields split at '|' and words at blanks, so ':' and '~' separate words such
        // as hours and minutes.
        for (char& c : line) {
            if (c == '~' || c == kDel || c == ':')
                c = ' ';
            else if (c == kDegree)
                c = '|';
        }
        // An empty field closes a measurement. Beyond the last field every field reads as empty, so the scan always
        // closes its last measurement there.
        const std::size_t fields = rec::fieldCount(line);
        CubeMeasurement m;
        for (std::size_t k = 1; k <= fields; ++k) {
            readCubeField(rec::field(line, k), m);
            if (!rec::field(line, k + 1).empty())
                continue;
            // A run of empty fields holds no measurement; it gives no records of its own.
            if (m.any)
                writeCubeMeasurement(m, number++, records);
            m = CubeMeasurement{};
            // No further measurement begins within the next three fields: the line's last one was read.
            if (rec::field(line, k + 4).empty())
                break;
        }
    }
    records.push_back("L|1|N");
    // The output holds the kept report lines followed by the new records.
    result.lines = std::move(lines);
    result.lines.insert(result.lines.end(), records.begin(), records.end());
    return result;
}

namespace {

// ---- FREND: "name: value unit" result fields.

struct FrendResult {
    std::string test, value, unit, comment;
};

// For example, "Total PSA: 1.23 ng/mL" gives test "Total-PSA", value "1.23" and unit "ng/mL".
FrendResult readFrendResult(std::string_view field) {
    FrendResult r;
    const std::string t = replaceChar(field, '~', ' ');
    const std::size_t colon = t.find(':');
    std::string name = text::trim(t.substr(0, colon));
    name = replaceChar(name, ' ', '-');
    // A name written "A - B" becomes "A---B" in the step above and then "A-B"; only the first run
    // of three dashes is shortened.
    if (std::size_t dashes = name.find("---"); dashes != std::string::npos)
        name.replace(dashes, 3, "-");
    r.test = std::move(name);
    // Without a colon, the whole field is the name, and value and unit stay empty.
    const std::string rest = colon == std::string::npos ? std::string() : text::trim(t.substr(colon + 1));
    std::string w1 = text::word(rest, 1), w2 = text::word(rest, 2), w3 = text::word(rest, 3);
    // A word 2 or 3 holding '(' is moved to the comment; when both hold one, word 3 wins.
    for (std::string* w : {&w2, &w3})
        if (w->find('(') != std::string::npos) {
            r.comment = std::move(*w);
            w->clear();
        }
    // With three words, the first two form the value, so "< 0.5 mg/L" gives value "<0.5" and unit
    // "mg/L".
    if (w3.empty()) {
        r.value = std::move(w1);
        r.unit = std::move(w2);
    } else {
        r.value = w1 + w2;
        r.unit = std::move(w3);
    }
    return r;
}

} // namespace

ConvertResult convertFrend(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||FREND"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // Only lines containing "Patient ID" are kept, and of those only the first is converted.
    std::erase_if(lines, [](const std::string& l) { return l.find("Patient ID") == std::string::npos; });
    if (lines.empty())
        return report::noTest("kein Test");

    // The end mark stands in a field of its own, also when the line does not end with a separator: glued to the
    // last result field it would swallow that result.
    std::string report = replaceChar(lines.front(), kDegree, '|');
    if (!report.ends_with('|'))
        report += '|';
    report += "ENDE|";
    auto word = [&](std::size_t f, std::size_t w) { return text::word(rec::field(report, f), w); };
    Lines records;
    // Word 3 of field 6 and word 2 of field 7 form the header record's sender field.
    records.push_back("H|\\^&|||FREND^" + word(6, 3) + "^" + word(7, 2) + "|||||||||" +
                      report::packetStamp(input.packetTime));
    const std::string op = word(3, 4);
    const std::string when = word(1, 3) + " " + word(1, 4); // yyyy-mm-dd hh:nn:ss
    // Characters 1–4, 6–7, 9–10, 12–13, 15–16 and 18–19 of that text are joined into
    // yyyymmddhhnnss.
    const std::string time =
        report::stampOrEmpty(text::mid(when, 1, 4) + text::mid(when, 6, 2) + text::mid(when, 9, 2) +
                             text::mid(when, 12, 2) + text::mid(when, 15, 2) + text::mid(when, 18, 2));
    records.push_back("P|1||" + word(2, 4));
    records.push_back("O|1||Sample #^" + word(4, 4));
    // Result places are fields 9 to 29, and each keeps the record number f - 8, so there are at
    // most 21 results. The scan stops earlier at the appended end mark or at a "====" field.
    for (std::size_t f = 9, n = 1; f <= 29; ++f, ++n) {
        const std::string field = rec::field(report, f);
        if (field.find("ENDE") != std::string::npos || field.find("====") != std::string::npos)
            break;
        // "~" marks an unused result place; an empty field holds no result either. Both still take a number.
        if (field == "~" || field.empty())
            continue;
        const FrendResult r = readFrendResult(field);
        records.push_back("R|" + std::to_string(n) + "|^^^" + r.test + "|" + r.value + "|" + r.unit + "||||||" + op +
                          "|" + time + "||||||||" + r.comment);
    }
    records.push_back("L|1|N");
    // The output holds the kept report lines followed by the new records.
    result.lines = std::move(lines);
    result.lines.insert(result.lines.end(), records.begin(), records.end());
    return result;
}

} // namespace ql::conv::immuno
