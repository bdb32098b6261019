/*
 * Expands the placeholders of the BDT pre-text and post-text. expandPlaceholders builds a table of
 * placeholder and value pairs from the packet model and the clock, using the small formatters
 * below for dates, times, the control number, the measurement and the sex letter. It then replaces
 * the first case-insensitive match of each entry, in table order.
 */
#include "export/placeholders.h"

#include "base/text.h"

#include <utility>
#include <vector>

namespace ql::bdt {

namespace {

// "ddmmyyyy" as "dd.mm.yyyy"; any other form is shown as held.
std::string dottedDate(const std::string& date) {
    if (date.size() == 8 && text::isDigits(date))
        return date.substr(0, 2) + "." + date.substr(2, 2) + "." + date.substr(4, 4);
    return date;
}

// "hhmm" (or "hhmmss") as "hh:mm"; any other form is shown as held.
std::string colonTime(const std::string& time) {
    if (time.size() >= 4 && text::isDigits(time.substr(0, 4)))
        return time.substr(0, 2) + ":" + time.substr(2, 2);
    return time;
}

std::string controlNumber(const eval::PacketModel& m) {
    // A sampleId that parses as a non-negative integer, such as "123", is the control number as
    // held; text or a negative number falls back to sampleIdPart2.
    auto n = text::parseInt(m.sampleId);
    if (n && *n >= 0)
        return m.sampleId;
    return m.sampleIdPart2;
}

std::string measurement(const eval::PacketModel& m) {
    // The first specimen part is taken even when empty; later parts get one space each and empty
    // ones are skipped, so "A", "", "B" give "A B".
    std::string out = m.specimen[0];
    for (std::size_t i = 1; i < m.specimen.size(); ++i)
        if (!m.specimen[i].empty())
            out += " " + m.specimen[i];
    return out;
}

std::string sexLetter(const std::string& code) {
    if (code == "0")
        return "U";
    if (code == "1")
        return "M";
    if (code == "2")
        return "W";
    return {};
}

} // namespace

std::string expandPlaceholders(std::string_view input, const PlaceholderValues& v) {
    const eval::PacketModel& m = v.model;
    // Without handover both {PNUMMER} and {PATID} show patientId; each of the three {ENTER}
    // entries takes the next remaining occurrence.
    const std::string requestIdent = m.patientId;
    // In the order in which they are replaced.
    const std::vector<std::pair<std::string_view, std::string>> table = {
        {"{DATUM}", formatDate(v.now)},
        {"{ZEIT}", formatTime(v.now).substr(0, 5)},
        {"{BDATUM}", dottedDate(m.resultDate)},
        {"{BZEIT}", colonTime(m.resultTimeHhnn)},
        {"{GERAET1}", m.device1},
        {"{GERAET2}", m.device2},
        {"{GERAET3}", m.device3},
        {"{CHARGE}", m.qc.isQc ? "- QC-Charge: " + m.qc.lot : std::string()},
        {"{QLEVEL}", m.qc.isQc ? "- QC-Level: " + m.qc.level : std::string()},
        {"{BENUTZER}", m.operatorName},
        {"{CNR}", controlNumber(m)},
        {"{MESSUNG}", measurement(m)},
        {"{KOM1}", m.orderComments[0]},
        {"{KOM2}", m.orderComments[1]},
        {"{KOM3}", m.orderComments[2]},
        {"{PNAME}", m.name},
        {"{PVNAME}", m.firstName},
        {"{PGEBDAT}", dottedDate(m.birthDate)},
        {"{PGESCHL}", sexLetter(m.sexCode)},
        {"{PNUMMER}", v.handover ? v.practicePatientNumber : requestIdent},
        {"{PATID}", v.handover ? v.packetPatientId : requestIdent},
        {"{ENTER}", "\r"},
        {"{ENTER}", "\r"},
        {"{ENTER}", "\r"},
    };

    std::string out = text::trim(input);
    bool any = false;
    for (const auto& [placeholder, value] : table)
        any = any || text::ifind(out, placeholder) != std::string::npos;
    if (out.empty() || !any)
        return out;

    // Each entry replaces only its first match, so a placeholder written twice keeps its second
    // copy, and later entries also search text inserted by earlier ones.
    for (const auto& [placeholder, value] : table) {
        std::size_t pos = text::ifind(out, placeholder);
        if (pos != std::string::npos)
            out.replace(pos, placeholder.size(), value);
    }
    return out;
}

} // namespace ql::bdt
