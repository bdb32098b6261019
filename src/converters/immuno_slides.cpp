// "FujiFilm-FDC-NX500": one comma-separated line per sample; the slide results stand in fixed-width blocks from
// character 86 on.

#include "base/record.h"
#include "base/text.h"
#include "converters/device_date.h"
#include "converters/immuno_reports.h"
#include "converters/report_common.h"

#include <array>
#include <string_view>

namespace ql::conv::immuno {

namespace {

constexpr char kEtx = '\x03';
constexpr std::size_t kSectionStart = 86;
constexpr std::size_t kBlock = 54;
// A block with its separator and the "|" + ETX appended to the section; the last block of a line lacks its
// trailing comma, so it is one character shorter than the others.
constexpr std::size_t kLastBlockMin = kBlock + 1;

constexpr std::pair<char, std::string_view> kMarkComments[] = {
    {'@', "Testing value is outside of the determination range."},
    {'#', "The valid term of the slide has expired."},
    {'$', "Temperature control error (thermistor disconnection)."},
    {'+', "Temperature control error (Incubator temperature has exceedet the upper limit of the range.)"},
    {'-', "Temperature control error (Incubator temperature has fallen below the lower limit of the range.)"},
    {'*', "Photometer malfunktion (white plate fluctuation)"},
    {'?', "Photometer malfunktion (out of the wite plate range)"},
    {'&', "Abnormalli high testing value"},
    {'E', "Calculation error or malfunktion of ISE test results"},
    {'\xA5', "Un-spotted slide"},
};

// How this analyser's dates are read: the order name in small letters, the parts as signed whole numbers, none of
// them zero, and without an order name the date stays as sent.
constexpr DeviceDateRules kDateRules{
    .orderIgnoresCase = false, .blankOrderGivesNoDate = true, .signedParts = true, .zeroInAnyPartFails = true};

// dd.mm.yyyy from the sample line's date field.
std::string sampleDate(std::string_view field3, std::string_view dateOrder) {
    std::string date = text::mid(field3, 5, 1) == "-"
                           ? text::mid(field3, 9, 2) + "." + text::mid(field3, 6, 2) + "." + text::mid(field3, 1, 4)
                           : text::mid(field3, 1, 2) + "." + text::mid(field3, 4, 2) + "." + text::mid(field3, 7, 4);
    if (auto converted = deviceDate(text::mid(date, 1, 2), text::mid(date, 4, 2), text::mid(date, 7, 4), "11:11:11",
                                    dateOrder, kDateRules))
        date = converted->substr(6, 2) + "." + converted->substr(4, 2) + "." + converted->substr(0, 4);
    return date;
}

// Nothing but blanks, separators and the end mark: no further block follows.
bool onlyEnd(std::string_view rest) {
    return rest.find_first_not_of(std::string_view(" |\x03", 3)) == std::string_view::npos;
}

struct SlideResult {
    std::string line;
    bool complete = false;
};

SlideResult readBlock(std::string_view section, std::size_t n, const std::string& resultTime) {
    const std::string test = text::word(rec::field(section, 1), 1);
    const std::string value = text::word(rec::field(section, 3), 1);
    const std::string unit = text::word(rec::field(section, 3), 2);
    const std::string range = rec::field(section, 5) + " " + rec::field(section, 6);
    const std::string marks = text::mid(rec::field(section, 7), 1, 11);
    std::string flag;
    std::array<std::string, 7> comments;
    if (!marks.empty()) {
        if (marks.find('H') != std::string::npos)
            flag = "H";
        if (marks.find('L') != std::string::npos)
            flag = "L";
        std::size_t used = 0;
        for (const auto& [mark, comment] : kMarkComments)
            if (marks.find(mark) != std::string::npos && used < comments.size())
                comments[used++] = std::string(comment);
    }
    std::string line =
        "R|" + std::to_string(n) + "|^^^" + test + "|" + value + "|" + unit + "|" + range + "|" + flag + "||F";
    if (n == 1) {
        line += "|||" + resultTime + "||||||||";
        for (const auto& c : comments)
            line += c + "|";
    } else {
        line += "|||||||||||" + comments[0];
    }
    // Field 8 is the start of the next block; the end mark there closes the sample.
    const std::string next = rec::fieldRaw(section, 8);
    const std::size_t first = next.find_first_not_of(' ');
    const bool complete = (first != std::string::npos && next[first] == kEtx) || section.size() <= kBlock ||
                          onlyEnd(section.substr(kBlock));
    return {std::move(line), complete};
}

} // namespace

ConvertResult convertFujiFilmNx500(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    std::erase_if(lines, [](const std::string& l) { return l.find(',') == std::string::npos; });
    if (lines.empty())
        return report::noTest("kein Test");

    Lines records;
    int s = 0;
    for (std::string line : lines) {
        if (std::size_t at = line.find("~R"); at != std::string::npos && at > 0)
            line.erase(0, at);
        if (text::mid(line, 2, 1) != "R")
            return report::noTest("kein Test");
        if (line.ends_with(','))
            line.pop_back();
        for (char& c : line) {
            if (c == '\r' || c == '\n' || c == '\x7F' || c == '\xB0')
                c = ' ';
            else if (c == ',')
                c = '|';
        }
        if (++s == 1)
            records.push_back("H|\\^&|||FujiFilm^FDC^NX500|||||||||" + report::packetStamp(input.packetTime));
        std::string sex = rec::field(line, 9);
        if (sex == "0")
            sex = "M";
        else if (sex == "1")
            sex = "F";
        records.push_back("P|" + std::to_string(s) + "||" + rec::field(line, 6) + "||" + rec::field(line, 7) + "|||" +
                          sex);
        records.push_back("O|1||" + report::sampleField(rec::field(line, 5), rec::field(line, 2)));
        const std::string date = sampleDate(rec::field(line, 3), input.dateOrder);
        const std::string clock = rec::field(line, 4);
        const std::string resultTime =
            report::stampOrEmpty(text::mid(date, 7, 4) + text::mid(date, 4, 2) + text::mid(date, 1, 2) +
                                 text::mid(clock, 1, 2) + text::mid(clock, 4, 2) + "00");

        // A sample line without a result section holds no measurement.
        std::string section = text::mid(line, kSectionStart);
        if (text::trim(section).empty())
            return report::noTest("kein Test");
        section += "|";
        section += kEtx;
        for (std::size_t n = 1;; ++n) {
            SlideResult r = readBlock(section, n, resultTime);
            records.push_back(std::move(r.line));
            if (r.complete)
                break;
            section.erase(0, kBlock);
            // A cut-off block: the line is damaged, none of its records are passed on.
            if (section.size() < kLastBlockMin)
                return report::noTest("kein Test");
        }
    }
    records.push_back("L|1|N");
    result.lines = std::move(records);
    return result;
}

} // namespace ql::conv::immuno
