/*
 * Writes a packet as a LabResult XML file. The header elements come from the packet model and the
 * request ident; evaluateTests then picks the tests, and each becomes an Activity whose result,
 * unit and reference range are fields 4 to 6 of its record line. Element values pass through
 * xmlEscape, and the text is assembled in Windows-1252 and converted to UTF-8 once at the end,
 * matching the declaration. The result carries the file name, the bytes, a generated ident when
 * one was made, and the test count less the skipped tests.
 */
#include "export/xml.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"
#include "export/ldt_common.h"

namespace ql::writer {

std::string xmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // XML 1.0 allows no control character but TAB, LF and CR, not even as a character reference; a parser
        // rejects the whole file. Such bytes carry nothing a reader could use, so they are left out.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        // Only the five XML special characters are replaced; every other byte, including those
        // above 0x7F, is copied as it is.
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string xmlFlag(std::string_view flag) {
    if (flag.empty())
        return "N";
    if (flag == "+" || flag == "++" || flag == ">")
        return "H";
    if (flag == "-" || flag == "--" || flag == "<")
        return "L";
    // Any other non-empty flag, such as a mapped "abnormal (W)", gives "A".
    return "A";
}

namespace {

std::string element(std::string_view name, std::string_view value) {
    return "<" + std::string(name) + ">" + xmlEscape(value) + "</" + std::string(name) + ">";
}

} // namespace

XmlFile writeXml(const eval::PacketModel& model, const std::vector<std::string>& results, const LdtOptions& o,
                 const PacketContext& ctx) {
    XmlFile out;
    out.testCount = model.testCount;
    RequestIdent req = requestIdent(model, o, ctx);
    if (req.wasGenerated)
        out.generatedIdent = req.generated;

    const std::string m = measurementYmdhms(model, o.ldtAd);
    std::string date;
    // A measurement "YYYYMMDDhhmmss" becomes "YYYY/MM/DD hh:mm:ss"; a shorter one leaves Date
    // empty.
    if (m.size() >= 14)
        date = m.substr(0, 4) + "/" + m.substr(4, 2) + "/" + m.substr(6, 2) + " " + m.substr(8, 2) + ":" +
               m.substr(10, 2) + ":" + m.substr(12, 2);
    std::string birth;
    if (auto b = birthDateYmd(model.birthDate))
        birth = b->substr(0, 4) + "/" + b->substr(4, 2) + "/" + b->substr(6, 2);
    const std::string first = text::trim(model.firstName);
    // The first name comes first, and it is left out along with its space when it is blank after
    // trimming.
    const std::string name = first.empty() ? text::trim(model.name) : first + " " + text::trim(model.name);
    std::string sex = model.sexCode == "1" ? "M" : model.sexCode == "2" ? "F" : "U";

    std::vector<std::string> lines = {
        "<?xml version='1.0' encoding='utf-8' ?>",
        "<LabResult>",
        element("SampleID", text::trim(model.sampleId)),
        element("Date", date),
        element("PatientID", req.ident),
        element("PatientName", name),
        element("PatientBirthDate", birth),
        element("PatientGeschlecht", sex),
        element("PatientAdress", ""),
        element("PatientPhone", ""),
        element("TestName", ""),
        element("Technician", ""),
    };
    const EvaluatedTests evaluated = evaluateTests(results, model, o, ctx, true);
    // Tests that evaluateTests skipped are not counted in the file's test count.
    out.testCount -= evaluated.skipped;
    for (const auto& [line, t] : evaluated.tests) {
        lines.push_back("<Activity>");
        lines.push_back("<Code>0</Code>");
        lines.push_back(element("Description", t.ident));
        lines.push_back(element("Result", rec::field(line, 4)));
        lines.push_back(element("Unit", rec::field(line, 5)));
        lines.push_back(element("ReferenceRange", rec::field(line, 6)));
        lines.push_back(element("Flag", xmlFlag(t.flag)));
        lines.push_back("</Activity>");
    }
    lines.push_back("</LabResult>");
    out.bytes = codepage::cp1252ToUtf8(text::joinLines(lines));
    out.fileName = ctx.baseName + ".XML";
    return out;
}

} // namespace ql::writer
