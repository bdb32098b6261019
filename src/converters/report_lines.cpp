#include "converters/report_lines.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <utility>

namespace ql::conv::reports {

namespace {

using namespace ql::literals;
using rec::setField;
using text::mid;
using text::word;

// NYCOCARD and REFLOTRON end a packet they cannot read quietly: error directory, no notice.
ConvertResult quietFailure() {
    ConvertResult result;
    result.exit = PacketExit::QuietError;
    result.reason = invalidFormatReason();
    return result;
}

// The leading run of digits and decimal separators of a printed value ("12.5mg/l" gives "12.5"). The reader
// prints "." but a "," is kept too, so that a value is never cut at its separator.
std::string leadingNumber(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.' || s[end] == ','))
        ++end;
    return std::string(s.substr(0, end));
}

} // namespace

// NYCOCARD prints its result on the third line: "... Meâung CRP <5 = 12.5mg/l".
ConvertResult convertNycocard(Lines lines, const ConvertInput& input) {
    static const std::string kMeasurement = "Meâung"_cp;
    if (lines.size() < 3)
        return quietFailure();
    const std::string& line = lines[2];
    std::size_t marker = line.rfind(kMeasurement);
    if (line.find('=') == std::string::npos || marker == std::string::npos)
        return quietFailure();
    std::string rest = text::trim(line.substr(marker + kMeasurement.size()));
    std::size_t equals = rest.find('=');
    if (equals == std::string::npos)
        return quietFailure();
    std::string test = word(rest, 1);
    std::string kind = text::lower(test);
    if (kind != "hba1c" && kind != "d-dimer" && kind != "crp")
        return quietFailure();
    if (kind == "crp") {
        // The qualifier stands between the test name and "=" ("CRP <5 = ...").
        std::string qualifier = word(rest.substr(0, equals), 2);
        if (!qualifier.empty())
            test += " " + qualifier;
    }
    std::string value = leadingNumber(word(text::trim(rest.substr(equals + 1)), 1));
    if (value.empty())
        return quietFailure();

    std::string stamp = report::packetStamp(input.packetTime);
    std::string result = "R|1|||||||F|||" + stamp;
    result = setField(result, 3, "^^^" + test);
    result = setField(result, 4, value);
    result = setField(result, 5, kind == "hba1c" ? "%" : "mg/l");
    ConvertResult out;
    out.lines = {report::headerRecord("NYCOCARD^", stamp), "P|1|||||", "O|1||Sample #^", result, "L|1|N"};
    return out;
}

namespace {

constexpr std::string_view kReflotronTests[] = {"CHEK", "CHOL", "UREA", "CREA"};

// Block date line: "dd?mm?yy hh?mm?ss". Without one the block carries the packet time.
std::string reflotronTime(std::string_view dateLine, const std::string& packetStamp) {
    if (text::wordCount(dateLine) != 2)
        return packetStamp;
    std::string date = word(dateLine, 1);
    std::string time = word(dateLine, 2);
    if (date.size() != 8 || time.size() != 8)
        return packetStamp;
    std::string stamp = "20" + mid(date, 7, 2) + mid(date, 4, 2) + mid(date, 1, 2) + mid(time, 1, 2) + mid(time, 4, 2) +
                        mid(time, 7, 2);
    return text::isDigits(stamp) ? stamp : packetStamp;
}

} // namespace

// REFLOTRON prints one block per measurement after a title line. In the print, every block after the first carries
// one line more (its second line), which is taken out first; then block k has its date on line 7k + 3 and its result
// on line 7k + 5.
ConvertResult convertReflotron(Lines lines, const ConvertInput& input) {
    if (lines.empty())
        return quietFailure();
    Lines area(lines.begin() + 1, lines.end());
    const std::size_t blocks = area.size() / 7;
    for (std::size_t i = 1; i <= blocks; ++i)
        if (7 * i + 2 <= area.size())
            area.erase(area.begin() + static_cast<std::ptrdiff_t>(7 * i + 1));

    const std::string packetStamp = report::packetStamp(input.packetTime);
    ConvertResult out;
    out.lines.push_back(report::headerRecord("REFLOTRON^", packetStamp));
    for (std::size_t k = 0; 7 * k + 5 <= area.size(); ++k) {
        const std::string& line = area[7 * k + 4];
        std::string test = word(line, 1);
        bool known = false;
        for (auto name : kReflotronTests)
            known = known || test == name;
        if (!known)
            return quietFailure();
        // Two print layouts, told apart by character 12.
        bool wide = mid(line, 12, 1) == " ";
        std::string code = mid(line, 1, 4);
        std::string qualifier = text::trim(mid(line, wide ? 6 : 5, 1));
        std::string value = text::trim(mid(line, wide ? 7 : 6, 5));
        std::string unit = text::trim(mid(line, wide ? 13 : 11, wide ? 9 : 6));
        if (value.empty())
            return quietFailure();
        std::string result = "R|1|||||||F|||" + reflotronTime(area[7 * k + 2], packetStamp);
        result = setField(result, 3, "^^^" + code);
        result = setField(result, 4, qualifier + value);
        result = setField(result, 5, unit);
        out.lines.push_back("P|1|||||");
        out.lines.push_back("O|1||Sample #^");
        out.lines.push_back(std::move(result));
    }
    if (out.lines.size() == 1)
        return quietFailure();
    out.lines.emplace_back("L|1|N");
    return out;
}

namespace {

// A date "d.m.yy" or "d.m.yyyy" with one-digit day or month gets its leading zeros.
std::string padDate(const std::string& date) {
    std::size_t dot1 = date.find('.');
    std::size_t dot2 = dot1 == std::string::npos ? std::string::npos : date.find('.', dot1 + 1);
    if (dot2 == std::string::npos)
        return date;
    return text::padZero(date.substr(0, dot1), 2) + "." + text::padZero(date.substr(dot1 + 1, dot2 - dot1 - 1), 2) +
           "." + date.substr(dot2 + 1);
}

} // namespace

// DATEI-QNK: title line, head lines ("Datum", "Zeit", "Operator", "Laborgeraet", "Patienten-ID", each with its value
// as word 2), a dashed line, then one result per line: test, unit, value.
ConvertResult convertDateiQnk(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||"))
        return report::passOn(std::move(lines));
    if (lines.empty())
        return report::invalidFormat();
    for (auto& line : lines)
        line = report::mapChars(line, "\t", ' ');
    std::size_t separator = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].find("-----------") != std::string::npos)
            separator = i;
    // Without the dashed line nothing tells the head from the results.
    if (separator == 0)
        throw ConvertError();

    std::string date, time, operatorName, device, patientId;
    for (std::size_t i = 1; i < separator; ++i) {
        const std::string& line = lines[i];
        if (line.find("Datum") != std::string::npos)
            date = word(line, 2);
        if (line.find("Zeit") != std::string::npos)
            time = word(line, 2);
        if (line.find("Operator") != std::string::npos)
            operatorName = word(line, 2);
        if (line.find("Laborgeraet") != std::string::npos)
            device = word(line, 2);
        if (line.find("Patienten-ID") != std::string::npos)
            patientId = word(line, 2);
    }
    if (device.empty())
        device = "DATEI-QNK";
    date = padDate(date);
    if (time.size() == 4 && time[1] == ':')
        time = "0" + time;

    const std::string packetStamp = report::packetStamp(input.packetTime);
    std::string resultTime = packetStamp;
    if (time.size() == 5 && date.size() == 8)
        resultTime =
            "20" + mid(date, 7, 2) + mid(date, 4, 2) + mid(date, 1, 2) + mid(time, 1, 2) + mid(time, 4, 2) + "00";
    else if (time.size() == 5 && date.size() == 10)
        resultTime = report::stampFromDdmmyyyy(date, time);

    ConvertResult out;
    out.lines = {report::headerRecord(device, packetStamp), "P|1||" + patientId, "O|1||sample #^auto"};
    bool first = true;
    for (std::size_t i = separator + 1, n = 1; i < lines.size(); ++i, ++n) {
        const std::string& line = lines[i];
        if (word(line, 3).empty())
            continue;
        std::string record =
            "R|" + std::to_string(n) + "|^^^" + word(line, 1) + "|" + word(line, 3) + "|" + word(line, 2) + "||||F";
        if (first)
            record += "||" + operatorName + "|" + resultTime;
        first = false;
        out.lines.push_back(std::move(record));
    }
    out.lines.emplace_back("L|1|N");
    return out;
}

} // namespace ql::conv::reports
