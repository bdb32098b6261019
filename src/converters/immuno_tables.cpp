// "Samsung-DM" and "AeskuLab-SQII": tables exported by the analyser's software.

#include "base/record.h"
#include "base/text.h"
#include "converters/immuno_reports.h"
#include "converters/report_common.h"

#include <array>
#include <string_view>

namespace ql::conv::immuno {

namespace {

using report::replaceChar;

// ---- Samsung-DM: one row per analyte, rows with the same "No" form one sample.

enum Column {
    // The enumerator values index both kColumnNames and the positions array, so the two orders
    // must match.
    No,
    PatientId,
    Date,
    ProductName,
    Analyte,
    Result,
    Unit,
    LotNo,
    SerialNo,
    ErrorCode,
    DeviceName,
    Operator
};
// Names are compared exactly, including case, with the fields of the header line.
constexpr std::array<std::string_view, 12> kColumnNames = {"No",       "Patient_ID", "Date",       "Product_Name",
                                                           "Analyte",  "Result",     "Unit",       "Lot_No",
                                                           "SerialNo", "Error_Code", "DeviceName", "Operator_ID"};

// A row finds each column through the field numbers taken from the header line. It does not own
// the positions array, which must outlive it.
struct SamsungRow {
    std::string line; // the row read with "," as "|"
    const std::array<std::size_t, 12>* positions;
    // A column the header does not name is field 0, which reads as empty.
    std::string operator[](Column c) const { return rec::field(line, (*positions)[c]); }
};

// Result time from "yyyy-mm-dd hh:nn".
std::string samsungTime(std::string_view date) {
    // Characters 1-4, 6-7, 9-10, 12-13 and 15-16 become yyyymmddhhnn, and the seconds are fixed at
    // "00".
    std::string t = text::mid(date, 1, 4) + text::mid(date, 6, 2) + text::mid(date, 9, 2) + text::mid(date, 12, 2) +
                    text::mid(date, 15, 2) + "00";
    return report::stampOrEmpty(t);
}

} // namespace

ConvertResult convertSamsungDm(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||Samsung-DM"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    // Without the line naming the export file the packet time stands for the table's time; an empty header time
    // would reject the packet.
    std::string headerStamp = report::packetStamp(input.packetTime);
    // If a second header line appears, it overwrites only the columns it names.
    std::array<std::size_t, 12> positions{};
    Lines rows;
    // Line kinds are tested in order: ".csv" first, then "SERVER", then "SerialNo". Anything else
    // is a data row.
    for (auto& line : lines) {
        if (line.find(".csv") != std::string::npos) {
            std::string stamp = report::packetStamp(line);
            if (report::isStamp(stamp))
                headerStamp = stamp;
        } else if (line.find("SERVER") != std::string::npos) {
            continue;
        } else if (line.find("SerialNo") != std::string::npos) {
            std::string header = replaceChar(line, ',', '|');
            // Only header fields 1 to 14 are scanned; a column named further right stays at 0.
            // When a name repeats, the last position wins.
            for (std::size_t k = 1; k <= 14; ++k) {
                const std::string_view name = rec::fieldView(header, k);
                for (std::size_t c = 0; c < kColumnNames.size(); ++c)
                    if (name == kColumnNames[c])
                        positions[c] = k;
            }
        } else {
            rows.push_back(std::move(line));
        }
    }
    if (rows.empty())
        return report::noTest("kein Test");

    Lines records;
    // The serial number in the header comes from the first data row only.
    const SamsungRow first{replaceChar(rows.front(), ',', '|'), &positions};
    records.push_back("H|\\^&|||Samsung-DM^SN:" + first[SerialNo] + "|||||||||" + headerStamp);
    std::string currentNo;
    int patient = 0;
    int n = 0;
    for (const auto& raw : rows) {
        const SamsungRow row{replaceChar(raw, ',', '|'), &positions};
        // A patient ends when the "No" changes, so a "No" sequence of 1, 1, 2, 1 gives three
        // patients. The `patient == 0` test starts the first patient even when its "No" is empty.
        if (patient == 0 || row[No] != currentNo) {
            currentNo = row[No];
            ++patient;
            n = 0;
            records.push_back("P|" + std::to_string(patient) + "||" + row[PatientId]);
            records.push_back("O|1||" + report::sampleField(currentNo) + "||||||||||||" + row[ProductName] + "^" +
                              row[LotNo] + "||||||||||||||Lot-Nr.: " + row[LotNo]);
        }
        ++n;
        const std::string errorText = "Error-Code: " + row[ErrorCode];
        const std::string deviceText = "DeviceName: " + row[DeviceName];
        std::string r = "R|" + std::to_string(n) + "|^^^" + row[Analyte] + "|" + row[Result] + "|" + row[Unit];
        // Both branches add 15 separators after the unit, so the error and device texts always
        // fall in the same fields.
        if (n == 1)
            r += "||||||" + row[Operator] + "|" + samsungTime(row[Date]) + "||||||||";
        else
            r += "|||||||||||||||";
        // Both texts are written even when their columns are empty.
        records.push_back(r + errorText + "|" + deviceText);
    }
    records.push_back("L|1|N");
    // The received rows stay on top; the records follow them.
    result.lines = std::move(rows);
    result.lines.insert(result.lines.end(), records.begin(), records.end());
    return result;
}

namespace {

// ---- AeskuLab-SQII: one well per row, one test for the plate.

struct Verdict {
    std::string flag;
    std::string status;
    std::string interpretation;
    std::string note;
};

// Every entry is tested. Text that contains several of these parts gets the flag of the last one
// listed.
constexpr std::pair<std::string_view, std::string_view> kInterpretationFlags[] = {
    {"Mangel", "--"},
    {"Insuffizienz", "-"},
    {">325nmol/l", "+"},
    {"Intoxikation", "++"},
};

// Later steps overwrite the flag. A sign interpretation or "grenzwertig" is cleared before the
// table scan, so the table is matched only against other text.
Verdict judge(std::string value, std::string interpretation) {
    Verdict v;
    // The table cuts the interpretation at its first blank.
    if (interpretation == "schwerer")
        interpretation = "schwerer Mangel";
    else if (interpretation == "Vit")
        interpretation = "Vit D Intoxikation";
    // The note depends only on the value, whatever the flag.
    if (value.find('*') != std::string::npos)
        v.note = "Messung ungueltig!";
    if (interpretation.starts_with('+') || interpretation.starts_with('-')) {
        v.flag = interpretation;
        interpretation.clear();
    }
    if (interpretation == "grenzwertig") {
        v.flag = "+/-";
        v.status = "G";
        interpretation.clear();
    }
    for (const auto& [part, flag] : kInterpretationFlags)
        if (interpretation.find(part) != std::string::npos)
            v.flag = flag;
    v.interpretation = std::move(interpretation);
    return v;
}

} // namespace

// Any packet that begins with a record header is passed on, not only one from this class.
ConvertResult convertAeskuLabSqii(Lines lines, const ConvertInput& input) {
    if (report::startsWithMarker(lines, "H|\\^&|||"))
        return report::passOn(std::move(lines));
    ConvertResult result;
    if (lines.empty())
        return report::noTest("kein Test");

    std::string headerStamp = report::packetStamp(input.packetTime);
    std::string resultTime;
    std::string plateText;
    std::string test;
    Lines wells;
    for (const auto& received : lines) {
        // Quotes become field separators, so each quoted value is a field of its own. Tabs become
        // blanks so that word() splits on them.
        std::string line = replaceChar(replaceChar(received, '"', '|'), '\t', ' ');
        std::size_t csv = line.find(".csv");
        if (csv != std::string::npos) {
            std::string stamp = report::packetStamp(line);
            if (report::isStamp(stamp))
                headerStamp = stamp;
            // The export file's name ends in its dd?mm?yyyy?hh?nn?ss time.
            const std::size_t p = csv + 1;
            // p is the 1-based position of the "." before "csv". The 19 characters before it hold
            // dd, mm, yyyy, hh, nn and ss, and they are reordered to yyyymmddhhnnss. Requiring p >
            // 19 keeps p - 19 at 1 or above.
            if (p > 19)
                resultTime = report::stampOrEmpty(text::mid(line, p - 13, 4) + text::mid(line, p - 16, 2) +
                                                  text::mid(line, p - 19, 2) + text::mid(line, p - 8, 2) +
                                                  text::mid(line, p - 5, 2) + text::mid(line, p - 2, 2));
        } else if (line.find("Platten") != std::string::npos) {
            // "Platten" is tested before "Test", so a line containing both counts as the plate
            // line.
            plateText = "Platten-ID: " + rec::field(line, 4);
        } else if (line.find("Test") != std::string::npos) {
            test = rec::field(line, 4);
        } else if (line.starts_with('|') && text::word(line, 2).starts_with('T')) {
            wells.push_back(std::move(line));
        }
    }

    Lines out;
    // When no well rows are found the packet still gets a header and a terminator, and is not
    // rejected.
    out.push_back("H|\\^&|||AeskuLab-SQII|||||||||" + headerStamp);
    int p = 0;
    for (const auto& well : wells) {
        // The interpretation arrives as one word, and judge completes the cut-off forms.
        const Verdict v = judge(text::word(well, 5), text::word(well, 6));
        // Each well becomes its own patient, numbered from 1, with word 3 as the patient ID.
        out.push_back("P|" + std::to_string(++p) + "||" + text::word(well, 3));
        out.push_back("O|1||1" + std::string(26, '|') + plateText + "||||");
        out.push_back("R|1|^^^" + test + "|" + text::word(well, 5) + "|||" + v.flag + "||" + v.status + "|||" +
                      resultTime + "||||||||" + v.interpretation + "|" + v.note);
    }
    // Only records are left: the received lines are not passed on.
    out.push_back("L|1|N");
    result.lines = std::move(out);
    return result;
}

} // namespace ql::conv::immuno
