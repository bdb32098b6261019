/*
 * Turns one CL-300 lens meter line into H, P, O, R and L records; a packet that already begins
 * with the CL-300 header is passed on unchanged. Only lines holding the class name are kept, and
 * the first one's length (131 or 179) picks the right-lens-only or the both-lenses quantity table.
 * Each quantity reads one "|" field of the cleaned line, and prisms are rewritten by prism(). The
 * measured results then fill the template texts. Only texts that still carry the "~" marker are
 * passed on as further results.
 */
#include "converters/lens_meter.h"

#include "base/record.h"
#include "base/text.h"
#include "converters/eye_template.h"
#include "converters/report_common.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace ql::conv::eye {

namespace {

constexpr std::string_view kClass = "CL-300";
constexpr std::string_view kTemplateFile = "CL-300.vo";
// Lengths as received: right lens only, or both lenses.
constexpr std::size_t kRightOnly = 131;
constexpr std::size_t kBothLenses = 179;

enum class Kind {
    Plain,
    HorizontalPrism, // base "I" in, "O" out
    VerticalPrism,   // base "U" up, "D" down
    Unsent,          // the device sends no UV value; the result stays empty
};

struct Quantity {
    std::string_view test;
    // The field is never read for Unsent, because valueOf returns empty before using it.
    std::size_t field; // 0 for Unsent
    Kind kind = Kind::Plain;
};

constexpr Quantity kRightLens[] = {
    {"RSp", 7},
    {"RCy", 8},
    {"RAx", 9},
    {"RA1", 10},
    {"RA2", 11},
    {"RPx", 12, Kind::HorizontalPrism},
    {"RPy", 13, Kind::VerticalPrism},
    {"RUV", 0, Kind::Unsent},
};
constexpr Quantity kRightOnlyRest[] = {{"PDb", 14}, {"PDr", 15}, {"PDl", 16}};
// With both lenses the left lens takes fields 15-21, so the pupillary distances move to 22-24.
constexpr Quantity kBothLensesRest[] = {
    {"LSp", 15},
    {"LCy", 16},
    {"LAx", 17},
    {"LA1", 18},
    {"LA2", 19},
    {"LPx", 20, Kind::HorizontalPrism},
    {"LPy", 21, Kind::VerticalPrism},
    {"PDb", 22},
    {"PDr", 23},
    {"PDl", 24},
    {"LUV", 0, Kind::Unsent},
};

// Prism value: word 2 is the amount, word 1 the base direction.
std::string prism(std::string_view field, Kind kind) {
    const std::string base = text::word(field, 1);
    const std::string amount = text::word(field, 2);
    if (kind == Kind::HorizontalPrism && (base == "I" || base == "O"))
        return amount + (base == "I" ? " IN" : " OUT");
    if (kind == Kind::VerticalPrism && (base == "U" || base == "D"))
        return amount + (base == "U" ? " U" : " DWN");
    // A base letter outside the kind's two letters is appended with no blank: words "X" and "1.25"
    // give "1.25X", while "I" and "1.25" give "1.25 IN".
    return amount + base;
}

std::string valueOf(const std::string& line, const Quantity& q) {
    switch (q.kind) {
    case Kind::Plain:
        return rec::field(line, q.field);
    case Kind::HorizontalPrism:
    case Kind::VerticalPrism:
        return prism(rec::field(line, q.field), q.kind);
    case Kind::Unsent:
        break;
    }
    return {};
}

} // namespace

ConvertResult convertCl300(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||CL-300"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // After this step lines.front() is the first line naming the class; all other lines are gone.
    std::erase_if(lines, [](const std::string& l) { return l.find(kClass) == std::string::npos; });
    // Only the length tells the two layouts apart, so a line of any other length gives no test.
    if (lines.empty() || (lines.front().size() != kRightOnly && lines.front().size() != kBothLenses))
        return report::noTest("kein Test");
    const bool both = lines.front().size() == kBothLenses;

    // Cutting at the class name makes the field numbers independent of whatever precedes it.
    std::string m = lines.front().substr(lines.front().find(kClass));
    // Blanking the device's "~" and DEL leaves "~" free to mark device data in the template stars.
    // Byte 0xB0 becomes the field separator.
    for (char& c : m) {
        if (c == '~' || c == '\x7F')
            c = ' ';
        else if (c == '\xB0')
            c = '|';
    }
    const std::string stamp = report::packetStamp(input.packetTime);
    const std::string device = rec::field(m, 1);
    const std::string patientId = rec::field(m, 4);
    // A patient id without any digit is not used as the sample id; "Sample #^auto" is written
    // instead.
    const bool hasDigit = std::any_of(patientId.begin(), patientId.end(), [](char c) { return c >= '0' && c <= '9'; });

    Lines records;
    records.push_back("H|\\^&|||" + text::word(device, 1) + "^" + text::word(device, 2) + "^" + text::word(device, 3) +
                      "|||||||||" + stamp);
    records.push_back("P|1||" + patientId);
    records.push_back("O|1||" + (hasDigit ? report::sampleField(patientId) : std::string("Sample #^auto")));
    Lines measured;
    int n = 0;
    auto add = [&](std::span<const Quantity> quantities) {
        for (const auto& q : quantities) {
            std::string r = "R|" + std::to_string(++n) + "|^^^" + std::string(q.test) + "|" + valueOf(m, q);
            // Only the first result carries the packet stamp.
            if (n == 1)
                r += "|||||F|||" + stamp;
            measured.push_back(std::move(r));
        }
    };
    add(kRightLens);
    if (both)
        add(kBothLensesRest);
    else
        add(kRightOnlyRest);

    const auto templ = readTemplateFile(input.dataDir, kTemplateFile);
    if (!templ)
        throw ConvertError("Vorlage " + std::string(kTemplateFile) + " fehlt !");
    const std::string date = text::word(input.packetTime, 1);
    const std::string time = text::word(input.packetTime, 2);
    // The trailing "~" marks a star value as device data. R12b always gets one, so any text using
    // it is kept even when the time is empty.
    const StarValues stars = {{"R12a", date.empty() ? std::string() : date + "~"},
                              {"R12b", "_" + time + "~"},
                              {"P4", patientId.empty() ? std::string() : patientId + "~"}};
    const TemplateRules rules{ZeroRule::UpToTwoBeforeDigit, "~"};
    Lines composed;
    for (const auto& t : parseTemplate(*templ)) {
        std::string textPart = composeText(t, stars, measured, rules);
        // Only texts that carry device data are passed on.
        if (textPart.find('~') == std::string::npos)
            continue;
        // The marker only decides whether the text is kept; it is removed before output.
        std::erase(textPart, '~');
        std::string r = "R|" + std::to_string(composed.size() + 1) + "|^^^" + t.name + "|" + textPart + "|||||F";
        if (composed.empty())
            r += "|||" + stamp;
        composed.push_back(std::move(r));
    }

    // The received lines stay in front of the generated records.
    result.lines = std::move(lines);
    for (auto* part : {&records, &measured, &composed})
        result.lines.insert(result.lines.end(), part->begin(), part->end());
    result.lines.push_back("L|1|N");
    result.textLines = true;
    return result;
}

} // namespace ql::conv::eye
