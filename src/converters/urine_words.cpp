/*
 * Turns CYBOW300 and UReader strip packets into record lines: one header record, then for each
 * strip a patient record, an order record and one result record per pad, closed by the terminator.
 * Both converters first pass an already normalized packet on or drop lines without the record
 * mark, then read only the first remaining line. Each loop pass reads the strip at the front of
 * the working text and then erases that strip, until no further strip follows. Result numbers keep
 * counting across strips, and a strip's operator and time go only on its first result.
 */
#include "converters/urine_words.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/urine_common.h"

#include <utility>

namespace ql::conv::urine {

namespace {

using rec::field;
using text::mid;
using text::trim;
using text::word;

// Where a CYBOW300 strip record holds what; the layout depends on the strip.
struct Cybow300Layout {
    // All positions are 1-based field numbers as `field` reads them; `name` only labels the entry.
    std::string_view name;
    std::size_t serial;        // word 1
    std::size_t lot;           // word 2
    std::size_t patient;       // "ID(...)"
    std::size_t operatorField; // word 1, "OP(...)"
    std::size_t firstPad;
    std::size_t lastPad;
    std::size_t ratio; // 0: none
    std::size_t nextStrip;
};

// The SN and standard layouts read ten pads (fields 5 to 14), 12AC reads twelve (5 to 16) and 2MAC
// reads two (5 to 6); only 12AC and 2MAC have a ratio field, with its comment in the field after
// it.
constexpr Cybow300Layout kLayouts[] = {
    {"SN", 16, 18, 17, 18, 5, 14, 0, 19},
    {"12AC", 17, 19, 18, 19, 5, 16, 20, 22},
    {"2MAC", 8, 10, 9, 10, 5, 6, 11, 13},
    {"standard", 15, 17, 16, 17, 5, 14, 0, 18},
};

const Cybow300Layout& layoutOf(std::string_view work) {
    // The SN test comes first and ignores the strip type word, so an "SN=" in field 16 picks the
    // SN layout whatever field 4 says.
    if (field(work, 16).find("SN=") != std::string::npos)
        return kLayouts[0];
    const std::string stripType = word(field(work, 4), 2);
    if (stripType == "12AC")
        return kLayouts[1];
    if (stripType == "2MAC")
        return kLayouts[2];
    return kLayouts[3];
}

// The text with `open` and the first ")" after it removed, trimmed ("ID(4711)" -> "4711").
std::string unwrap(std::string_view sent, std::string_view open) {
    // Steps for "ID(4711)": "ID(4711) ", then "4711) ", then "4711 ", trimmed to "4711". When
    // `open` is missing, only the first ")" goes.
    std::string t = std::string(sent) + " ";
    std::size_t at = t.find(open);
    if (at != std::string::npos)
        t.erase(at, open.size());
    std::size_t close = t.find(')');
    if (close != std::string::npos)
        t.erase(close, 1);
    return trim(t);
}

// Grade "-" is none; "+/-" and "-/+" are borderline.
void setGrade(Result& r, std::string grade) {
    // The borderline status is set from the raw text before a "-" grade is emptied.
    if (grade == "+/-" || grade == "-/+")
        r.status = "G";
    r.grade = grade == "-" ? std::string() : std::move(grade);
}

// Byte offset of field n (1-based) in a line.
std::size_t fieldStart(std::string_view line, std::size_t n) {
    // For "a|b|c" and n = 3 the result is 4, the start of "c". n = 1 gives 0, and a line with too
    // few fields gives its size, so an erase up to it empties the text.
    std::size_t pos = 0;
    for (std::size_t i = 1; i < n; ++i) {
        pos = line.find('|', pos);
        if (pos == std::string_view::npos)
            return line.size();
        ++pos;
    }
    return pos;
}

// "JAN/05/2015" and "14:20:33" -> 20150105142033.
std::string cybow300Time(std::string_view first) {
    // "JAN/05/2015 14:20:33": the slash is at 3, `after` is "05/2015" and `month` is "JAN". The
    // result is "2015" + "01" + "05" + "142033". With fewer than three characters before the
    // slash, the month stays empty and becomes "13".
    const std::string date = word(first, 1);
    const std::size_t slash = date.find('/');
    std::string month;
    std::string after;
    if (slash != std::string::npos) {
        after = date.substr(slash + 1);
        if (slash + 1 > 3)
            month = date.substr(slash - 3, 3);
    }
    std::string time;
    for (char c : word(first, 2))
        if (c != ':')
            time += c;
    return mid(after, 4, 4) + monthNumber(month) + mid(after, 1, 2) + time;
}

// The common start: an already normalized packet passes on, lines without the record mark go. True when that
// decides the packet (passed on, or set aside as a packet without tests).
bool passOrSelect(Lines& lines, std::string_view header, std::string_view mark, ConvertResult& result) {
    if (report::startsWithMarker(lines, header)) {
        result.lines = std::move(lines);
        return true;
    }
    // Every line without the mark is dropped. If none is left, the packet is answered with the
    // invalid-format result.
    std::erase_if(lines, [&](const std::string& line) { return line.find(mark) == std::string::npos; });
    if (!lines.empty())
        return false;
    result = report::invalidFormat();
    return true;
}

} // namespace

std::string monthNumber(std::string_view abbreviation) {
    using namespace ql::literals;
    static const std::pair<std::string, std::string_view> kMonths[] = {
        {"JAN", "01"}, {"FEB", "02"}, {"MÄR"_cp, "03"}, {"MAR", "03"}, {"APR", "04"},
        {"MAI", "05"}, {"JUN", "06"}, {"JUL", "07"},    {"AUG", "08"}, {"SEP", "09"},
        {"OKT", "10"}, {"OCT", "10"}, {"NOV", "11"},    {"DEZ", "12"}, {"DEC", "12"}};
    // The match is exact and case-sensitive, so "jan" or an empty text also gives "13".
    for (const auto& [name, number] : kMonths)
        if (name == abbreviation)
            return std::string(number);
    return "13";
}

ValueUnit splitValueUnit(std::string_view valueText, std::string_view numberChars) {
    std::string sent = trim(valueText);
    const std::string numeric = "0123456789" + std::string(numberChars);
    // Text such as "neg" or "+" is returned whole as the value with an empty unit.
    if (sent.empty() || (!std::isdigit(static_cast<unsigned char>(sent[0])) && sent[0] != ',' && sent[0] != '.'))
        return {sent, ""};
    // The number is the leading run; a unit that itself holds digits ("10^9/L") stays whole.
    std::size_t end = sent.find_first_not_of(numeric);
    if (end == std::string::npos)
        end = sent.size();
    // Blanks read as "-" leave one behind the number ("80 mg/g" -> "80-mg/g"); it belongs to neither part.
    std::string value = sent.substr(0, end);
    // With the default number characters, "5.0 mg/dL" splits at the blank into "5.0" and "mg/dL".
    // The loop always keeps at least one character, so a lone "-" survives.
    while (value.size() > 1 && value.back() == '-')
        value.pop_back();
    std::string unit = sent.substr(end);
    unit.erase(0, unit.find_first_not_of('-'));
    return {value, trim(unit)};
}

ConvertResult convertCybow300(Lines lines, const ConvertInput& input) {
    ConvertResult result;
    if (passOrSelect(lines, "H|\\^&|||CYBOW", "CYBOW", result))
        return result;
    // Only the first line is read; every strip is expected inside it.
    std::string work = cleanLine(lines.front(), "\xB0");
    result.raw1 = work;
    Lines& out = result.lines;
    int number = 1;
    for (bool first = true;; first = false) {
        const Cybow300Layout& layout = layoutOf(work);
        const std::string head = field(work, 4);
        if (first) {
            // A lot word of all zeros leaves the lot part of the header empty, so the header ends
            // with "^".
            const std::string lotWord = word(field(work, layout.lot), 2);
            const std::string lot =
                lotWord == "LOT(000000)" ? std::string() : word(head, 2) + " (CN=" + trim(mid(lotWord, 5, 7)) + ")";
            out.push_back(headerRecord(word(head, 1) + "^" + word(field(work, layout.serial), 1) + "^" + lot,
                                       packetStamp(input.packetTime)));
        }
        const std::string patient = unwrap(field(work, layout.patient), "ID(");
        out.push_back("P|1" + (patient.empty() ? std::string() : "||" + patient));
        // The order number is the digits of the third word of field 4, or "1000" when there are
        // none.
        const std::string sample = digitsOf(word(head, 3));
        out.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample));

