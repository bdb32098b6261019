/*
 * Converts packets of two urine strip readers into normalized records. For CLINITEK Status, the
 * first line naming a Multistix or Microalbumin strip is turned into "|" fields. That line may
 * hold several strips, each ended by "°"; they are read in turn, each with its own patient and
 * order record, while result numbers run on. For Miditron, the last line holding ";" is read by
 * fixed character positions in one of two layouts, and each pad is found by its keyword through
 * kMiditronPads and miditronPad. Both converters pass a packet on unchanged when it already starts
 * with their normalized header.
 */
#include "converters/urine_delimited.h"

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

// In the CLINITEK line this byte survives cleanLine and splits the strips. In the Miditron line,
// cleanLine turns it into "|".
constexpr char kStripEnd = '\xB0'; // "°" in Windows-1252

// "dd-mm-yyyy" or "yyyy-mm-dd" and "hh:mmPM" -> yyyymmddhhmm00.
std::string clinitekTime(std::string_view date, std::string_view time) {
    // A "-" at index 2 means dd-mm-yyyy, so "05-03-2024" and "2024-03-05" both give "20240305". An
    // unreadable time leaves only these eight digits.
    std::string ymd = date.size() > 2 && date[2] == '-' ? mid(date, 7, 4) + mid(date, 4, 2) + mid(date, 1, 2)
                                                        : mid(date, 1, 4) + mid(date, 6, 2) + mid(date, 9, 2);
    return ymd + clockTime(time);
}

std::string clinitekSender(std::string_view work) {
    // Only strip names containing Multistix or Microalbumin get the "CLINITEK^SN" prefix with
    // field 4, and blanks in the name become components. Example: field 4 "123" with strip
    // "Multistix 10 SG" gives "CLINITEK^SN123^Multistix^10^SG". Any other field 10 is the sender
    // as it stands.
    const std::string strip = field(work, 10);
    std::string name;
    if (strip.find("Multistix") != std::string::npos)
        name = strip;
    else if (std::size_t at = strip.find("Microalbumin"); at != std::string::npos)
        name = strip.substr(at);
    else
        return strip;
    return "CLINITEK^SN" + field(work, 4) + "^" + text::replaceAll(name, " ", "^");
}

bool startsStripEnd(std::string_view s) {
    return !s.empty() && s.front() == kStripEnd;
}

} // namespace

std::string clinitekGrade(std::string_view value) {
    constexpr std::pair<std::string_view, std::string_view> kGrades[] = {
        {"1+", "+"}, {"2+", "++"}, {"3+", "+++"}, {"4+", "++++"}};
    for (const auto& [sent, grade] : kGrades)
        if (value == sent)
            return std::string(grade);
    return {};
}

