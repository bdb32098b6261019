#include "converters/flexor.h"

#include "base/record.h"
#include "base/text.h"
#include "converters/report_common.h"

#include <utility>
#include <vector>

namespace ql::conv::flexor {

namespace {

using rec::setField;

constexpr std::pair<char, std::string_view> kErrorLetters[] = {
    {'G', "general hardware error"},
    {'R', "insufficient reagent"},
    {'#', "insufficient sample"},
    {'L', "lamp error/ISE electrode not calibrated"},
    {'U', "underrange/underrange ISE electrode"},
    {'O', "overrange/overrange ISE electrode"},
    {'u', "underrange reference counter/underrange reference ISE electrode"},
    {'o', "overrange reference counter/overrange reference ISE electrode"},
    {'T', "cuvette temperature error/ISE temperature error"},
    {'r', "rerun"},
    {'*', "alinear error"},
    {'M', "absorbance limit violation"},
    {'D', "reagent absorbance deviation error"},
    {'W', "westgard violation"},
    {'A', "calibrator limit violation"},
    {'C', "control limit violation"},
    {'N', "reference limit violation"},
    {'a', "reagent absorbance limit violation"},
    {'I', "general ISE unit error"},
    {'X', "concentration limit error"},
    {'P', "prozone error"},
    {'E', "result near cut-off"},
    {'F', "test not performed because of disabled analyzer part"},
    {'+', "Reference high error"},
    {'-', "Reference low error"},
    {'Y', "Reference panic high error"},
    {'y', "Reference panic low error"},
    {'V', "Cutoff positive"},
    {'v', "Cutoff negative"},
    {'K', "Calibration out of high range"},
    {'k', "Calibration out of low range"},
    {'Z', "Dup-diff error"},
    {'B', "Barcode not matching"},
    {'b', "Barcode not scanned"},
    {'H', "Calculation result division by zero"},
    {'h', "Calculation result condition not satisfied"},
    {'m', "Absorbance low limit error"},
};

constexpr std::pair<std::string_view, std::string_view> kSampleKinds[] = {
    {"N", "Normal"}, {"E", "stat"}, {"P", "pediatric"}, {"B", "Blank"}};

// Fields of the record before its first result sub-record: kind, sample number, sample kind, patient id, name,
// birth date, sex, operator, collection date and time.
constexpr std::size_t kFirstSubRecordField = 11;

void appendPart(std::string& text, std::string_view part) {
    if (part.empty())
        return;
    if (!text.empty())
        text += "; ";
    text += part;
}

std::string withoutBlanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

// "Muster, Max" or "Max Muster" as "Muster^Max".
std::string patientName(const std::string& sent) {
    if (text::trim(sent).empty())
        return {};
    if (sent.find(',') != std::string::npos) {
        std::string name = report::mapChars(sent, ",", ' ');
        return text::word(name, 1) + "^" + text::word(name, 2);
    }
    return text::word(sent, 2) + "^" + text::word(sent, 1);
}

// "dd.mm.yyyy" as yyyymmdd; another form stays as sent.
std::string birthDate(const std::string& sent) {
    if (sent.size() != 10)
        return sent;
    return sent.substr(6, 4) + sent.substr(3, 2) + sent.substr(0, 2);
}

// Collection date "dd.mm.yyyy" and time "hh:mm" as yyyymmddhhmm; empty when they do not have that form.
std::string collectionTime(std::string date, std::string time) {
    std::erase(date, '.');
    std::erase(time, ':');
    std::string joined = date + time;
    if (joined.size() != 12 || !text::isDigits(joined))
        return {};
    return joined.substr(4, 4) + joined.substr(2, 2) + joined.substr(0, 2) + joined.substr(8, 4);
}

// The sample number: digits as sent; a number with other characters is kept whole (see report::sampleIdField).
std::string sampleNumber(const std::string& sent) {
    std::string compact = withoutBlanks(sent);
    return text::isDigits(compact) ? compact : report::sampleIdField(sent);
}

bool startsSubRecord(const std::string& f) {
    return f == "R" || f == "L";
}

struct Sample {
    std::vector<std::string> fields; // fields[0] is field 1
    std::string at(std::size_t n) const { return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string(); }
};

// One brace record (from its kind letter up to "}") into records. False when its sample kind is none of N, E, P, B.
bool writeSample(const std::string& work, bool extended, Lines& out) {
    Sample s;
    for (std::size_t n = 1, count = rec::fieldCount(work); n <= count; ++n)
        s.fields.push_back(rec::field(work, n));

    std::string kind;
    for (const auto& [code, name] : kSampleKinds)
        if (s.at(3) == code)
            kind = name;

    out.push_back("P|1||" + s.at(4) + "||" + patientName(s.at(5)) + "||" + birthDate(s.at(6)) + "|" + s.at(7));
    std::string collection = collectionTime(s.at(9), s.at(10));
    std::string order = "O|1||" + sampleNumber(s.at(2));
    order = setField(order, 8, collection);
    order = setField(order, 16, kind);
    out.push_back(order);
    const std::string measured = collection.empty() ? std::string() : collection + "00";
    const std::string operatorName = s.at(8);

    // Sub-records begin at a field holding only "R" or "L", only after the fixed fields of the one before and only
    // where the record still has room for a whole sub-record, so that a flag "L", an error letter or an "L" among
    // the detail texts at the end never opens one.
    const std::size_t fixed = extended ? 11 : 8;
    auto nextStart = [&](std::size_t from) {
        for (std::size_t n = from; n + fixed - 1 <= s.fields.size(); ++n)
            if (startsSubRecord(s.at(n)))
                return n;
        return std::size_t{0};
    };
    int number = 0;
    for (std::size_t at = nextStart(kFirstSubRecordField); at != 0;) {
        auto sub = [&](std::size_t k) { return s.at(at + k - 1); };
        std::size_t next = nextStart(at + fixed);
        std::string comment1;
        if (!sub(3).empty())
            appendPart(comment1, "reagent_batch_no: " + sub(3));
        if (!sub(4).empty())
            appendPart(comment1, "reagent_expiry_date: " + sub(4));
        appendPart(comment1, errorTexts(sub(6)));
        std::string comment2, comment3;
        if (extended) {
            comment2 = "Reagent abs.: " + withoutBlanks(sub(9)) + "; Raw: " + withoutBlanks(sub(10)) + " " +
                       withoutBlanks(sub(11));
            std::string detail;
            std::size_t end = next == 0 ? s.fields.size() + 1 : next;
            for (std::size_t n = at + 11; n < end; ++n)
                detail += (n == at + 11 ? "" : ";") + s.at(n);
            comment3 = "Detail-Info: " + detail;
        }
        ++number;
        std::string record = "R|" + std::to_string(number) + "|^^^" + sub(1) + sub(2) + "|" + sub(5) + "|" + sub(8) +
                             "||" + sub(7) + "||";
        if (number == 1)
            record += "||" + operatorName + "|" + measured;
        if (!comment1.empty())
            record = setField(record, 20, comment1);
        if (!comment2.empty())
            record = setField(record, 21, comment2);
        if (!comment3.empty())
            record = setField(record, 22, comment3);
        out.push_back(std::move(record));
        at = next;
    }
    return !kind.empty();
}

} // namespace

std::string errorTexts(std::string_view letters) {
    std::string text;
    for (const auto& [letter, meaning] : kErrorLetters)
        if (letters.find(letter) != std::string_view::npos)
            appendPart(text, meaning);
    return text;
}

ConvertResult convertFlexor(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||Flexor"))
        return report::passOn(std::move(lines));
    bool extended = false;
    Lines kept;
    for (auto& line : lines) {
        bool x = line.find("{X;") != std::string::npos;
        if (x || line.find("{R;") != std::string::npos)
            kept.push_back(std::move(line));
        extended = extended || x;
    }
    if (kept.empty())
        return report::invalidFormat();

    ConvertResult out;
    out.lines.push_back(report::headerRecord("Flexor", report::packetStamp(input.packetTime)));
    bool allKindsKnown = true;
    bool anySample = false;
    // Every brace record is one sample; a packet with several gets one patient record per sample.
    for (const auto& line : kept) {
        for (std::size_t open = line.find('{'); open != std::string::npos; open = line.find('{', open + 1)) {
            if (line.compare(open, 3, "{R;") != 0 && line.compare(open, 3, "{X;") != 0)
                continue;
            std::size_t close = line.find('}', open);
            std::string work = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            work = report::mapChars(report::mapChars(work, "~\x7F", ' '), ";", '|');
            (out.raw1.empty() ? out.raw1 : out.raw2) = work;
            allKindsKnown = writeSample(work, extended, out.lines) && allKindsKnown;
            anySample = true;
        }
    }
    if (!anySample)
        return report::invalidFormat();
    out.lines.emplace_back("L|1|N");
    // A sample of another kind (a calibration or control run) is no measurement to pass on.
    if (!allKindsKnown) {
        out.exit = PacketExit::NoTest;
        out.reason = std::string(report::kNoTestReason);
    }
    return out;
}

} // namespace ql::conv::flexor
