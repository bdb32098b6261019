/*
 * Reads the single-line pad-code records of three CYBOW-family strip readers: each pad is one
 * digit whose value, less an offset, picks a row of its grade table. Pad tables tie a test name to
 * a code position and a grade table, and GradeTables groups the standard and albumin pad lists for
 * conventional and SI units. A GradeReader holds one device's positions and helper functions, and
 * runGradeReader is the one engine that walks the strips in a line. For each strip it writes
 * patient, order and result records, with each SI result right after its conventional one, then an
 * albumin:creatinine ratio and, where enabled, colour and turbidity. The three convert functions
 * only choose a reader.
 */
#include "converters/urine_strip.h"

#include "base/codepage.h"
#include "base/text.h"
#include "converters/urine_common.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ql::conv::urine {

namespace {

// "\xB5" is the micro sign in Windows-1252.

constexpr Grade kUro[] = {
    {"", "Normal", ""}, {"", "1", "mg/dL"}, {"", "2", "mg/dL"}, {"", "4", "mg/dL"}, {"", "8", "mg/dL"}};
// The row index is the level: code '2' with offset 0 gives "+", "250", "mg/dL". A fourth
// initializer of true marks a borderline row, which padResult reports with status "G".
constexpr Grade kGlu[] = {{"", "Negative", ""},
                          {"+/-", "100", "mg/dL", true},
                          {"+", "250", "mg/dL"},
                          {"++", "500", "mg/dL"},
                          {"+++", "1000", "mg/dL"}};
constexpr Grade kBil[] = {{"", "Negative", ""}, {"+", "Small", ""}, {"++", "Moderate", ""}, {"+++", "Large", ""}};
constexpr Grade kKet[] = {{"", "Negative", ""},
                          {"+/-", "5", "mg/dL", true},
                          {"+", "15", "mg/dL"},
                          {"++", "40", "mg/dL"},
                          {"+++", "100", "mg/dL"}};
// Seven levels, 0 to 6; any higher level finds no row.
constexpr Grade kSg[] = {{"", "1000", ""}, {"", "1005", ""}, {"", "1010", ""}, {"", "1015", ""},
                         {"", "1020", ""}, {"", "1025", ""}, {"", "1030", ""}};
constexpr Grade kBld[] = {
    {"", "Negative", ""}, {"+/-", "Trace", "", true}, {"+", "Small", ""}, {"++", "Moderate", ""}, {"+++", "Large", ""}};
// The same as kBld except that Trace is not borderline, so a CYBOW100 trace keeps an empty status.
constexpr Grade kBld100[] = {
    {"", "Negative", ""}, {"+/-", "Trace", ""}, {"+", "Small", ""}, {"++", "Moderate", ""}, {"+++", "Large", ""}};
// A comma is the decimal mark, as in the other table values.
constexpr Grade kPh[] = {{"", "5", ""}, {"", "6", ""}, {"", "6,5", ""}, {"", "7", ""}, {"", "8", ""}, {"", "9", ""}};
constexpr Grade kPro[] = {{"", "Negative", ""},   {"+/-", "15", "mg/dL", true}, {"+", "30", "mg/dL"},
                          {"++", "100", "mg/dL"}, {"+++", "300", "mg/dL"},      {"++++", "1000", "mg/dL"}};
constexpr Grade kNit[] = {{"", "Negative", ""}, {"+", "Positive", ""}};
constexpr Grade kLeu[] = {{"", "Negative", ""}, {"+", "Small", ""}, {"++", "Moderate", ""}, {"+++", "Large", ""}};
// kAlb serves for both the conventional and the SI albumin pads.
constexpr Grade kAlb[] = {{"", "10", "mg/L"}, {"", "30", "mg/L"}, {"", "80", "mg/L"}, {"", "150", "mg/L"}};
constexpr Grade kCre[] = {
    {"", "10", "mg/dL"}, {"", "50", "mg/dL"}, {"", "100", "mg/dL"}, {"", "200", "mg/dL"}, {"", "300", "mg/dL"}};

// CYBOW-R50S, conventional units, where it differs from the tables above.
constexpr Grade kUroR50s[] = {
    {"", "norm", ""}, {"", "1", "mg/dL"}, {"+", "2", "mg/dL"}, {"++", "4", "mg/dL"}, {"+++", "8", "mg/dL"}};
constexpr Grade kGluR50s[] = {{"", "neg", ""},
                              {"+/-", "100", "mg/dL", true},
                              {"+", "250", "mg/dL"},
                              {"++", "500", "mg/dL"},
                              {"+++", "1000", "mg/dL"}};
constexpr Grade kBilR50s[] = {{"", "neg", ""}, {"+", "Small", ""}, {"++", "Moderate", ""}, {"+++", "Large", ""}};
constexpr Grade kKetR50s[] = {
    {"", "neg", ""}, {"+/-", "5", "mg/dL", true}, {"+", "15", "mg/dL"}, {"++", "40", "mg/dL"}, {"+++", "100", "mg/dL"}};
constexpr Grade kBldR50s[] = {{"", "neg", ""},
                              {"+/-", "Trace", "", true},
                              {"+", "10", "RBC/\xB5L"},
                              {"++", "50", "RBC/\xB5L"},
                              {"+++", "250", "RBC/\xB5L"}};
constexpr Grade kProR50s[] = {{"", "neg", ""},        {"+/-", "trace", "", true}, {"+", "30", "mg/dL"},
                              {"++", "100", "mg/dL"}, {"+++", "300", "mg/dL"},    {"++++", "1000", "mg/dL"}};
// The positive row carries no grade.
constexpr Grade kNitR50s[] = {{"", "neg", ""}, {"", "pos", ""}};
constexpr Grade kLeuR50s[] = {{"", "neg", ""}, {"+", "Small", ""}, {"++", "Moderate", ""}, {"+++", "Large", ""}};

// CYBOW-R50S, SI units.
constexpr Grade kUroSi[] = {{"", "norm", ""},
                            {"", "16", "\xB5mol/L"},
                            {"+", "33", "\xB5mol/L"},
                            {"++", "66", "\xB5mol/L"},
                            {"+++", "131", "\xB5mol/L"}};
constexpr Grade kGluSi[] = {{"", "neg", ""},
                            {"+/-", "5,5", "mmol/L", true},
                            {"+", "14", "mmol/L"},
                            {"++", "28", "mmol/L"},
                            {"+++", "55", "mmol/L"}};
constexpr Grade kKetSi[] = {{"", "neg", ""},
                            {"+/-", "0,5", "mmol/L", true},
                            {"+", "1,5", "mmol/L"},
                            {"++", "4", "mmol/L"},
                            {"+++", "10", "mmol/L"}};
constexpr Grade kProSi[] = {{"", "neg", ""},    {"+/-", "trace", "", true}, {"+", "0,3", "g/L"},
                            {"++", "1", "g/L"}, {"+++", "3", "g/L"},        {"++++", "10", "g/L"}};
constexpr Grade kLeuSi[] = {
    {"", "neg", ""}, {"+", "25", "WBC/\xB5L"}, {"++", "75", "WBC/\xB5L"}, {"+++", "500", "WBC/\xB5L"}};
constexpr Grade kCreSi[] = {{"", "0,9", "mmol/L"},
                            {"", "4,4", "mmol/L"},
                            {"", "8,8", "mmol/L"},
                            {"", "17,7", "mmol/L"},
                            {"", "26,5", "mmol/L"}};

// codePosition is one-based within the code digits: URO reads the first digit and LEU the tenth.
constexpr Pad kStandard[] = {{"URO", 1, kUro}, {"GLU", 2, kGlu}, {"BIL", 3, kBil}, {"KET", 4, kKet}, {"SG", 5, kSg},
                             {"BLD", 6, kBld}, {"pH", 7, kPh},   {"PRO", 8, kPro}, {"NIT", 9, kNit}, {"LEU", 10, kLeu}};
constexpr Pad kStandard100[] = {{"URO", 1, kUro}, {"GLU", 2, kGlu},    {"BIL", 3, kBil}, {"KET", 4, kKet},
                                {"SG", 5, kSg},   {"BLD", 6, kBld100}, {"pH", 7, kPh},   {"PRO", 8, kPro},
                                {"NIT", 9, kNit}, {"LEU", 10, kLeu}};
// ALB reads code digit 1 and CRE digit 2.
constexpr Pad kAlbumin[] = {{"ALB", 1, kAlb}, {"CRE", 2, kCre}};
constexpr Pad kStandardR50s[] = {{"URO", 1, kUroR50s}, {"GLU", 2, kGluR50s}, {"BIL", 3, kBilR50s}, {"KET", 4, kKetR50s},
                                 {"SG", 5, kSg},       {"BLD", 6, kBldR50s}, {"pH", 7, kPh},       {"PRO", 8, kProR50s},
                                 {"NIT", 9, kNitR50s}, {"LEU", 10, kLeuR50s}};
// BIL, SG, BLD, pH and NIT use the conventional tables again under "-S" names.
constexpr Pad kStandardSi[] = {{"URO-S", 1, kUroSi}, {"GLU-S", 2, kGluSi}, {"BIL-S", 3, kBilR50s},
                               {"KET-S", 4, kKetSi}, {"SG-S", 5, kSg},     {"BLD-S", 6, kBldR50s},
                               {"pH-S", 7, kPh},     {"PRO-S", 8, kProSi}, {"NIT-S", 9, kNitR50s},
                               {"LEU-S", 10, kLeuSi}};
constexpr Pad kAlbuminSi[] = {{"ALB-S", 1, kAlb}, {"CRE-S", 2, kCreSi}};

// An inclusive pair of positions as used by mid.
struct Span {
    std::size_t from;
    std::size_t to;
};

std::string at(std::string_view work, Span s) {
    // Inclusive span: {3, 6} reads four characters.
    return text::trim(text::mid(work, s.from, s.to - s.from + 1));
}

// One grade-code reader: where its record holds what, and what it reports beyond the conventional pads.
struct GradeReader {
    std::string_view stripMark;
    // Picks the line to read; runGradeReader keeps only the first line that passes.
    bool (*selects)(std::string_view line);
    std::string (*sampleId)(std::string_view work);
    Span patient;
    // When true, an empty patient gives a bare "P|n" record with no fields.
    bool patientOnlyWhenSent;
    std::string (*dateTime)(std::string_view work);
    std::string (*sender)(std::string_view work);
    Span codes;               // pad code digits, taken untrimmed: a blank must not shift the next pads
    Span stripType;           // {0, 0}: none
    std::string_view albumin; // strip types that carry ALB and CRE, "|"-separated
    int levelOffset;          // level = digit - offset
    // The pad lists used for every strip; si, when not null, adds one SI record after each
    // conventional one.
    const GradeTables& conventional;
    const GradeTables* si;
    // Reads colour and turbidity digits at zero-based characters 24 and 25 of the strip.
    bool colour;
};

bool isAlbuminStrip(const GradeReader& r, std::string_view stripType) {
    if (stripType.empty())
        return false;
    // An exact match of one entry in the "|"-separated list: with "2MAC|albu", "albu" matches but
    // "alb" does not.
    std::string_view rest = r.albumin;
    while (!rest.empty()) {
        std::size_t bar = rest.find('|');
        if (rest.substr(0, bar) == stripType)
            return true;
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    return false;
}

Result padResult(const Pad& pad, char code, int offset) {
    Result r{.test = std::string(pad.test)};
    // A non-digit code gives level -1, so gradeOf finds no row and the result carries only the
    // test name.
    int level = code >= '0' && code <= '9' ? code - '0' - offset : -1;
    if (const Grade* g = gradeOf(pad, level)) {
        r.grade = g->grade;
        r.value = g->value;
        r.unit = g->unit;
        r.status = g->borderline ? "G" : "";
    }
    return r;
}

// Indexed by the digit itself: only '1' to '8' are read, so '1' gives "YELLOW".
constexpr std::string_view kColours[] = {"NONE", "YELLOW", "DK YELLOW", "STRAW", "AMBER",
                                         "RED",  "ORANGE", "GREEN",     "OTHER"};
constexpr std::string_view kTurbidities[] = {"NONE", "CLEAR", "SL CLOUDY", "CLOUDY", "TURBID", "OTHER"};

ConvertResult runGradeReader(const GradeReader& r, Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||CYBOW"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // The selectors test for the same mark the reader cuts at, so the kept line contains its
    // stripMark.
    std::erase_if(lines, [&](const std::string& line) { return !r.selects(line); });
    if (lines.empty()) {
        return report::invalidFormat();
    }
    std::string work = cleanLine(lines.front(), "\xB0");
    work.erase(0, work.find(r.stripMark));
    result.raw1 = work;
    const std::string stamp = packetStamp(input.packetTime);

    Lines& out = result.lines;
    int number = 1;
    for (int strip = 1;; ++strip) {
        // Each pass starts the strip at its mark; the layout positions below count from there.
        work.erase(0, work.find(r.stripMark));
        const std::string stripType = r.stripType.from == 0 ? std::string() : at(work, r.stripType);
        // The header is written once, from the first strip; patient records are numbered per
        // strip, while every order record is "O|1".
        if (strip == 1)
            out.push_back(headerRecord(r.sender(work), stamp));
        std::string patient = at(work, r.patient);
        out.push_back("P|" + std::to_string(strip) +
                      (patient.empty() && r.patientOnlyWhenSent ? std::string() : "||" + patient));
        out.push_back("O|1||" + r.sampleId(work));

        const std::string codes = text::mid(work, r.codes.from, r.codes.to - r.codes.from + 1);
        const bool albumin = isAlbuminStrip(r, stripType);
        auto pads = albumin ? r.conventional.albumin : r.conventional.standard;
        // Without SI tables the span is empty, so the check at 674 adds nothing.
        auto siPads = r.si == nullptr ? std::span<const Pad>{} : albumin ? r.si->albumin : r.si->standard;
        // Each strip is its own patient once the packet is split, so each carries its own measurement time.
        std::string time = r.dateTime(work);
        std::string alb, cre;
        for (std::size_t i = 0; i < pads.size(); ++i) {
            const std::size_t pos = pads[i].codePosition;
            // A code string shorter than the pad position gives a blank code, which means no
            // level.
            const char code = pos <= codes.size() ? codes[pos - 1] : ' ';
            Result conventional = padResult(pads[i], code, r.levelOffset);
            // std::exchange gives the time to the first pad of each strip and leaves it empty for
            // the rest.
            conventional.time = std::exchange(time, {});
            if (pads[i].test == "ALB")
                alb = conventional.value;
            if (pads[i].test == "CRE")
                cre = conventional.value;
            out.push_back(resultRecord(number++, conventional));
            // The SI record reads the same code digit and takes the next number after its
            // conventional record.
            if (i < siPads.size())
                out.push_back(resultRecord(number++, padResult(siPads[i], code, r.levelOffset)));
        }
        if (albumin) {
            Ratio ratio = albuminRatio(alb, cre);
            // Carries the next number without taking it: the colour record that follows has the same one.
            if (!ratio.value.empty())
                out.push_back(resultRecord(number, Result{.test = "A:C", .value = ratio.value, .grade = ratio.grade}));
        }
        if (r.colour) {
            const char c = work.size() > 24 ? work[24] : ' ';
            const char t = work.size() > 25 ? work[25] : ' ';
            if (c >= '1' && c <= '8')
                out.push_back(resultRecord(number++, Result{.test = "Color", .value = std::string(kColours[c - '0'])}));
            if (t >= '1' && t <= '5')
                out.push_back(
                    resultRecord(number++, Result{.test = "Turbid", .value = std::string(kTurbidities[t - '0'])}));
        }
        // The search starts at 2 so the current mark is not found again. Erasing its two
        // characters lets the next pass jump to the following mark; without that, the loop would
        // find the same mark forever.
        if (work.find(r.stripMark, 2) == std::string::npos)
            break;
        work.erase(0, 2);
    }
    // One terminator closes all the strips.
    out.push_back(std::string(kTerminator));
    return result;
}

// ---- per-class positions

bool selectsCybow100(std::string_view line) {
    std::size_t p = line.find("-R");
    // "-R" counts only when a ':' stands 12 characters after it.
    return p != std::string_view::npos && p + 12 < line.size() && line[p + 12] == ':';
}
bool selectsR50(std::string_view line) {
    return line.find("*T") != std::string_view::npos && line.find("CYBOW") != std::string_view::npos;
}
bool selectsR50s(std::string_view line) {
    return line.find("*T") != std::string_view::npos &&
           (line.find("CYBOW") != std::string_view::npos || line.find("UCrom") != std::string_view::npos);
}

std::string sampleCybow100(std::string_view work) {
    return digitsOf(text::mid(work, 14, 4));
}
std::string sampleR50(std::string_view work) {
    // Falls back to "Sample #^auto" when the span holds no digits.
    std::string digits = digitsOf(at(work, {3, 6}));
    return digits.empty() ? std::string("Sample #^auto") : digits;
}
std::string sampleR50s(std::string_view work) {
    return "Sample #^" + at(work, {3, 6});
}

// yymmdd at 30-35, an AM/PM marker at 36-37 ("00" for the morning) and hhmmss at 38-43.
std::string dateCybow100(std::string_view work) {
    const std::string date = "20" + text::mid(work, 30, 6);
    const std::string marker = text::mid(work, 36, 2);
    std::string time = text::mid(work, 38, 6);
    auto hour = text::isDigits(time) && time.size() == 6 ? text::parseInt(time.substr(0, 2)) : std::nullopt;
    if (!hour)
        return date + time;
    if (marker == "00")
        return date + (*hour == 12 ? "00" + time.substr(2) : time);
    if (*hour < 12)
        return date + std::to_string(*text::parseInt(time) + 120000);
    return date + time;
}
std::string dateR50(std::string_view work) {
    return at(work, {17, 30});
}
std::string dateR50s(std::string_view work) {
    return at(work, {27, 40});
}

std::string senderCybow100(std::string_view) {
    return "CYBOW100+^^";
}
std::string senderR50(std::string_view work) {
    // Span 39-42 is also the R50 strip-type span, so the sender carries the strip type.
    return "CYBOW-R50^" + at(work, {39, 42}) + "^(" + at(work, {31, 32}) + ")";
}
std::string senderR50s(std::string_view work) {
    // The sender name depends on whether "CYBOW" appears; selectsR50s also accepts "UCrom" lines,
    // which are named "Uricrom".
    std::string name = work.find("CYBOW") != std::string_view::npos ? "CYBOW-R50S" : "Uricrom";
    return name + "^" + at(work, {49, 52}) + "^(" + at(work, {41, 42}) + ")";
}

// CYBOW100: codes start at level 1 (offset 1), there is no strip type and so no albumin pads, and
// there are no SI results or colour.
const GradeReader kCybow100{
    "-R", selectsCybow100,       sampleCybow100, {18, 29}, true, dateCybow100, senderCybow100, {3, 12}, {0, 0}, "",
    1,    kCybow100Conventional, nullptr,        false};
const GradeReader kCybowR50{"*T",    selectsR50,         sampleR50, {7, 16},  false,
                            dateR50, senderR50,          {55, 64},  {39, 42}, "2MAC",
                            0,       kCybowConventional, nullptr,   false};
// R50S: a wider code span, two albumin strip types, SI results and colour digits.
const GradeReader kCybowR50s{"*T",     selectsR50s,       sampleR50s, {7, 16},  false,
                             dateR50s, senderR50s,        {65, 75},   {49, 52}, "2MAC|albu",
                             0,        kR50sConventional, &kR50sSi,   true};

} // namespace

const GradeTables kCybowConventional{kStandard, kAlbumin};
const GradeTables kCybow100Conventional{kStandard100, {}};
const GradeTables kR50sConventional{kStandardR50s, kAlbumin};
const GradeTables kR50sSi{kStandardSi, kAlbuminSi};

const Grade* gradeOf(const Pad& pad, int level) {
    // An out-of-range level gives null: level 5 on kNit, which has two rows, finds nothing.
    if (level < 0 || static_cast<std::size_t>(level) >= pad.levels.size())
        return nullptr;
    return &pad.levels[static_cast<std::size_t>(level)];
}

Ratio albuminRatio(std::string_view alb, std::string_view cre) {
    using namespace ql::literals;
    auto albumin = text::parseNumber(alb);
    auto creatinine = text::parseNumber(cre);
    if (!albumin || !creatinine || *creatinine <= 0)
        return {}; // a level the table does not know: nothing to compute from
    // Both at their lowest table level, the pair is checked before dividing, since the ratio would
    // otherwise read 100.
    if (alb == "10" && cre == "10")
        return {"Messung bitte mit neuer Probe wiederholen!", ""};
    // Albumin in mg/L over creatinine in mg/dL, times 100, gives mg/g. "30" over "10" gives 300,
    // which is High Abnormal with "++"; "80" over "50" gives 160, which is Abnormal with "+"; "30"
    // over "100" gives 30, which is Normal.
    const double ratio = *albumin / *creatinine * 100.0;
    if (ratio <= 30.0)
        return {"Normal(<30mg/g)", ""};
    if (ratio >= 300.0)
        return {"High Abnormal(>300mg/g)", "++"};
    return {"Abnormal(30-300 mg/g)", "+"};
}

ConvertResult convertCybow100Plus(Lines lines, const ConvertInput& input) {
    // Each converter passes its lines to the shared engine with the matching reader.
    return runGradeReader(kCybow100, std::move(lines), input);
}
ConvertResult convertCybowR50(Lines lines, const ConvertInput& input) {
    return runGradeReader(kCybowR50, std::move(lines), input);
}
ConvertResult convertCybowR50S(Lines lines, const ConvertInput& input) {
    return runGradeReader(kCybowR50s, std::move(lines), input);
}

} // namespace ql::conv::urine