ConvertResult convertClinitekStatus(Lines lines, const ConvertInput& input) {
    using namespace ql::literals;
    if (report::startsWithMarker(lines, "H|\\^&|||CLINITEK"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // Lines naming neither strip are dropped. With none left, the packet ends in ConvertError
    // rather than a no-test result, and only the first kept line is read.
    std::erase_if(lines, [](const std::string& line) {
        return line.find("Microalbumin") == std::string::npos && line.find("Multistix") == std::string::npos;
    });
    if (lines.empty())
        throw ConvertError();
    std::string work = cleanLine(lines.front(), ",");
    result.raw1 = work;
    Lines& out = result.lines;
    out.push_back(headerRecord(clinitekSender(work), packetStamp(input.packetTime)));
    int number = 1;
    while (true) {
        out.push_back("P|1||" + field(work, 5) + "||" + field(work, 6) + "||" + field(work, 8));
        const std::string sample = digitsOf(field(work, 1));
        // Without digits in field 1, the order gets sample number "1000".
        std::string order = "O|1||" + (sample.empty() ? std::string("1000") : sample);
        order = rec::setField(order, 30, "Farbe: " + field(work, 11));
        order = rec::setField(order, 31, "Klarheit: " + field(work, 12));
        out.push_back(order);

        // Each strip is its own patient once the packet is split, so each carries its operator and time.
        std::string operatorName = field(work, 9);
        std::string time = clinitekTime(field(work, 2), field(work, 3));
        // Pads come as triples of name, value and mark, starting at field 13. i stops at 55, so a
        // strip has at most fifteen triples.
        for (std::size_t i = 13; i < 56; i += 3) {
            const std::string name = field(work, i);
            const std::string sent = field(work, i + 1);
            const std::string mark = field(work, i + 2);
            Result r{.test = name, .value = word(sent, 1), .unit = word(sent, 2)};
            // A first word "CA" in any case is joined to the second word, and the unit moves to
            // word 3. Example: "ca 150 mg/L" gives value "ca150" and unit "mg/L".
            if (text::iequals(r.value, "CA")) {
                r.value = word(sent, 1) + word(sent, 2);
                r.unit = word(sent, 3);
            }
            // A "°" opening any of the three ends the strip's pads. This test comes before the
            // skip below, so an empty name cannot hide a strip end in its value or mark.
            if (startsStripEnd(name) || startsStripEnd(r.value) || startsStripEnd(mark))
                break;
            if (name.empty() || name.front() == 'E')
                continue;
            r.grade = clinitekGrade(r.value);
            // exchange empties both after their first use, so only the first result of each strip
            // carries operator and time.
            r.operatorName = std::exchange(operatorName, {});
            r.time = std::exchange(time, {});
            if (mark == "*")
                r.comment = "Messergebnis positiv!";
            out.push_back(resultRecord(number++, r));
        }
        // The next strip follows its "°"; a last strip needs no "°" behind it to be read.
        const std::size_t end = work.find(kStripEnd);
        if (end == std::string::npos)
            break;
        // Everything up to and including the first "°" is cut, so the next strip is read with the
        // same field numbers. A remainder of only bars and blanks ends the packet.
        work.erase(0, end + 1);
        if (trim(text::replaceAll(work, "|", "")).empty())
            break;
    }
    out.push_back(std::string(kTerminator));
    return result;
}

namespace {

enum class PadKind {
    Fixed,   // `length` characters from p + `offset`
    Graded,  // text of 11 characters from p + 3 and grade of 5 from p + 14
    Nitrite, // value of 3 characters from p + 3, grade of 5 from p + 6
};

enum class UnitFrom { None, LastThree, Word2 };

struct MiditronPad {
    std::string_view test;
    std::string_view keyword;
    PadKind kind;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t limit = 3; // a text longer than this is split into digits and unit
    UnitFrom unit = UnitFrom::None;
};

constexpr MiditronPad kMiditronPads[] = {
    {"SG", "SG", PadKind::Fixed, 2, 5},
    {"PH", "PH", PadKind::Fixed, 2, 3},
    {"LEU", "LEU", PadKind::Graded, 0, 0, 3, UnitFrom::LastThree},
    {"NIT", "NIT", PadKind::Nitrite},
    {"PRO", "PRO", PadKind::Graded, 0, 0, 3, UnitFrom::Word2},
    {"GLU", "GLU", PadKind::Graded, 0, 0, 4, UnitFrom::Word2},
    {"KET", "KET", PadKind::Graded, 0, 0, 3, UnitFrom::Word2},
    {"UBG", "UBG", PadKind::Graded, 0, 0, 4, UnitFrom::Word2},
    {"BIL", "BIL", PadKind::Graded, 0, 0, 3, UnitFrom::Word2},
    {"ERY", "ERY", PadKind::Graded, 0, 0, 3, UnitFrom::LastThree},
    {"NAG", "NAG", PadKind::Fixed, 3, 17},
};

// p is the 1-based position where the keyword starts, so p + 3 lies just behind a three-letter
// keyword and the Fixed offset 2 just behind "SG". Example for GLU (limit 4, Word2): sent "100
// mg/dl" is longer than 4, so it gives value "100" and unit "mg/dl". A sent "NEG" stays the value.
// LastThree takes the last three characters as the unit instead.
Result miditronPad(const MiditronPad& pad, std::string_view work, std::size_t p) {
    Result r{.test = std::string(pad.test)};
    switch (pad.kind) {
    case PadKind::Fixed:
        r.value = trim(mid(work, p + pad.offset, pad.length));
        break;
    case PadKind::Nitrite:
        r.value = trim(mid(work, p + 3, 3));
        r.grade = trim(mid(work, p + 6, 5));
        // A nitrite pad with no value text falls back to its grade.
        if (r.value.empty())
            r.value = r.grade;
        break;
    case PadKind::Graded: {
        const std::string sent = trim(mid(work, p + 3, 11));
        r.grade = trim(mid(work, p + 14, 5));
        if (sent.size() <= pad.limit) {
            r.value = sent;
            break;
        }
        r.value = digitsOf(sent);
        r.unit = pad.unit == UnitFrom::LastThree ? sent.substr(sent.size() - 3) : word(sent, 2);
        break;
    }
    }
    return r;
}

} // namespace

ConvertResult convertMiditron(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||Miditron"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // Only lines containing ";" count, and of these only the last is read. Everything before its
    // first ";" is cut, so positions count from that ";".
    std::erase_if(lines, [](const std::string& line) { return line.find(';') == std::string::npos; });
    if (lines.empty()) {
        return report::invalidFormat();
    }
    std::string work = lines.back();
    work.erase(0, work.find(';'));
    // In layout A the time colon stands at index 31. The other layout places every field from the
    // sample on three characters later, and its patient takes 13 characters instead of 10.
    const bool layoutA = work.find(':') == 31;
    // cleanLine replaces characters in place, so the positions tested above still hold.
    work = cleanLine(work, "\xB0");
    result.raw1 = work;

    Lines& out = result.lines;
    out.push_back(headerRecord("Miditron^Junior^II", packetStamp(input.packetTime)));
    const std::string patient = layoutA ? trim(mid(work, 4, 10)) : trim(mid(work, 4, 13));
    out.push_back("P|1" + (patient.empty() ? std::string() : "||" + patient));
    const std::string sample = digitsOf(layoutA ? mid(work, 15, 5) : mid(work, 18, 5));
    out.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample));
    // In layout A, the day is at 21, month at 24, year at 27, hour at 30 and minute at 33.
    // Example: day "05", month "03", year "24", "14" and "07" give "20240305140700".
    std::string time = layoutA ? "20" + mid(work, 27, 2) + mid(work, 24, 2) + mid(work, 21, 2) + mid(work, 30, 2) +
                                     mid(work, 33, 2) + "00"
                               : "20" + mid(work, 30, 2) + mid(work, 27, 2) + mid(work, 24, 2) + mid(work, 33, 2) +
                                     mid(work, 36, 2) + "00";

    // Keywords are searched in an upper-cased copy, but values are read from `work`. Only the
    // first hit of each keyword is used, in table order, so result numbers follow the table.
    const std::string upper = text::upper(work);
    int number = 1;
    // Only the first result gets the time, and results are numbered from 1.
    auto add = [&](Result r) {
        r.time = std::exchange(time, {});
        out.push_back(resultRecord(number++, r));
    };
    for (const auto& pad : kMiditronPads) {
        const std::size_t at = upper.find(pad.keyword);
        if (at != std::string::npos)
            add(miditronPad(pad, work, at + 1));
    }
    // A "D" right after the leading ";" adds colour and clarity texts of 17 characters each.
    // Outside layout A they sit three positions later.
    if (work.size() > 1 && work[1] == 'D') {
        add(Result{.test = "COLOR", .value = trim(mid(work, layoutA ? 36 : 39, 17))});
        add(Result{.test = "TRUEB", .value = trim(mid(work, layoutA ? 55 : 58, 17))});
    }
    out.push_back(std::string(kTerminator));
    return result;
}

} // namespace ql::conv::urine