        // Each strip is its own patient once the packet is split, so each carries its operator and time.
        std::string operatorName = unwrap(word(field(work, layout.operatorField), 1), "OP(");
        std::string time = cybow300Time(field(work, 1));
        // Each pad field has fixed places: the test is in characters 1 to 3, the grade in 8 to 11,
        // and the value with its unit in 15 to 26.
        for (std::size_t k = layout.firstPad; k <= layout.lastPad; ++k) {
            const std::string pad = field(work, k);
            Result r{.test = trim(mid(pad, 1, 3))};
            setGrade(r, trim(mid(pad, 8, 4)));
            auto [value, unit] = splitValueUnit(mid(pad, 15, 12));
            r.value = value;
            r.unit = unit;
            // Both are emptied after the first pad, so the later results of this strip carry
            // neither.
            r.operatorName = std::exchange(operatorName, {});
            r.time = std::exchange(time, {});
            out.push_back(resultRecord(number++, r));
        }
        if (layout.ratio != 0) {
            const std::string ratio = field(work, layout.ratio);
            Result r{.test = trim(mid(ratio, 1, 3))};
            setGrade(r, trim(mid(ratio, 4, 8)));
            // Because "-" counts as a number character here, the blank-to-"-" replacement keeps
            // the value and unit joined until the split.
            auto [value, unit] = splitValueUnit(text::replaceAll(trim(mid(ratio, 12, 10)), " ", "-"), ",.-");
            r.value = value;
            r.unit = unit;
            r.comment = trim(mid(field(work, layout.ratio + 1), 1, 14));
            out.push_back(resultRecord(number, r)); // the next number, not taken
        }
        // A next-strip field of 16 characters or fewer ends the packet. Otherwise the text is cut
        // so that the next strip's field becomes field 1, and its layout is chosen again.
        if (field(work, layout.nextStrip).size() <= 16)
            break;
        work.erase(0, fieldStart(work, layout.nextStrip));
    }
    out.push_back(std::string(kTerminator));
    return result;
}

