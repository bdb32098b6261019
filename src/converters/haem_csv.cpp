/*
 * Converts the comma-separated single-line records of two CELL-DYN analysers into header, patient,
 * order, result and terminator records. Each converter passes on packets that are already
 * converted, keeps only the lines naming its device, and reads the first of them as the record.
 * Commas inside known text columns are first turned into kDegree by protectCommas. The remaining
 * commas become field separators, and the mark then turns back into commas, so a text holding a
 * comma stays one field. CELL-DYN3200 writes a record for every name from fixed fields, while
 * CELL-DYN1800 takes field, format and unit from a table and skips values not sent.
 */
#include "converters/haem_csv.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/device_date.h"
#include "converters/report_common.h"

#include <utility>

namespace ql::conv::haem {

namespace {

using namespace ql::literals;

// Marks protected commas between protectCommas and the split into fields; any such character
// already in a record would also end up as a comma.
constexpr char kDegree = '\xB0'; // Windows-1252 "°", never sent inside a record

using report::digitsOf;

// ---- CELL-DYN3200

constexpr std::string_view kCd3200Names[] = {
    "WBC-C",
    "NEU-C",
    "LYM-C",
    "MONO-C",
    "EOS-C",
    "BASO-C",
    "RBC-C",
    "HGB-V",
    "HCT-V",
    "MCV-V",
    "MCH-V",
    "MCHC-V",
    "RDW-V",
    "PLT-C",
    "MPV-V",
    "PCT-V",
    "PDW-V",
    "NEU%-V",
    "LYM%-V",
    "MONO%-V",
    "EOS%-V",
    "BASO%-V",
    "Moving-Average-F",
    "DFLT-F",
    "Blast-F",
    "Variant-Lym-F",
    "DFLT-F-NQ",
    "DFLT-F-EQ",
    "DFLT-F-LQ",
    "IG-F",
    "Band-F",
    "DFLT-F-MQ",
    "DFLT-F-BQ",
    "IG-Band-F",
    "FWBC-F",
    "WBC-Count-F",
    "Nucleated-RBC-F",
    "DLTA-F",
    "NWBC-F",
    "RBC-MORPH-F",
    "RRBC-F",
    "ATYPDEP-F",
    "Platelet-Rec-F",
    "Spare-RBC-F",
    "LRI-F",
    "URI-F",
    "Spare-Field-65",
    "Spare-Field-66",
    "Spare-Field-67",
    "Spare-Field-68",
    "Spare-Field-69",
    "Spare-Field-70",
    "Spare-Field-71",
    "Spare-Field-72",
    "NOC-Concent",
    "WOC-Concent",
    "Limits-Set",
    "Sample-Mode",
    "Spare-Field-77",
    "NOC-Flow-Error-F",
    "WOC-Flow-Error-F",
    "RBC-Flow-Error-F",
    "Sample-Error-F",
};
// Result k takes field 18 + k, so the 63 names cover fields 19 to 81.
static_assert(std::size(kCd3200Names) == 63);

// mm/dd/yyyy as yyyymmdd; any other shape stays as sent.
std::string usDate(const std::string& d) {
    return d.size() == 10 ? d.substr(6, 4) + d.substr(0, 2) + d.substr(3, 2) : d;
}

// ---- CELL-DYN1800

enum class Format { OneDecimal, TwoDecimals, Int, Text };

// field is the record field the value comes from; unit is converted to Windows-1252 when it is
// written.
struct Cd1800Result {
    std::string_view test;
    std::size_t field;
    Format format;
    std::string_view unit; // UTF-8
};

constexpr Cd1800Result kCd1800Results[] = {
    {"WBC-C", 17, Format::OneDecimal, "K/µL"},
    {"LYM-C", 19, Format::OneDecimal, "K/µL"},
    {"MID-C", 20, Format::OneDecimal, "K/µL"},
    {"GRAN-C", 21, Format::OneDecimal, "K/µL"},
    {"RBC-C", 23, Format::TwoDecimals, "M/µL"},
    {"HGB-V", 24, Format::OneDecimal, "g/dL"},
    {"HCT-V", 25, Format::OneDecimal, "%"},
    {"MCV-V", 26, Format::OneDecimal, "fL"},
    {"MCH-V", 27, Format::OneDecimal, "pg"},
    {"MCHC-V", 28, Format::OneDecimal, "g/dL"},
    {"RDW-V", 29, Format::OneDecimal, "%"},
    {"PLT-C", 30, Format::Int, "K/µL"},
    {"MPV-V", 31, Format::OneDecimal, "fL"},
    {"PCT-V", 32, Format::TwoDecimals, "%"},
    {"PDW-V", 33, Format::OneDecimal, "10(GSD)"},
    {"LYM%", 35, Format::OneDecimal, "%"},
    {"MID%", 36, Format::OneDecimal, "%"},
    {"GRAN%", 37, Format::OneDecimal, "%"},
    {"LRI-Flag", 61, Format::Int, ""},
    {"URI-Flag", 62, Format::Int, ""},
    {"WBC-LM-Time", 63, Format::Int, "ms"},
    {"WBC-UM-Time", 64, Format::Int, "ms"},
    {"RBC-LM-Time", 65, Format::Int, "ms"},
    {"RBC-UM-Time", 66, Format::Int, "ms"},
    {"R-RBC-LM-Time", 67, Format::Int, "ms"},
    {"R-RBC-UM-Time", 68, Format::Int, "ms"},
    {"Limits-Set", 69, Format::Int, ""},
    {"S-Mode", 70, Format::Text, ""},
    {"RBC-M-Fault-Flag", 71, Format::Int, ""},
    {"WBC-M-Fault-Flag", 72, Format::Int, ""},
    {"Sample-Error", 73, Format::Int, ""},
};

// The numeric formats go through fixedDecimals, so values come out with a decimal comma; Text is
// only trimmed.
std::string cd1800Value(std::string_view field, Format format) {
    switch (format) {
    case Format::OneDecimal:
        return fixedDecimals(field, 1);
    case Format::TwoDecimals:
        return fixedDecimals(field, 2);
    case Format::Int:
        return fixedDecimals(field, 0);
    case Format::Text:
        return text::trim(field);
    }
    return {};
}

// dd/mm/yy as yyyymmdd, the century that of the packet time, or the one before when the year lies ahead of it.
std::string cd1800BirthDate(const std::string& sent, std::string_view packetTime) {
    // The result is empty unless there are slashes at positions 3 and 6 and digits elsewhere, and
    // the packet time holds a four-digit year at characters 7 to 10.
    if (sent.size() != 8 || sent[2] != '/' || sent[5] != '/')
        return {};
    std::string dd = sent.substr(0, 2), mm = sent.substr(3, 2), yy = sent.substr(6, 2);
    std::string year = text::mid(packetTime, 7, 4);
    if (!text::isDigits(dd + mm + yy) || year.size() != 4 || !text::isDigits(year))
        return {};
    // The century comes from the packet year. A two-digit year above the packet's own two digits
    // belongs to the century before: with a packet year ending in 24, yy 30 gets the century one
    // less, while yy 10 keeps it.
    int century = std::stoi(year.substr(0, 2));
    if (std::stoi(yy) > std::stoi(year.substr(2, 2)))
        --century;
    return text::padZero(std::to_string(century), 2) + yy + mm + dd;
}

} // namespace

// Windows are given as a 1-based start and a length. A window starting at 0 or past the end is
// skipped, and one running past the end is cut there. Only commas change, so the record keeps its
// length and every window keeps its position.
std::string protectCommas(std::string record, std::initializer_list<Window> windows, char mark) {
    for (const Window& w : windows) {
        if (w.start == 0 || w.start > record.size())
            continue;
        std::size_t begin = w.start - 1;
        std::size_t end = std::min(record.size(), begin + w.length);
        for (std::size_t i = begin; i < end; ++i)
            if (record[i] == ',')
                record[i] = mark;
    }
    return record;
}

// Builds the value from the digits digitsOf keeps, read as a whole number with `decimals` places
// after a decimal comma. For example, "00123" with 2 gives "1,23". "5" with 2 becomes "05", then
// ",05", then "0,05". Zeros only give "0" or "0,00", and no digits give an empty result.
std::string fixedDecimals(std::string_view field, int decimals) {
    std::string d = digitsOf(field);
    if (d.empty())
        return {};
    d.erase(0, std::min(d.find_first_not_of('0'), d.size()));
    if (d.empty())
        d = "0";
    if (decimals == 0)
        return d;
    const auto places = static_cast<std::size_t>(decimals);
    if (d.size() < places)
        d.insert(0, places - d.size(), '0');
    d.insert(d.size() - places, ",");
    if (d[0] == ',')
        d.insert(0, "0");
    return d;
}

ConvertResult convertCellDyn3200(Lines lines, const ConvertInput& input) {
    // A packet that already starts with the converted header is passed on.
    if (report::startsWithMarker(lines, "H|\\^&|||CD3200"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    std::erase_if(lines, [](const std::string& l) { return l.find("CD3200") == std::string::npos; });
    if (lines.empty())
        return report::invalidFormat();
    std::string record = report::mapChars(lines.front(), "~\x7F", ' ');
    // The record needs at least 224 characters before the column windows are applied.
    if (record.size() < 224)
        return report::invalidFormat();
    // raw1 keeps the record after the blank mapping but before any comma handling.
    result.raw1 = record;

    record = protectCommas(
        std::move(record),
        {{41, 14}, {56, 30}, {87, 18}, {110, 12}, {123, 24}, {148, 5}, {175, 12}, {188, 7}, {196, 18}}, kDegree);
    // Characters 105 to 109 lie between the windows starting at 87 and 110, so a comma there was
    // not protected.
    if (text::mid(record, 106, 3).find(',') != std::string::npos) {
        // Quoted one-character texts with a comma between them inside 87..110: the middle comma is text.
        std::string part = text::mid(record, 87, 24);
        part = text::replaceAll(part, "\",\",\",\"", std::string("\",\"") + kDegree + "\",\"");
        // The replacement has the same length as what it replaces, so later columns keep their
        // positions; with at least 224 characters all 24 are replaced.
        record.replace(86, std::min<std::size_t>(24, record.size() - 86), part);
    }
    record = report::mapChars(record, ",", '|');
    // Quotes are removed only after the split, so quoted texts lose their quotes but keep their
    // commas.
    record = text::replaceAll(text::replaceAll(record, std::string(1, kDegree), ","), "\"", "");
    auto f = [&](std::size_t k) { return rec::field(record, k); };
    // A valid record has an empty field 1 and "0" in field 6; any other record makes the packet
    // one without tests.
    if (!f(1).empty() || f(6) != "0")
        return report::noTest("Datei hat ungültiges Format (kP) !"_cp);

    Lines& out = result.lines;
    out.push_back("H|\\^&|||" + f(2) + "^SN" + f(3) + "|||||||||" + packetStamp(input.packetTime));
    out.push_back("P|1||" + f(9) + "||" + f(8) + "||" + usDate(f(11)) + "|" + f(10));
    std::string collection = f(16) + f(17);
    // Field 16 and field 17 together, 15 characters for "mm/dd/yyyy" and "hh:mm", are rewritten as
    // "dd.mm.yyyy, hh:mm Uhr"; any other length is kept as sent.
    if (collection.size() == 15)
        collection = text::mid(collection, 4, 2) + "." + text::mid(collection, 1, 2) + "." +
                     text::mid(collection, 7, 4) + ", " + text::mid(collection, 11, 2) + ":" +
                     text::mid(collection, 14, 2) + " Uhr";
    std::string sample = digitsOf(f(4));
    // A sample without digits gets number 1000. The 26 separators put field 18 into order field
    // 30, followed by two comment texts.
    out.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample) + std::string(26, '|') + f(18) +
                  "|Angaben zum Patient: " + f(7) + "|Probenabnahme: " + collection);
    std::string date = f(14), time = f(15);
    // The result time comes from field 14 and field 15 when they have the lengths of "mm/dd/yyyy"
    // and "hh:mm", with seconds "00"; otherwise the packet stamp is used.
    std::string resultTime = date.size() == 10 && time.size() == 5
                                 ? usDate(date) + time.substr(0, 2) + time.substr(3, 2) + "00"
                                 : packetStamp(input.packetTime);
    // Every name gets a record even when its field is empty; only the first carries status F,
    // field 13 and the result time.
    for (std::size_t k = 1; k <= std::size(kCd3200Names); ++k) {
        std::string line = "R|" + std::to_string(k) + "|^^^" + std::string(kCd3200Names[k - 1]) + "|" + f(18 + k);
        if (k == 1)
            line += "|||||F||" + f(13) + "|" + resultTime;
        out.push_back(std::move(line));
    }
    out.push_back("L|1|N");
    return result;
}

ConvertResult convertCellDyn1800(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||CD1800"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    std::erase_if(lines, [](const std::string& l) { return l.find("CD1800") == std::string::npos; });
    if (lines.empty())
        return report::invalidFormat();
    // The comma windows differ from CELL-DYN3200, and here quotes become blanks rather than being
    // removed.
    std::string record = protectCommas(lines.front(), {{66, 18}, {85, 18}, {119, 24}, {160, 18}}, kDegree);
    record = report::mapChars(record, "~\x7F\"", ' ');
    record = report::mapChars(record, ",", '|');
    record = text::replaceAll(record, std::string(1, kDegree), ",");
    auto f = [&](std::size_t k) { return rec::field(record, k); };
    // A valid record has at least 413 characters, an empty field 1 and "00" in field 5; any other
    // record is an invalid format.
    if (record.size() < 413 || !f(1).empty() || f(5) != "00")
        return report::invalidFormat();

    const std::string stamp = packetStamp(input.packetTime);
    // out refers to lines, so the new records follow the kept received CD1800 lines, which stay at
    // the front of the result.
    Lines& out = lines;
    out.push_back("H|\\^&|||" + f(2) + "^SN" + f(3) + "|||||||||" + stamp);
    out.push_back("P|1||" + f(9) + "||" + f(10) + "||" + cd1800BirthDate(f(12), input.packetTime) + "|" + f(11));
    std::string sample = digitsOf(f(4));
    out.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample) + std::string(26, '|') + f(16) + "|||");
    std::string d = f(7);
    // deviceDate orders the three two-character parts of field 7 by input.dateOrder, and the time
    // is field 8 with ":00" appended.
    std::string resultTime =
        deviceDate(text::mid(d, 1, 2), text::mid(d, 4, 2), text::mid(d, 7, 2), f(8) + ":00", input.dateOrder, stamp);
    std::size_t n = 0;
    for (const Cd1800Result& r : kCd1800Results) {
        std::string value = cd1800Value(f(r.field), r.format);
        if (value.empty())
            continue; // not sent: no value is made up for it
        // Records are numbered only over the values present, so the numbers have no gaps; the
        // first record also carries field 6 and the result time.
        ++n;
        std::string line = "R|" + std::to_string(n) + "|^^^" + std::string(r.test) + "|" + value + "|" +
                           codepage::utf8ToCp1252(r.unit) + "||||F|";
        if (n == 1)
            line += "|" + f(6) + "|" + resultTime;
        out.push_back(std::move(line));
    }
    out.push_back("L|1|N");
    result.lines = std::move(lines);
    return result;
}

} // namespace ql::conv::haem
