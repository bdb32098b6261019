#include "converters/meters.h"

#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <algorithm>
#include <utility>

namespace ql::conv::meters {

namespace {

using rec::field;
using rec::setField;
using report::packetStamp;
using text::mid;
using text::word;

constexpr char kGs = '\x1D';
constexpr char kRs = '\x1E';

// What one meter's function gets and gives: the cleaned record line in, the records to append and the QC data out.
struct MeterRun {
    std::string line;
    const ConvertInput& input;
    std::string stamp;
    Lines records;
    QcData qc;
};

using BuildFn = void (*)(MeterRun&);

struct MeterClass {
    std::string_view className;
    std::string_view marker; // a first line beginning with it already holds records
    std::string_view filter; // lines without it are dropped; empty: the packet must have exactly 4 lines
    std::string_view blanks; // characters of the record line that become blanks
    bool degreeToBar;        // "°" separates the fields
    bool commaToBar;         // "," separates the fields
    bool keepReceived;       // the received lines stay on top of the records
    BuildFn build;
};

// The flag of a result: a word that is exactly "L" or "H".
bool isFlag(std::string_view w) {
    return w == "L" || w == "H";
}

std::string resultRecord(int n, std::string_view test, std::string_view value, std::string_view unit,
                         std::string_view flag) {
    return "R|" + std::to_string(n) + "|^^^" + std::string(test) + "|" + std::string(value) + "|" + std::string(unit) +
           "||" + std::string(flag) + "||F";
}

// ---- MiniVidas: tagged items "xxtext" between "|"; a tag counts only at the start of an item.

std::string item(std::string_view line, std::string_view tag) {
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t bar = line.find('|', start);
        std::string_view part =
            line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        part.remove_prefix(std::min(part.size(), part.find_first_not_of(' ')));
        if (part.starts_with(tag))
            return std::string(part.substr(tag.size()));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    return {};
}

void buildMiniVidas(MeterRun& run) {
    std::string_view line = run.line;
    line.remove_prefix(std::min(line.size(), line.find("mtrsl")));
    std::string patientId = text::trim(report::digitsOf(item(line, "ci")));
    std::string test = text::trim(item(line, "rt"));
    std::string quantity = text::trim(item(line, "qn"));
    std::string value = word(quantity, 1);
    std::string unit = text::trim(quantity.substr(std::min(quantity.size(), value.size())));
    std::string date = text::trim(item(line, "td")); // mm/dd/yy
    std::string time = text::trim(item(line, "tt"));
    std::string resultTime;
    if (date.size() >= 8 && time.size() >= 5)
        resultTime =
            "20" + mid(date, 7, 2) + mid(date, 1, 2) + mid(date, 4, 2) + mid(time, 1, 2) + mid(time, 4, 2) + "00";
    run.records.push_back(report::headerRecord("MiniVidas", run.stamp));
    run.records.push_back(patientId.empty() ? std::string("P|1") : "P|1||" + patientId);
    run.records.push_back("O|1||Sample #^");
    run.records.push_back("R|1|^^^" + test + "|" + value + "|" + unit + "|||||||" + resultTime);
}

// ---- QUO-Test: "|" fields, the third and fourth read by words.

void buildQuoTest(MeterRun& run) {
    const std::string& line = run.line;
    std::string first = field(line, 1);
    std::string patientId = first.size() < 2 ? std::string() : first.substr(1);
    std::string sample = field(line, 2);
    std::string f3 = field(line, 3);
    std::string test = word(f3, 1);
    std::string lot = word(f3, 2);
    std::string resultTime = report::mapChars(word(f3, 3) + word(f3, 4), "/:", ' ');
    std::erase(resultTime, ' ');
    std::string operatorName, serial, software;
    if (word(f3, 7).empty()) {
        serial = word(f3, 5);
        software = word(f3, 6);
    } else {
        operatorName = word(f3, 5);
        serial = word(f3, 6);
        software = word(f3, 7);
    }
    std::string f4 = field(line, 4);
    std::string value = word(f4, 1);
    std::string unit = text::trim(word(f4, 2) + " " + word(f4, 3));
    run.records.push_back(report::headerRecord("Quo-Test^SN" + serial + "^SW" + software, run.stamp));
    run.records.push_back("P|1||" + patientId);
    run.records.push_back(setField("O|1||" + report::sampleIdField(sample), 30, "Lot-Nr.: " + lot));
    run.records.push_back("R|1|^^^" + test + "|" + value + "|" + unit + "||||||" + operatorName + "|" + resultTime);
}

// ---- FastPack: "," fields; a line with "Kal" is a control measurement.

void buildFastPack(MeterRun& run) {
    std::string line = run.line;
    for (std::size_t at = line.find("Aborted"); at != std::string::npos && at >= 1; at = line.find("Aborted"))
        line.erase(0, at + 7);
    std::string value, unit;
    if (line.find("Kal") != std::string::npos) {
        std::size_t bar = line.find('|');
        if (bar != std::string::npos)
            line[bar] = ' ';
        std::string f1 = field(line, 1);
        run.qc.isQc = true;
        run.qc.device = "FastPack";
        run.qc.level = word(f1, 4);
        run.qc.lot = word(f1, 5).empty() ? std::string("kA") : word(f1, 5);
        value = word(f1, 3);
    } else {
        // The value runs up to its last digit, the unit follows it ("12.5ng/ml"). A result without any digit (a
        // text result) is kept whole as the value.
        std::string f1 = field(line, 1);
        std::size_t lastDigit = f1.find_last_of("0123456789");
        if (lastDigit == std::string::npos) {
            value = f1;
        } else {
            value = f1.substr(0, lastDigit + 1);
            unit = text::trim(f1.substr(lastDigit + 1));
        }
    }
    run.records.push_back(report::headerRecord("FastPack^SN" + field(line, 3) + "^SW" + field(line, 4), run.stamp));
    run.records.push_back("P|1||");
    run.records.push_back("O|1||Sample #^auto");
    std::string f2 = field(line, 2);
    std::string date = report::mapChars(word(f2, 1), "/", '.');
    date = mid(date, 1, 6) + "20" + mid(date, 7, 2);
    std::string resultTime = report::stampFromDdmmyyyy(date, word(f2, 2));
    run.records.push_back("R|1|^^^" + field(line, 5) + "|" + value + "|" + unit + "||||F|||" + resultTime);
}

// ---- GlukometerPro: one reading, or with "Messwerte" the stored readings, one patient each.

void glukometerResult(MeterRun& run, std::string_view value, std::string_view unit, std::string_view resultTime,
                      std::string_view comment) {
    run.records.push_back("R|1|^^^Glukose|" + std::string(value) + "|" + std::string(unit) + "||||F|||" +
                          std::string(resultTime) + "||||||||" + std::string(comment) + "|||||||");
}

void buildGlukometerPro(MeterRun& run) {
    const std::string& line = run.line;
    run.records.push_back(report::headerRecord("Glukometer^Pro^" + word(field(line, 2), 4), run.stamp));
    if (line.find("Messwerte") == std::string::npos) {
        std::string sample = field(line, 5);
        run.records.push_back("P|1||" + sample);
        run.records.push_back("O|1||Sample #^" + sample);
        std::string date = report::mapChars(word(field(line, 10), 2), "-", '.');
        // Without an order or a readable date in the port's order the date stays as sent.
        if (auto converted =
                deviceDate(run.input.dateOrder, mid(date, 1, 2), mid(date, 4, 2), mid(date, 7, 4), "11:11:11"))
            date = mid(*converted, 7, 2) + "." + mid(*converted, 5, 2) + "." + mid(*converted, 1, 4);
        std::string f7 = field(line, 7);
        glukometerResult(run, word(f7, 2), word(f7, 3), report::stampFromDdmmyyyy(date, word(field(line, 11), 2)),
                         field(line, 8));
        return;
    }
    for (std::size_t k = 6;; ++k) {
        std::string reading = field(line, k);
        if (reading.empty())
            break;
        std::string sample = word(reading, 1);
        std::string sent = word(reading, 2); // yy?mm?dd
        std::string date = mid(sent, 7, 2) + "." + mid(sent, 4, 2) + ".20" + mid(sent, 1, 2);
        if (sent.size() < 8)
            date.clear();
        run.records.push_back("P|1||" + sample);
        run.records.push_back("O|1||Sample #^" + sample);
        glukometerResult(run, word(reading, 4), word(reading, 5), report::stampFromDdmmyyyy(date, word(reading, 3)),
                         "");
    }
}

// ---- HemoCue: glucose or haemoglobin.

void buildHemoCue(MeterRun& run) {
    const std::string& line = run.line;
    std::string f2 = field(line, 2);
    std::string f3 = field(line, 3);
    std::string f4 = field(line, 4);
    run.records.push_back(report::headerRecord(f2, run.stamp));
    run.records.push_back("P|1|");
    run.records.push_back("O|1||Sample #^auto||||||||||||" + word(f4, 3));
    // "GLUCOSE" and "Hb" have names of their own; another test word is taken as sent, so that no reading of a
    // further test the meter may offer is lost.
    std::string sent = word(f2, 2);
    std::string test = sent == "GLUCOSE" ? std::string("Glukose") : sent;
    if (test.empty())
        return;
    run.records.push_back("R|1|^^^" + test + "|" + word(f4, 1) + "|" + word(f4, 2) + "|||||||" +
                          report::stampFromDdmmyyyy(word(f3, 1), word(f3, 2)));
}

// ---- Spotchem-SP4430: "°" fields, one test per field.

void buildSpotchemSp4430(MeterRun& run) {
    const std::string& line = run.line;
    std::string patientId = word(field(line, 2), 2);
    run.records.push_back(report::headerRecord("Spotchem-SP4430", run.stamp));
    run.records.push_back("P|1||" + patientId);
    run.records.push_back("O|1||" + report::sampleIdField(patientId));
    std::string f1 = field(line, 1);
    int n = 0;
    for (std::size_t k = 4; k <= 10; ++k) {
        std::string f = field(line, k);
        if (word(f, 1).empty())
            continue;
        ++n;
        bool flagged = isFlag(word(f, 2));
        std::string record = flagged ? resultRecord(n, word(f, 1), word(f, 3), word(f, 4), word(f, 2))
                                     : resultRecord(n, word(f, 1), word(f, 2), word(f, 3), "");
        if (n == 1)
            record += "|||" + report::stampFromYymmdd(word(f1, 1), word(f1, 2));
        run.records.push_back(record);
    }
}

// ---- Spotchem-IL1520: one line of words, "Na", "K" and "Cl" each open a result.

void buildSpotchemIl1520(MeterRun& run) {
    const std::string& line = run.line;
    std::string patientId = word(line, 4);
    run.records.push_back(report::headerRecord("Spotchem-IL1520", run.stamp));
    run.records.push_back("P|1||" + patientId);
    run.records.push_back("O|1||" + report::sampleIdField(patientId));
    int n = 0;
    for (std::size_t k = 1; k <= 20; ++k) {
        std::string test = word(line, k);
        if (test != "Na" && test != "K" && test != "Cl")
            continue;
        ++n;
        std::string flag = isFlag(word(line, k + 1)) ? word(line, k + 1) : std::string();
        std::size_t at = flag.empty() ? k + 1 : k + 2;
        std::string resultTime = n == 1 ? report::stampFromYymmdd(word(line, 1), word(line, 2)) : std::string();
        run.records.push_back(resultRecord(n, test, word(line, at), word(line, at + 1), flag) + "|||" + resultTime);
        k = at + 1; // the value and unit words open no result
    }
}

constexpr std::string_view kLineEnds = "\r\n\x7F~";

const MeterClass kMiniVidas{"MiniVidas", "H|\\^&|||MiniVidas", "mtrsl", "~\x7F\x1D\x1E", false, false,
                            true,        buildMiniVidas};
const MeterClass kQuoTest{"QUO-Test", "H|\\^&|||Quo-Test", "A1C^", "\x7F\x1D^", false, false, true, buildQuoTest};
const MeterClass kFastPack{"FastPack", "H|\\^&|||", "", kLineEnds, false, true, false, buildFastPack};
const MeterClass kGlukometerPro{"GlukometerPro", "H|\\^&|||", "Glukometer",      kLineEnds, true,
                                false,           false,       buildGlukometerPro};
const MeterClass kHemoCue{"HemoCue", "H|\\^&|||", "HEMOCUE", kLineEnds, true, false, true, buildHemoCue};
const MeterClass kSpotchemSp4430{"Spotchem-SP4430",  "H|\\^&|||", "ID#", kLineEnds, true, false, true,
                                 buildSpotchemSp4430};
const MeterClass kSpotchemIl1520{"Spotchem-IL1520",  "H|\\^&|||", "ID#", kLineEnds, false, false, true,
                                 buildSpotchemIl1520};

// A received line stays on top of the records only when the first pass cannot take it for a record; otherwise it
// would be counted as one (or taken as the header). Such a line is kept in the stage file's raw section instead.
void keepReceived(Lines& out, ConvertResult& result, const Lines& received) {
    for (const auto& line : received) {
        char kind = rec::recordType(line);
        if (kind == '\0' || std::string_view("HPORLC").find(kind) == std::string_view::npos) {
            out.push_back(line);
            continue;
        }
        (result.raw1.empty() ? result.raw1 : result.raw2) = line;
    }
}

ConvertResult runMeter(const MeterClass& meter, Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, meter.marker))
        return report::passOn(std::move(lines));
    Lines kept;
    if (meter.filter.empty()) {
        if (lines.size() != 4)
            return report::noTest(std::string(report::kNoTestReason));
        kept.push_back(lines[2]);
    } else {
        for (auto& line : lines)
            if (line.find(meter.filter) != std::string::npos)
                kept.push_back(std::move(line));
        if (kept.empty())
            return report::noTest(std::string(report::kNoTestReason));
    }