namespace {

// "dd/mm/yyyy" or "yyyy-mm-dd" and "h:mm" or "hh:mm" -> yyyymmddhhmm00.
std::string ureaderTime(std::string_view second) {
    const std::string date = word(second, 1);
    // "05/01/2015" and "9:05" give "20150105090500". "2015-01-05" is read at places 1, 6 and 9
    // instead.
    std::string ymd = date.size() > 2 && date[2] == '/' ? mid(date, 7, 4) + mid(date, 4, 2) + mid(date, 1, 2)
                                                        : mid(date, 1, 4) + mid(date, 6, 2) + mid(date, 9, 2);
    std::string time = word(second, 2);
    if (time.size() > 1 && time[1] == ':')
        time = "0" + time;
    return ymd + mid(time, 1, 2) + mid(time, 4, 2) + "00";
}

bool isEndMark(std::string_view w) {
    // Any word whose first three characters are the same, such as "===" or "---", counts as an end
    // mark.
    return w.size() >= 3 && w[0] == w[1] && w[1] == w[2];
}

} // namespace

ConvertResult convertUReader(Lines lines, const ConvertInput& input) {
    ConvertResult result;
    if (passOrSelect(lines, "H|\\^&|||URINALYSIS", "URINALYSIS", result))
        return result;
    std::string work = cleanLine(lines.front(), "\xB0");
    // The strip record is taken to start at its mark; any text in front of the mark is dropped.
    work.erase(0, work.find("URINALYSIS"));
    result.raw1 = work;
    Lines& out = result.lines;
    int number = 1;
    for (bool first = true;; first = false) {
        if (first)
            out.push_back(headerRecord(text::replaceAll(field(work, 1), " ", "^"), packetStamp(input.packetTime)));
        const std::string patientField = field(work, 4);
        // The patient is what follows the first word of field 4. "ID 4711" gives " 4711", which is
        // trimmed to "4711".
        const std::string patient =
            trim(mid(patientField, patientField.find(word(patientField, 1)) + 1 + word(patientField, 1).size()));
        out.push_back("P|1" + (patient.empty() ? std::string() : "||" + patient));
        const std::string sample = digitsOf(field(work, 3));
        out.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample));

        std::string time = ureaderTime(field(work, 2));
        std::size_t next = 0; // field where the next strip's text starts
        // Only fields 5 to 25 are searched. A field with a single word is either an end mark or a
        // title line, and a title is skipped.
        for (std::size_t k = 5; k <= 25; ++k) {
            const std::string pad = field(work, k);
            const std::string name = word(pad, 1);
            // A strip without its end mark ends where the next strip record begins.
            if (pad.find("URINALYSIS") != std::string::npos) {
                next = k;
                break;
            }
            if (name.empty())
                continue;
            if (word(pad, 2).empty()) {
                if (isEndMark(name)) {
                    next = k;
                    break;
                }
                continue;
            }
            Result r{.test = name, .value = word(pad, 2), .unit = word(pad, 3)};
            // A third word starting with "+" is a grade, which means the pad has no unit. A "+" in
            // the fourth word keeps the third word as the unit.
            if (word(pad, 3).starts_with('+')) {
                r.grade = word(pad, 3);
                r.unit.clear();
            } else if (word(pad, 4).starts_with('+')) {
                r.grade = word(pad, 4);
            }
            r.time = std::exchange(time, {});
            out.push_back(resultRecord(number++, r));
        }
        // When neither an end mark nor a new strip record turns up in fields 5 to 25, this strip
        // is the last one.
        if (next == 0)
            break;
        work.erase(0, fieldStart(work, next));
        // After the end mark, the next strip starts at its "URINALYSIS" mark. If there is no such
        // mark, the packet ends.
        const std::size_t again = work.find("URINALYSIS");
        if (again == std::string::npos)
            break;
        work.erase(0, again);
    }
    out.push_back(std::string(kTerminator));
    return result;
}

} // namespace ql::conv::urine
