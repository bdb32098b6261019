/*
 * Builds the parts of a label print job that involve no side effects. convertLabelPrint takes the
 * patient number from the received lines, bounds the label count and compacts the packet time,
 * then appends the record set from jobRecords. toolArguments turns the options into the label
 * tool's argument vector.
 */
#include "converters/label_print.h"

#include "base/text.h"

namespace ql::conv::label {

std::string patientNumber(const Lines& lines) {
    std::string number;
    for (const auto& line : lines) {
        if (line.size() < 7)
            continue;
        // The length check guarantees a full 4-character tag and a valid start for substr(7).
        const std::string_view tag = std::string_view(line).substr(3, 4);
        if (tag != "3000" && tag != "3600")
            continue;
        const std::size_t dash = line.find('-');
        if (dash == std::string::npos)
            number = text::trim(std::string_view(line).substr(7, 80));
        else
            number = dash > 7 ? text::trim(std::string_view(line).substr(7, dash - 7)) : std::string();
    }
    return number;
}

std::string paddedPatientNumber(std::string_view number) {
    std::string trimmed = text::trim(number);
    if (trimmed.size() < 8)
        trimmed.insert(0, 8 - trimmed.size(), '0');
    return trimmed;
}

int labelCount(std::string_view stored) {
    const auto n = text::parseInt(text::trim(stored));
    // Unparsable or out-of-range text falls back to 1.
    return n && *n >= 1 && *n <= 99 ? static_cast<int>(*n) : 1;
}

std::string unitFor(int count) {
    return count == 1 ? "Etikett" : "Etiketten";
}

std::string compactPacketTime(std::string_view packetTime) {
    std::string t;
    for (char c : packetTime)
        if (c != ':')
            t.push_back(c);
    // "dd.mm.yyyy hhnnss": characters 7-10, 4-5, 1-2 and 12-17.
    auto part = [&](std::size_t from, std::size_t count) {
        // The guard stops substr from throwing on a short time, so missing parts come out empty.
        return from - 1 < t.size() ? t.substr(from - 1, count) : std::string();
    };
    return part(7, 4) + part(4, 2) + part(1, 2) + part(12, 6);
}

Lines jobRecords(std::string_view patientNumber, int count, std::string_view packetTime) {
    const std::string time = compactPacketTime(packetTime);
    const std::string cls(kClassName);
    return {
        "H|\\^&|||" + cls + "^^|||||||||" + time,
        "P|1||" + std::string(patientNumber),
        "O|1||sample #^auto",
        "R|1|^^^" + cls + "|" + std::to_string(count) + "|" + unitFor(count) + "||||F|||" + time,
        "L|1|N",
    };
}

ConvertResult convertLabelPrint(Lines lines, const ConvertInput& input) {
    ConvertResult result;
    // A packet that already begins with this class's header is left unchanged.
    const bool documented = !lines.empty() && lines.front().starts_with("H|\\^&|||" + std::string(kClassName));
    if (!documented) {
        Lines records = jobRecords(patientNumber(lines), labelCount(input.labelCount), input.packetTime);
        lines.insert(lines.end(), records.begin(), records.end());
    }
    result.lines = std::move(lines);
    return result;
}

std::string sizeLetter(std::string_view roll) {
    if (roll == "DK-11221")
        return "S";
    if (roll == "DK-11204")
        return "M";
    if (roll == "DK-11209")
        return "L";
    return {};
}

std::vector<std::string> toolArguments(const ToolOptions& o) {
    // The file and count arguments always come first; every later option is added only when set.
    std::vector<std::string> args{"-f", o.numberFile, "-a", std::to_string(o.count)};
    if (!o.accessCode.empty())
        args.insert(args.end(), {"-p", o.accessCode});
    if (o.cutEach)
        args.emplace_back("-c");
    if (!o.model.empty())
        args.insert(args.end(), {"-m", o.model});
    // "-s" is passed only for the three known rolls.
    if (const std::string size = sizeLetter(o.roll); !size.empty())
        args.insert(args.end(), {"-s", size});
    if (!o.barcodeType.empty() && o.barcodeType != "0")
        args.insert(args.end(), {"-t", o.barcodeType});
    if (!o.printer.empty())
        args.insert(args.end(), {"-d", o.printer});
    return args;
}

} // namespace ql::conv::label