    std::string packetTime = input.packetTime;
    if (packetTime.size() > 12 && packetTime[12] == ':')
        packetTime.insert(11, "0"); // a one-digit hour
    MeterRun run{report::mapChars(kept.front(), meter.blanks, ' '), input, packetStamp(packetTime), {}, {}};
    if (meter.degreeToBar)
        run.line = report::mapChars(run.line, std::string_view(&report::kDegree, 1), '|');
    if (meter.commaToBar)
        run.line = report::mapChars(run.line, ",", '|');
    meter.build(run);

    ConvertResult result;
    if (meter.keepReceived)
        keepReceived(result.lines, result, kept);
    for (auto& record : run.records)
        result.lines.push_back(std::move(record));
    result.lines.emplace_back("L|1|N");
    result.qc = run.qc;
    return result;
}

} // namespace

std::optional<std::string> deviceDate(std::string_view dateOrder, std::string_view part1, std::string_view part2,
                                      std::string_view part3, std::string_view time) {
    return conv::deviceDate(part1, part2, part3, time, dateOrder, kDateRules);
}

ConvertResult convertMiniVidas(Lines lines, const ConvertInput& input) {
    return runMeter(kMiniVidas, std::move(lines), input);
}
ConvertResult convertQuoTest(Lines lines, const ConvertInput& input) {
    return runMeter(kQuoTest, std::move(lines), input);
}
ConvertResult convertFastPack(Lines lines, const ConvertInput& input) {
    return runMeter(kFastPack, std::move(lines), input);
}
ConvertResult convertGlukometerPro(Lines lines, const ConvertInput& input) {
    return runMeter(kGlukometerPro, std::move(lines), input);
}
ConvertResult convertHemoCue(Lines lines, const ConvertInput& input) {
    return runMeter(kHemoCue, std::move(lines), input);
}
ConvertResult convertSpotchemSp4430(Lines lines, const ConvertInput& input) {
    return runMeter(kSpotchemSp4430, std::move(lines), input);
}
ConvertResult convertSpotchemIl1520(Lines lines, const ConvertInput& input) {
    return runMeter(kSpotchemIl1520, std::move(lines), input);
}

} // namespace ql::conv::meters
