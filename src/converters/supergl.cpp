#include "converters/supergl.h"

#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <utility>

namespace ql::conv::supergl {

namespace {

using rec::field;
using rec::fieldRaw;
using text::mid;

constexpr std::size_t kMinLineLength = 60;

struct TestCode {
    std::string_view shortCode; // the form a second line of a pair may use
    std::string_view longCode;
    std::string_view name;
    std::string_view idccName; // with the "IDCC" model
};

// Code 006 names a test only on the "IDCC" model; elsewhere it stays the code as sent.
constexpr TestCode kTestCodes[] = {
    {"001", "100", "Glukose", "Glukose"},
    {"002", "200", "Laktat", "CRP"},
    {"003", "300", "Haemoglobin", "HBA1C"},
    {"006", "600", "", "Haemoglobin"},
};

std::string testName(const std::string& line, bool idcc, bool secondOfPair) {
    std::string code = field(line, 7);
    for (const auto& t : kTestCodes) {
        if (code != t.shortCode && (secondOfPair || code != t.longCode))
            continue;
        if (idcc && secondOfPair && t.shortCode == "003")
            return "HBA1C" + field(line, 11).substr(0, 1);
        std::string_view name = idcc ? t.idccName : t.name;
        return name.empty() ? code : std::string(name);
    }
    return code;
}

// Measurement date-time: field 8 "dd.mm.yy" (the century of the packet time put in) or "dd.mm.yyyy", field 9 "hh:mm".
std::string resultTime(const std::string& line, const std::string& packetStamp) {
    std::string date = field(line, 8);
    if (date.size() == 8)
        date = date.substr(0, 6) + packetStamp.substr(0, 2) + date.substr(6);
    return report::stampFromDdmmyyyy(date, field(line, 9));
}

// Field 6 as sent holds either a patient id or a short sample number (three or four digits, nothing else).
bool isPatientId(const std::string& line) {
    std::string sent = fieldRaw(line, 6);
    std::size_t digits = report::digitsOf(sent).size();
    return sent.starts_with(' ') || sent.size() > 4 || (digits != 3 && digits != 4);
}

void patientAndOrder(const std::string& line, Lines& out) {
    const std::string kind = field(line, 4);
    const bool patientId = isPatientId(line);
    out.push_back(patientId ? "P|1||" + field(line, 6) : std::string("P|1"));
    if (kind == "Q")
        out.push_back("O|1||Quality");
    else
        out.push_back("O|1||" + report::sampleIdField(patientId ? field(line, 5) : field(line, 6)));
}

std::string resultRecord(const std::string& line, bool idcc, bool secondOfPair, const std::string& packetStamp) {
    std::string flagCode = field(line, 12);
    std::string flag = flagCode == "1" ? "H" : flagCode == "2" ? "L" : "";
    return "R|1|^^^" + testName(line, idcc, secondOfPair) + "|" + field(line, 10) + "|" + field(line, 11) + "||" +
           flag + "|||||" + resultTime(line, packetStamp);
}

} // namespace

ConvertResult convertSuperGl(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||"))
        return report::passOn(std::move(lines));
    Lines kept;
    for (auto& line : lines)
        if (line.find(',') != std::string::npos)
            kept.push_back(std::move(line));
    if (kept.empty())
        return report::invalidFormat();
    for (std::size_t first = 0; first < kept.size(); first += 2) {
        bool furtherPairs = kept.size() >= first + 4; // at least two lines follow the pair
        if (kept[first].size() < kMinLineLength || (furtherPairs && kept[first + 1].size() < kMinLineLength))
            return report::invalidFormat();
    }
    for (auto& line : kept)
        line = report::mapChars(report::mapChars(line, "\r\n\x7F", ' '), ",", '|');

    const std::string packetStamp = report::packetStamp(input.packetTime);
    const std::string& firstLine = kept.front();
    const bool idcc = field(firstLine, 1) == "IDCC";
    const std::string kind = field(firstLine, 4);
    std::string designation = field(firstLine, 1);
    if (kind == "P")
        designation += "^" + field(firstLine, 5);
    else if (kind == "S")
        designation += "^Sonderprobe";
    else if (kind == "Q")
        designation += "^Q-Kontrolle";

    ConvertResult out;
    out.raw1 = kept[0];
    if (kept.size() > 1)
        out.raw2 = kept[1];
    out.lines.push_back(report::headerRecord(designation, packetStamp));
    // Each line of another sample than the one before gets its own patient and order records, so that the split
    // passes every sample on by itself.
    std::string currentSample;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string& line = kept[i];
        std::string sample = fieldRaw(line, 6);
        if (i == 0 || sample != currentSample)
            patientAndOrder(line, out.lines);
        currentSample = sample;
        out.lines.push_back(resultRecord(line, idcc, i % 2 == 1, packetStamp));
    }
    out.lines.emplace_back("L|1|N");

    if (kind == "Q") {
        out.qc.isQc = true;
        out.qc.device = "SuperGL";
        auto level = text::parseInt(field(firstLine, 5));
        out.qc.level = level ? std::to_string(*level) : std::string();
        out.qc.lot = "kA";
    }
    return out;
}

} // namespace ql::conv::supergl
