#include "converters/ophthalmic.h"

#include "base/record.h"
#include "base/text.h"
#include "converters/eye_template.h"
#include "converters/report_common.h"

#include <map>
#include <span>
#include <string_view>

namespace ql::conv::eye {

namespace {

// ---- naming of the auto-refractor's keyed lines

enum class Length { LongerThan, Exactly };

enum class Index {
    None,       // the name stands alone
    Running,    // _1, _2, ... per key
    Refraction, // _M for the representative value (a line of exactly 17 characters), else _1, _2, ... per key
    Kerato,     // _M for the first line of the key, then _1, _2, ...
};

enum class ValueKind {
    Plain,     // the characters as they stand, trimmed
    ErrorText, // "Error" + the characters
    OnOff,     // "N" gives "ON", "F" gives "OFF", anything else no result
};

struct Slice {
    // "%" stands for the key (a blank in it written "_"), "?" for its eye letter (L or R).
    std::string_view stem;
    std::size_t from;
    std::size_t count;
    ValueKind kind = ValueKind::Plain;
    // Only for lines longer than this, or exactly this long; no result when the value is blank.
    std::size_t longerThan = 0;
    std::size_t exactly = 0;
    bool skipBlank = false;
};

struct KeyRow {
    std::span<const std::string_view> keys;
    Length length;
    std::size_t len;
    Index index;
    std::span<const Slice> slices;
};

constexpr std::string_view kVd[] = {"VD"};
constexpr std::string_view kWd[] = {"WD"};
constexpr std::string_view kRefraction[] = {"OL", "OR"};
constexpr std::string_view kEyeError[] = {"EL", "ER"};
constexpr std::string_view kLens[] = {"CL", "CR", "TL", "TR"};
constexpr std::string_view kPd[] = {"PD"};
constexpr std::string_view kSize[] = {"SL", "SR"};
constexpr std::string_view kPupil[] = {"PL", "PR"};
constexpr std::string_view kCornea[] = {" L", " R"};
constexpr std::string_view kDiopter[] = {"DL", "DR"};
constexpr std::string_view kPeriph[] = {"HL", "HR"};

constexpr Slice kVdSlices[] = {{"VD", 3, 5}};
constexpr Slice kWdSlices[] = {{"WD", 3, 2}};
constexpr Slice kRefractionSlices[] = {
    {"%SPH", 3, 6},
    {"%CYL", 9, 6},
    {"%AXIS", 15, 3},
    {"%CC", 18, 1, ValueKind::Plain, 17, 0, true},
    {"%CAT", 19, 1, ValueKind::Plain, 0, 19, true},
};
constexpr Slice kEyeErrorSlices[] = {{"ERR_?", 3, 2, ValueKind::ErrorText}};
constexpr Slice kLensSlices[] = {{"%SPH", 3, 6}, {"%CYL", 9, 6}, {"%AXIS", 15, 3}};
constexpr Slice kPdSlices[] = {{"PDPD", 3, 2}, {"PDRPD", 5, 2}, {"PDLPD", 7, 2}, {"PDNPD", 9, 2}};
constexpr Slice kSizeSlices[] = {{"%CS", 3, 4}};
constexpr Slice kPupilSlices[] = {{"%PS", 3, 4}, {"%TL", 7, 1, ValueKind::OnOff}};
constexpr Slice kCorneaSlices[] = {{"C%R1", 3, 5}, {"C%R2", 8, 5}, {"C%AXIS", 13, 3}, {"C%AVE", 16, 5}};
constexpr Slice kPeriphEllipseSlices[] = {{"P%R1", 3, 5}, {"P%R2", 8, 5}, {"P%AXIS", 13, 3}, {"P%AVE", 16, 5}};
constexpr Slice kDiopterSlices[] = {
    {"C%R1", 3, 5}, {"C%R2", 8, 5}, {"C%AXIS", 13, 3}, {"C%AVE", 16, 5}, {"C%CYL", 21, 6}};
constexpr Slice kPeriphSlices[] = {
    {"P%R1", 3, 5}, {"P%R2", 8, 5}, {"P%AXIS", 13, 3}, {"P%AVE", 16, 5}, {"P%CYL", 21, 6}};

// Tried in order; the first row whose key and length fit names the line's values.
const KeyRow kArkRows[] = {
    {kVd, Length::LongerThan, 6, Index::None, kVdSlices},
    {kWd, Length::LongerThan, 3, Index::None, kWdSlices},
    {kRefraction, Length::LongerThan, 16, Index::Refraction, kRefractionSlices},
    {kEyeError, Length::Exactly, 4, Index::Running, kEyeErrorSlices},
    {kLens, Length::LongerThan, 16, Index::None, kLensSlices},
    {kPd, Length::LongerThan, 9, Index::Running, kPdSlices},
    {kSize, Length::LongerThan, 5, Index::None, kSizeSlices},
    {kPupil, Length::LongerThan, 6, Index::None, kPupilSlices},
    {kCornea, Length::LongerThan, 19, Index::Kerato, kCorneaSlices},
    {kEyeError, Length::LongerThan, 19, Index::Kerato, kPeriphEllipseSlices},
    {kDiopter, Length::LongerThan, 25, Index::Kerato, kDiopterSlices},
    {kPeriph, Length::LongerThan, 25, Index::Kerato, kPeriphSlices},
};

// Measured values in the order they are read: name and value.
using Values = std::vector<std::pair<std::string, std::string>>;

std::string nameOf(std::string_view stem, std::string_view key) {
    std::string name;
    for (char c : stem) {
        if (c == '%')
            name += report::replaceChar(key, ' ', '_');
        else if (c == '?')
            name += key.substr(1, 1);
        else
            name += c;
    }
    return name;
}

void nameArkLines(const Lines& lines, Values& values) {
    std::map<std::string, int, std::less<>> running;
    for (const auto& line : lines) {
        const std::string key = line.substr(0, std::min<std::size_t>(2, line.size()));
        for (const auto& row : kArkRows) {
            bool keyFits = false;
            for (auto k : row.keys)
                keyFits = keyFits || k == key;
            const bool lengthFits = row.length == Length::Exactly ? line.size() == row.len : line.size() > row.len;
            if (!keyFits || !lengthFits)
                continue;
            std::string suffix;
            if (row.index != Index::None) {
                // Numbers run per key and per kind of line ("EL" numbers its error lines apart from its keratometry).
                int& count = running[key + "#" + std::to_string(&row - kArkRows)];
                if (row.index == Index::Refraction && line.size() == 17)
                    suffix = "_M"; // the representative value takes no running number
                else if (row.index == Index::Kerato)
                    suffix = count++ == 0 ? "_M" : "_" + std::to_string(count - 1);
                else
                    suffix = "_" + std::to_string(++count);
            }
            for (const auto& s : row.slices) {
                if ((s.longerThan > 0 && line.size() <= s.longerThan) || (s.exactly > 0 && line.size() != s.exactly))
                    continue;
                const std::string raw = text::mid(line, s.from, s.count);
                std::string value = text::trim(raw);
                if (s.kind == ValueKind::ErrorText) {
                    value = "Error" + raw;
                } else if (s.kind == ValueKind::OnOff) {
                    if (raw != "N" && raw != "F")
                        continue;
                    value = raw == "N" ? "ON" : "OFF";
                }
                if (s.skipBlank && value.empty())
                    continue;
                values.emplace_back(nameOf(s.stem, key) + suffix, value);
            }
            break;
        }
    }
}

// ---- naming of the tonometer's eye lines

void nameTonometerLines(const Lines& lines, Values& values) {
    int rightCount = 0;
    int leftCount = 0;
    for (const auto& line : lines) {
        if (!line.starts_with(" R") && !line.starts_with(" L"))
            continue;
        const std::string eye = line.substr(1, 1);
        if (line.find("APL") != std::string::npos || line.find("OVR") != std::string::npos) {
            for (std::string_view error : {"APL", "OVR"})
                if (line.find(error) != std::string::npos)
                    values.emplace_back(std::string(error) + "-ERROR_" + eye, std::string(error));
            continue;
        }
        const int count = static_cast<int>(text::parseInt(text::mid(line, 3, 2)).value_or(0));
        (eye == "R" ? rightCount : leftCount) = count;
        for (std::size_t w = 2; w <= text::wordCount(line); ++w) {
            std::string word = text::word(line, w);
            std::string index = std::to_string(w - 1);
            if (word.starts_with("AV")) {
                word.erase(0, 2);
                index = "M";
            }
            const std::size_t slash = word.find('/');
            values.emplace_back(eye + "mmHg_" + index, word.substr(0, slash));
            if (slash != std::string::npos)
                values.emplace_back(eye + "kPa_" + index, word.substr(slash + 1));
        }
    }
    for (int k = rightCount + 1; k <= leftCount; ++k) {
        values.emplace_back("RmmHg_" + std::to_string(k), "__");
        values.emplace_back("RkPa_" + std::to_string(k), "___");
    }
}

// ---- one table row per converter

struct EyeClass {
    std::string_view blockMarks[2];
    bool amPm;                // the device date may end in AM or PM
    std::string_view warning; // UTF-8; shown when the device date is not Y/M/D
    void (*name)(const Lines&, Values&);
};

const EyeClass kArk = {
    {"DRM", "DKM"},
    true,
    "Bitte stellen Sie am NIDEK-Gerät\r\ndas Datumsformat auf Y/M/D!\r\n\r\n(Schalter \"DATE FORMAT\" im Setup Nr. 27 "
    "o. 38)\r\n\r\nDas Sendedatum wird als Messdatum übernommen!\r\n",
    nameArkLines,
};

const EyeClass kNt510 = {
    {"DNT", {}},
    false,
    "Bitte stellen Sie am NIDEK-Gerät\r\ndas Datumsformat auf Y/M/D und 24H ein!\r\n\r\n(Setup Schalter 38 \"DATE "
    "FORMAT\")\r\n\r\n",
    nameTonometerLines,
};

void eraseFirst(std::string& line, std::string_view what) {
    if (std::size_t at = line.find(what); at != std::string::npos)
        line.erase(at, what.size());
}

// yyyymmddhhmm00 from the "DA" text, or empty when it is not a Y/M/D date with a 24-hour time.
std::string deviceStamp(std::string da, bool amPm) {
    std::erase_if(da, [](char c) { return c == '.' || c == ':' || c == '/' || c == ' '; });
    if (amPm && (da.ends_with("AM") || da.ends_with("PM"))) {
        const bool pm = da.ends_with("PM");
        da.resize(da.size() - 2);
        if (pm && da.size() >= 4) {
            auto hour = text::parseInt(da.substr(da.size() - 4, 2));
            if (hour && *hour < 12)
                da.replace(da.size() - 4, 2, text::padZero(std::to_string(*hour + 12), 2));
        }
    }
    // Letters mean another date format; anything but twelve digits, or digits that make no date and time in the
    // order year, month, day, hour, minute (a D/M/Y or M/D/Y date), cannot be read as the measurement time either.
    if (da.size() != 12 || !text::isDigits(da))
        return {};
    auto part = [&](std::size_t at) { return std::stoi(da.substr(at, 2)); };
    if (part(4) < 1 || part(4) > 12 || part(6) < 1 || part(6) > 31 || part(8) > 23 || part(10) > 59)
        return {};
    return da + "00";
}

ConvertResult convertEye(const EyeClass& cls, std::string_view templateFile, Lines lines, const ConvertInput& input) {
    // The send time stands for the moment of evaluation: the converter reads no clock of its own.
    const std::string messageStamp = report::packetStamp(input.packetTime);
    std::string device, sample, request, da;
    Lines cleaned;
    for (auto line : lines) {
        eraseFirst(line, "<SOH>");
        eraseFirst(line, "<EOT>");
        // A block mark opens a line; elsewhere the letters belong to the text (the tonometer's own name "NT-510" in
        // its "ID" line holds "DNT").
        for (std::string_view mark : cls.blockMarks)
            if (!mark.empty() && line.starts_with(mark))
                line.erase(0, mark.size());
        if (line.empty())
            continue;
        const std::string_view key = std::string_view(line).substr(0, 2);
        if (key == "ID" && line.size() >= 7)
            device = text::mid(line, 3);
        else if (key == "NO" && line.size() >= 6)
            sample = text::mid(line, 3, 4);
        else if (key == "IP" && line.size() >= 3)
            request = text::mid(line, 3);
        else if (key == "DA" && line.size() >= 18)
            da = text::mid(line, 3);
        cleaned.push_back(std::move(line));
    }
    if (cleaned.empty())
        return report::invalidFormat();

    ConvertResult result;
    std::string measured = deviceStamp(da, cls.amPm);
    std::string reportDate = text::word(input.packetTime, 1);
    std::string reportTime = text::word(input.packetTime, 2);
    if (measured.empty()) {
        measured = messageStamp;
        result.notice = ql::codepage::utf8ToCp1252(cls.warning);
    } else {
        reportDate = measured.substr(6, 2) + "." + measured.substr(4, 2) + "." + measured.substr(0, 4);
        reportTime = measured.substr(8, 2) + ":" + measured.substr(10, 2) + ":" + measured.substr(12, 2);
    }

    Values values;
    cls.name(cleaned, values);
    Lines results;
    auto resultLine = [&](const std::string& name, const std::string& value) {
        std::string r = "R|" + std::to_string(results.size() + 1) + "|^^^" + name + "|" + value + "|||||F";
        if (results.empty())
            r += "|||" + measured;
        results.push_back(std::move(r));
    };
    for (const auto& [name, value] : values)
        resultLine(name, value);

    const StarValues stars = {{"H5_1", device},           {"H14a", input.packetTime}, {"R12a", reportDate},
                              {"R12b", "_" + reportTime}, {"O4_2", sample},           {"P4", request}};
    const TemplateRules rules{ZeroRule::Once, {}};
    // A missing template file gives no text results; the measured values still go out.
    const auto templ = readTemplateFile(input.dataDir, templateFile);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& t : parseTemplate(templ.value_or(std::string())))
        texts.emplace_back(t.name, composeText(t, stars, results, rules));
    for (const auto& [name, composed] : texts)
        resultLine(name, composed);

    result.lines.push_back("H|\\^&|||" + device + "|||||||||" + messageStamp);
    result.lines.push_back("P|1||" + request);
    result.lines.push_back("O|1||sample #^" + sample);
    result.lines.insert(result.lines.end(), results.begin(), results.end());
    result.lines.push_back("L|1|N");
    result.textLines = true;
    return result;
}

} // namespace

ConvertResult convertArk(Lines lines, const ConvertInput& input) {
    return convertEye(kArk, text::trim(input.deviceClass) + ".vo", std::move(lines), input);
}

ConvertResult convertNt510(Lines lines, const ConvertInput& input) {
    return convertEye(kNt510, "NT-510.vo", std::move(lines), input);
}

} // namespace ql::conv::eye
