/*
 * Turns one fixed-length "D1U" haematology frame into a header, patient, order, numbered result
 * and terminator record, and checks STX/ETX frames on a raw transmission. convertK1000 picks a
 * K1000Layout by the length of the frame in the raw transmission, while convertSysmexXp300 picks
 * an XpLayout by the length of the third packet line itself. Both read every field at fixed
 * positions counted from 1. Five-character value groups pass through groupValue to place the
 * decimal point, then through valueWithMark, which adds the record tail chosen by the group's
 * fifth character. No state is shared between calls, and all tables are constant.
 */
#include "converters/haem_frames.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/device_date.h"
#include "converters/report_common.h"

#include <array>
#include <utility>

namespace ql::conv::haem {

namespace {

// What a flag or mark character after a value group means: the rest of the result record after the value. A
// character not in the table gives no value and status "X". Texts are UTF-8 here and Windows-1252 in the record.
struct MarkSuffix {
    char mark;
    std::string_view suffix;
};

// Marks '1', '2' and '3' put the flag H, L or O in field 7. Marks '0' to '3' put status F in field
// 9. Mark '4' puts status S in field 9 and a warning text in field 20.
constexpr MarkSuffix kK1000Marks[] = {
    {'0', "|||||F"},
    {'1', "|||H||F"},
    {'2', "|||L||F"},
    {'3', "|||O||F"},
    {'4', "|||||S|||||||||||Das Ergebnis ist möglicherweise nicht zuverlässig!"},
};

// Same field positions as the K-1000 marks, but there is no O flag: '3' and '4' both give status S
// with an English note in field 20.
constexpr MarkSuffix kXp300Marks[] = {
    {'0', "|||||F"},
    {'1', "|||H||F"},
    {'2', "|||L||F"},
    {'3', "|||||S|||||||||||OUT of assured linearity"},
    {'4', "|||||S|||||||||||Low reliability"},
};

// Replaces the whole value, not only the tail: an unknown mark yields value "....." with status X
// in field 9.
constexpr std::string_view kUnknownMark = ".....|||||X";

template <std::size_t N> std::string valueWithMark(const std::string& value, char mark, const MarkSuffix (&marks)[N]) {
    for (const MarkSuffix& m : marks)
        if (m.mark == mark)
            return value + codepage::utf8ToCp1252(m.suffix);
    // The value passed in is dropped here, so a result with an unknown or missing mark never shows
    // its number.
    return std::string(kUnknownMark);
}

// Trimmed, leading zeros removed; at least one character stays.
std::string sampleNumber(std::string_view chars) {
    // Example: " 0042 " gives "42" and "000" gives "0". A field of blanks only trims to an empty
    // string, which the loop leaves empty.
    std::string s = text::trim(chars);
    while (s.size() > 1 && s[0] == '0')
        s.erase(0, 1);
    return s;
}

// ---- K-1000, Sysmex-KX-21N, Poch-100i

// The two frame lengths differ in the width of test 4 and of the sample number, which shifts everything behind.
struct K1000Layout {
    std::size_t length;
    std::size_t test4Width;
    std::size_t sampleStart;
    std::size_t sampleWidth;
    std::size_t markerStart; // tests 9 to 15
    std::size_t groupStart;  // test 16 and up, five characters each
    std::size_t results;
};

// 119-character frames have a two-character test 4 and 33 results. 129-character frames have a
// four-character test 4, a 15-character sample number and 34 results. The frame must match one
// length exactly.
constexpr K1000Layout kK1000Layouts[] = {
    {119, 2, 11, 12, 23, 30, 33},
    {129, 4, 13, 15, 28, 35, 34},
};

// Header record per device class; an unmatched class keeps the K-1000 header chosen before the
// lookup.
constexpr std::pair<std::string_view, std::string_view> kK1000Headers[] = {
    {"K-1000", "H|\\^&|||K-1000^|||||||||"},
    {"Sysmex-KX-21N", "H|\\^&|||KX-21N^|||||||||"},
    {"Poch-100i", "H|\\^&|||Poch-100i^|||||||||"},
};

// '0' gives normal, '1' abnormal, and any other character a single blank.
std::string markerText(char c) {
    return c == '0' ? "normal" : c == '1' ? "abnormal" : " ";
}

// Decimal point of the value groups: before the third character for test 17, none for test 23, else before the
// fourth.
std::size_t k1000Point(std::size_t i) {
    return i == 17 ? 3 : i == 23 ? 0 : 4;
}

// Returns the value of test `i` and sets `suffix` to the rest of its result record; tests 1 to 15
// always keep "|||||F". Example for the 119 layout, test 16: group "00520" gives
// groupValue("0052", 4) = "5.2" and mark '0', so value "5.2" and suffix "|||||F".
std::string k1000Value(const std::string& f, const K1000Layout& l, std::size_t i, std::string& suffix) {
    suffix = "|||||F";
    // Extra width of test 4 (2 in the long layout, 0 in the short one), which moves tests 5 to 7
    // to the right.
    const std::size_t shift = l.test4Width - 2;
    switch (i) {
    case 1:
    case 2:
    case 3:
        return text::mid(f, i, 1);
    case 4:
        return text::mid(f, 4, l.test4Width);
    case 5:
    case 6:
        // Test 5 starts at position 6 plus the shift, and test 6 two positions further on.
        return text::mid(f, 6 + 2 * (i - 5) + shift, 2);
    case 7:
        return text::mid(f, 10 + shift, 1);
    case 8:
        return text::mid(f, l.sampleStart, l.sampleWidth);
    default:
        break;
    }
    if (i <= 15) {
        std::string c = text::mid(f, l.markerStart + (i - 9), 1);
        // Tests 9, 11 and 13 become the words normal or abnormal; tests 10, 12, 14 and 15 stay raw
        // characters.
        return (i % 2 == 1 && i < 15) ? markerText(c.empty() ? ' ' : c[0]) : c;
    }
    std::string group = text::mid(f, l.groupStart + 5 * (i - 16), 5);
    std::string value = groupValue(group.substr(0, 4), k1000Point(i));
    // A group cut short by the end of the line passes '\0' as its mark and so becomes the unknown
    // result.
    std::string rest = valueWithMark(value, group.size() == 5 ? group[4] : '\0', kK1000Marks);
    // Every tail in the tables and the unknown text starts with '|', so this split separates the
    // value from the record tail.
    std::size_t bar = rest.find('|');
    suffix = rest.substr(bar);
    return rest.substr(0, bar);
}

// ---- Sysmex-XP-300

struct XpLayout {
    std::size_t datePos;
    std::size_t samplePos;
    std::size_t flagsPos;
    std::size_t testPos;
};

constexpr XpLayout kXpShort = {4, 13, 28, 35};
constexpr XpLayout kXpLong = {44, 53, 68, 75};

// Decimal point: after the second character for test 2, none for test 8, after the third for the others.
std::size_t xpPoint(std::size_t k) {
    return k == 2 ? 3 : k == 8 ? 0 : 4;
}

constexpr std::pair<char, std::string_view> kDistribution[] = {
    {'0', "Normal particle size distribution"},
    {'1', "Abnormal particle size distribution"},
    {'2', "Manual discriminator"},
};

struct Detail {
    char code;
    std::string_view first;
    std::string_view second;
};

constexpr Detail kDetails[] = {
    {'0', "     Normal(WBC/RBC/PLT)", ""},
    {'1', "     Degree of L discrete limit is high", "     (WBC/RBC/PLT)"},
    {'2', "     Degree of H discrete limit is high", "     (WBC/RBC/PLT)"},
    {'3', "     Distribution width cannot be calculated", "     (RBC/PLT)"},
    {'4', "     There are 2 or more peaks", "     (RBC/PLT)"},
    {'5', "     T1 discrete cannot be determined", "     (WBC)"},
    {'6', "     T2 discrete cannot be determined", "     (WBC)"},
    {'7', "     T1 relative level exceeds the set value", "     (WBC)"},
    {'8', "     T2 relative level exceeds the set value", "     (WBC)"},
    {'A', "     The count of particles equal to or less than", "     WBC-LC exceeds the set value (WBC)"},
};

// Nine texts: for WBC, RBC and PLT the distribution text and the two detail texts.
std::vector<std::string> histogramNotes(std::string_view flags) {
    std::vector<std::string> notes;
    constexpr std::string_view kNames[] = {"WBC", "RBC", "PLT"};
    for (std::size_t n = 0; n < 3; ++n) {
        // Flags come in pairs per count: distribution code, then detail code. A missing or unknown
        // code leaves its text empty, so nine entries are always returned. Example: "01" for WBC
        // gives "WBC: Normal particle size distribution" plus both texts of detail '1'.
        char dist = 2 * n < flags.size() ? flags[2 * n] : '\0';
        char detail = 2 * n + 1 < flags.size() ? flags[2 * n + 1] : '\0';
        std::string distText;
        for (auto [code, t] : kDistribution)
            if (code == dist)
                distText = std::string(kNames[n]) + ": " + std::string(t);
        notes.push_back(distText);
        std::string first, second;
        for (const Detail& d : kDetails)
            if (d.code == detail) {
                first = d.first;
                second = d.second;
            }
        notes.push_back(first);
        notes.push_back(second);
    }
    return notes;
}

} // namespace

std::optional<std::string> stxEtxFrame(std::string_view transmission) {
    std::size_t start = transmission.find(kStx);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t end = transmission.find(kEtx, start + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(transmission.substr(start + 1, end - start - 1));
}

bool frame406Passes(std::string_view transmission, bool withCheck) {
    std::size_t start = transmission.find(kStx);
    // All 406 characters from the STX on must be present, otherwise the check fails at once.
    if (start == std::string_view::npos || transmission.size() < start + 406)
        return false;
    std::string_view frame = transmission.substr(start, 406); // frame[p - 1] is position p
    if (frame[405] != kEtx)
        return false;
    if (!withCheck)
        return true;
    unsigned char check = 0;
    // Position p is frame[p - 1], so the STX and position 2 stay out of the exclusive-or.
    for (std::size_t p = 3; p <= 404; ++p)
        check ^= static_cast<unsigned char>(frame[p - 1]);
    // The computed byte, with bit value 64 forced on, must equal the received byte at position 405
    // exactly.
    check |= 64;
    return check == static_cast<unsigned char>(frame[404]);
}

std::string groupValue(std::string_view fourChars, std::size_t pointBefore) {
    std::string v(fourChars);
    // A group with fewer than two characters or a non-digit second character becomes "....". It
    // still gets its point, so pointBefore 4 turns it into ".....".
    if (v.size() < 2 || v[1] < '0' || v[1] > '9')
        v = "....";
    // Example: pointBefore 3 turns "0123" into "01.23". A group shorter than pointBefore - 1 gets
    // no point.
    if (pointBefore > 0 && v.size() >= pointBefore - 1)
        v.insert(pointBefore - 1, ".");
    // The zero directly before the point stays: "01.23" becomes "1.23", and "00.50" becomes
    // "0.50".
    while (v.size() > 1 && v[0] == '0' && v[1] != '.')
        v.erase(0, 1);
    return v;
}

ConvertResult convertK1000(Lines lines, const ConvertInput& input) {
    auto frame = stxEtxFrame(input.transmission);
    const K1000Layout* layout = nullptr;
    // The layout comes from the STX/ETX frame of the raw transmission, while the values are read
    // from the third packet line below.
    if (frame && frame->starts_with("D1U"))
        for (const K1000Layout& l : kK1000Layouts)
            if (frame->size() == l.length)
                layout = &l;
    // At least four lines are needed, although only the third is read.
    if (layout == nullptr || lines.size() <= 3)
        return report::invalidFormat();
    std::string f = lines[2];
    // STX and ETX become blanks so that trimming removes them together with any surrounding white
    // space.
    for (char& c : f)
        if (c == kStx || c == kEtx)
            c = ' ';
    f = text::trim(f);
    // A line shorter than its layout would leave the fixed positions reading past its end.
    if (f.size() < layout->length)
        return report::invalidFormat();

    const std::string stamp = deviceDate(text::mid(f, 4, 2), text::mid(f, 6, 2), text::mid(f, 8, 2), "",
                                         input.dateOrder, packetStamp(input.packetTime));
    std::string header = std::string(kK1000Headers[0].second);
    for (auto [name, h] : kK1000Headers)
        if (text::iequals(name, text::trim(input.deviceClass)))
            header = h;
    const std::string sample = sampleNumber(text::mid(f, layout->sampleStart, layout->sampleWidth));

    ConvertResult result;
    Lines& out = result.lines;
    out.push_back(header + stamp);
    // With BDT output, unless it is send-only, the patient record carries no sample number.
    out.push_back(input.bdtOutput && !input.bdtSendOnly ? std::string("P|1|||||") : "P|1||" + sample + "|||");
    out.push_back("O|1||Sample #^" + sample);
    for (std::size_t i = 1; i <= layout->results; ++i) {
        std::string suffix;
        std::string value = k1000Value(f, *layout, i, suffix);
        std::string n = std::to_string(i);
        std::string line = "R|" + n + "|^^^Test" + n + "|" + value + suffix;
        // Only the first result gets the timestamp. Test 1 always has the tail "|||||F", so the
        // three bars put the timestamp in field 12.
        if (i == 1)
            line += "|||" + stamp;
        out.push_back(std::move(line));
    }
    out.push_back("L|1|N");
    return result;
}

ConvertResult convertSysmexXp300(Lines lines, const ConvertInput& input) {
    if (lines.size() < 4)
        return report::invalidFormat();
    std::string f = lines[2];
    if (f.starts_with(kStx))
        f.erase(0, 1);
    if (f.ends_with(kEtx))
        f.pop_back();
    if (!f.starts_with("D1U") || f.size() < 119)
        return report::invalidFormat();
    // Lengths 169 and 174 use the long layout, which is the short one moved by 40 positions. Any
    // other length of 119 or more uses the short layout.
    const bool longFrame = f.size() == 169 || f.size() == 174;
    const XpLayout& l = longFrame ? kXpLong : kXpShort;
    // Only the 174-character frame carries a twentieth test.
    const std::size_t tests = f.size() == 174 ? 20 : 19;

    // One date for the header and the first result, read where the frame's layout has it.
    const std::string stamp =
        deviceDate(text::mid(f, l.datePos, 2), text::mid(f, l.datePos + 2, 2), text::mid(f, l.datePos + 4, 2), "",
                   input.dateOrder, packetStamp(input.packetTime));
    const std::string sample = sampleNumber(text::mid(f, l.samplePos, 15));

    ConvertResult result;
    // Six flag characters, two each for WBC, RBC and PLT, become nine device notes.
    result.deviceNotes = histogramNotes(text::mid(f, l.flagsPos, 6));
    Lines& out = result.lines;
    out.push_back("H|\\^&|||Sysmex-XP-300^|||||||||" + stamp);
    // With handover set, the patient record leaves the sample number out.
    out.push_back(input.handover ? std::string("P|1|||||") : "P|1||" + sample + "|||");
    out.push_back("O|1||Sample #^" + sample);
    bool first = true;
    for (std::size_t k = 1; k <= tests; ++k) {
        std::string group = text::mid(f, l.testPos + 5 * (k - 1), 5);
        if (group.size() < 5)
            continue; // a short frame that ends inside its tests: what is not there is not made up
        std::string n = std::to_string(k);
        std::string line = "R|" + n + "|^^^Test" + n + "|" +
                           valueWithMark(groupValue(group.substr(0, 4), xpPoint(k)), group[4], kXp300Marks);
        if (first)
            line = rec::setField(line + "||||", 12, stamp);
        // Cleared only after a group that exists, so a skipped group never takes the timestamp
        // away from the first real result.
        first = false;
        out.push_back(std::move(line));
    }
    out.push_back("L|1|N");
    return result;
}

} // namespace ql::conv::haem
