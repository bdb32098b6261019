/*
 * Turns a packet's result records into the xDT lines of a BDT record, then finishes that record.
 * BdtOptions::load reads the settings once, and writeBdt runs a Writer over the caller's line
 * list. The Writer first adds the record start, then rewrites patient-id and quality-control lines
 * already in the list. It then writes the results in one of three layouts: text lines, padded
 * columns, or one running text cut at semicolons. GDT laboratory fields may follow. finishRecord
 * converts the appended lines, replaces the last line that starts with "@" by a field 8100 line
 * holding the byte count of the lines after it, and joins the list into the file's bytes.
 */
#include "export/bdt.h"

#include "base/codepage.h"
#include "base/record.h"
#include "base/settings.h"
#include "base/text.h"
#include "export/bdt_values.h"
#include "export/value_tidy.h"
#include "export/xdt_line.h"
#include "platform/fs.h"

#include <algorithm>

namespace ql::bdt {

using namespace ql::literals;
using namespace ql::bdt::detail;

BdtOptions BdtOptions::load(const Settings& s, bool formatted, bool sendOnly) {
    BdtOptions o;
    o.sendOnly = sendOnly;
    o.fk8000 = text::trim(s.text(Key::FK8000));
    o.fk9218 = text::trim(s.text(Key::FK9218));
    o.ident = text::trim(s.text(Key::BdtIdent));
    o.ident0auf = text::trim(s.text(Key::Ident0auf));
    o.praxis = s.text(Key::Praxis);
    o.fk8402 = text::trim(s.text(Key::FK8402));
    o.header = text::trim(s.text(Key::BdtHeader));
    o.headerText = s.text(Key::BdtHeadertext);
    o.item = text::trim(s.text(Key::BdtItem));
    o.pidQc = {s.text(Key::PID_QC_L1), s.text(Key::PID_QC_L2), s.text(Key::PID_QC_L3), s.text(Key::PID_QC_L4)};
    o.cnr = s.on(Key::Cnr);
    o.kom13 = s.on(Key::Kom13);
    o.mikroBeiGdt = s.on(Key::MikroBeiGDT);
    o.bdtMitZ = s.on(Key::BDTmitZ);
    o.pidKontrolle = s.on(Key::PIDKontrolle);
    o.formatted = formatted;
    // Out-of-range settings are pulled into range rather than rejected: an Abstand1 of 500 becomes
    // 200 and -3 becomes 0. Zeilenlaenge is kept at 1 or more so that wrap's width - 1 cannot wrap
    // around to a huge value.
    o.abstand1 = static_cast<int>(std::clamp<long long>(s.integer(Key::Abstand1), 0, 200));
    o.abstand2 = static_cast<int>(std::clamp<long long>(s.integer(Key::Abstand2), 0, 200));
    o.zeilenlaenge = static_cast<int>(std::clamp<long long>(s.integer(Key::Zeilenlaenge), 1, 990));
    o.trennzeichen = s.text(Key::Trennzeichen);
    o.labPerGdt = s.on(Key::LABperGDT);
    o.leereSaetzeLoeschen = s.on(Key::LeereSaetzeLoeschen);
    o.norm1 = s.on(Key::Norm1);
    o.treshold = s.on(Key::Treshold);
    o.status8480 = s.on(Key::R8480);
    return o;
}

namespace {

// A four-digit field identifier from a setting ("3000", "8480"); empty when the setting is no such number.
std::string fieldIdOf(std::string_view setting) {
    std::string t = text::trim(setting);
    // Anything longer than four characters or not all digits gives an empty id, which callers read
    // as "use the default field". For example "12345" and "30a" give empty, while "30" is padded
    // to "0030".
    if (t.empty() || t.size() > 4 || !text::isDigits(t))
        return {};
    return text::padZero(t, 4);
}

// One result record as the layouts use it.
struct Result {
    std::string ident;    // field 3
    std::string rawValue; // field 4, trimmed
    std::string value;    // text-like: as sent; otherwise the numeric prefix; tidied
    bool textLike = false;
    std::string unit;                    // field 5
    std::string range;                   // field 6
    std::string flag;                    // field 7 as sent
    std::string status;                  // status text of field 9
    std::string parameter;               // field 19
    std::array<std::string, 3> comments; // fields 20, 21, 22
    bool dropped = false;
    bool textLine = false; // "Z" + three characters in a text-lines packet
};

// Serves a single run() call over borrowed references to the output list, packet and options.
// m_refPresent starts from the packet model and recompute can switch it off for the rest of the
// packet. m_qcHint is set by qcReplacements and read by qcHintAndPreText, so run's order matters.
class Writer {
public:
    Writer(std::vector<std::string>& list, const BdtPacket& p, const BdtOptions& o)
        : m_list(list), m_p(p), m_o(o), m_refPresent(p.model.referenceValuesPresent) {
        // A missing or malformed Item setting sends all layout lines to field 8480.
        m_itemFk = fieldIdOf(o.item);
        if (m_itemFk.empty())
            m_itemFk = "8480";
        // Underscores in the separator setting stand for spaces, so "_=_" becomes " = ".
        m_separator = text::replaceAll(o.trennzeichen, "_", " ");
    }

    BdtOutcome run() {
        // recordStart runs first so that patientIdCheck and qcReplacements also rewrite the id
        // line it has just added. qcReplacements must finish before a layout runs, because the
        // layouts emit the quality-control hint that it decides on.
        recordStart();
        patientIdCheck();
        qcReplacements();
        BdtOutcome out;
        if (m_p.model.textLines) {
            out.textLines = true;
            out.testCount = textLinesLayout();
        } else if (m_o.formatted) {
            out.testCount = formattedLayout();
        } else {
            out.testCount = unformattedLayout();
        }
        if (m_o.labPerGdt)
            gdtLaboratoryFields();
        return out;
    }

private:
    // Empty content writes nothing, so an unset setting leaves no line at all. One content can
    // become several lines from xdt::lines.
    void add(std::string_view fk, std::string_view content) {
        if (!content.empty())
            for (auto& l : xdt::lines(fk, content))
                m_list.push_back(std::move(l));
    }
    void item(std::string_view content) { add(m_itemFk, content); }

    // Record start: send only opens a new record with the patient id line; handover mode appends to the return
    // record, which already holds the practice's patient.
    void recordStart() {
        const eval::PacketModel& m = m_p.model;
        if (!m_p.handover) {
            m_list.push_back(xdt::line("8000", m_o.fk8000));
            // This line starting with "@" is the one finishRecord replaces with the record's
            // length line.
            m_list.push_back("@014810000097");
            add("9218", m_o.fk9218);
            std::string fk = fieldIdOf(m_o.ident);
            // When the Ident setting is not a usable field id, the patient id goes to field 3600.
            add(fk.empty() ? "3600" : fk, sendOnlyPatientId());
        } else {
            add("9218", m_o.fk9218);
        }
        add("8402", m_o.fk8402);
        add("6200", m.resultDate);
        add("6201", m.resultTimeHhnnss);
        if (std::string fk = fieldIdOf(m_o.header); !fk.empty())
            add(fk, m_o.headerText);
    }

    // An empty packet patient id becomes "1". For a quality-control packet, the setting for the
    // highest level digit replaces the id: level "13" uses pidQc[2]. Level digits outside 1 to 4
    // leave the id as it is. With Ident0auf at 6, id "42" becomes "000042", and the width is
    // capped at xdt::kMaxContent. The untrimmed practice prefix is put in front.
    std::string sendOnlyPatientId() const {
        const eval::PacketModel& m = m_p.model;
        std::string id = text::trim(m.patientId);
        if (id.empty())
            id = "1";
        if (m.qc.isQc) {
            // Several level digits: the highest level decides.
            char highest = 0;
            for (char c : m.qc.level)
                if (c >= '1' && c <= '4')
                    highest = std::max(highest, c);
            if (highest)
                id = m_o.pidQc[static_cast<std::size_t>(highest - '1')];
        }
        if (auto width = text::parseInt(m_o.ident0auf); width && *width > 0)
            id = text::padZero(id, static_cast<std::size_t>(std::min<long long>(*width, xdt::kMaxContent)));
        return m_o.praxis + id;
    }

    void replaceLine(std::string& line, std::string_view fk, std::string_view content) {
        // A rewritten line is converted to CP437 here, as finishRecord does for appended lines.
        line = xdt::umlautsToCp437(xdt::line(fk, content));
    }

    void patientIdCheck() {
        // Only handover mode with PIDKontrolle on, and only when the practice's patient number
        // differs from the packet's, causes every 3000 and 3600 line except "@" lines to be set to
        // "1".
        if (!m_p.handover || !m_o.pidKontrolle || m_p.practicePatientNumber == m_p.packetPatientId)
            return;
        for (auto& line : m_list) {
            std::string fk = xdt::fieldId(line);
            if (line.rfind('@', 0) != 0 && (fk == "3000" || fk == "3600"))
                replaceLine(line, fk, "1");
        }
    }

    void qcReplacements() {
        const eval::PacketModel& m = m_p.model;
        if (!m.qc.isQc)
            return;
        const std::string levelText = "Quali-Level-" + m.qc.level;
        auto isOneOf = [](const std::string& fk, std::string_view a, std::string_view b, std::string_view c) {
            return fk == a || fk == b || fk == c;
        };
        // The hint is raised when any of the 3102, 3202 or 3302 lines lacks "Quali-Level-<level>".
        // Once raised, the line with the configured ident field is also set to "1".
        for (const auto& line : m_list)
            if (isOneOf(xdt::fieldId(line), "3102", "3202", "3302") &&
                xdt::content(line).find(levelText) == std::string::npos)
                m_qcHint = true;
        const std::string identFk = fieldIdOf(m_o.ident);
        // Levels other than "1", "2" and "3" all get the level-4 birth date.
        std::string birth = m.qc.level == "1"   ? "11111911"
                            : m.qc.level == "2" ? "11111922"
                            : m.qc.level == "3" ? "11111933"
                                                : "11111944";
        for (auto& line : m_list) {
            if (line.rfind('@', 0) == 0)
                continue;
            std::string fk = xdt::fieldId(line);
            if (m_qcHint && !identFk.empty() && fk == identFk)
                replaceLine(line, fk, "1");
            else if (isOneOf(fk, "3101", "3201", "3301"))
                replaceLine(line, fk, m.qc.device + "-" + std::to_string(m_p.deviceNumber));
            else if (isOneOf(fk, "3102", "3202", "3302"))
                replaceLine(line, fk, levelText);
            else if (isOneOf(fk, "3103", "3203", "3303"))
                replaceLine(line, fk, birth);
        }
    }

    Result readResult(const std::string& line) {
        Result r;
        r.ident = rec::field(line, 3);
        r.rawValue = rec::field(line, 4);
        r.textLike = isTextLike(r.rawValue);
        r.value = writer::stripLeadingZero(r.textLike ? r.rawValue : writer::numericPrefix(r.rawValue));
        r.unit = rec::field(line, 5);
        r.range = rec::field(line, 6);
        r.flag = rec::field(line, 7);
        r.status = statusText(rec::field(line, 9));
        r.parameter = rec::field(line, 19);
        r.comments = {rec::field(line, 20), rec::field(line, 21), rec::field(line, 22)};
        // A result with status "Test nicht gesendet" is dropped when LeereSaetzeLoeschen is on or
        // R8480 is off. It is therefore written only when R8480 is on and LeereSaetzeLoeschen is
        // off.
        r.dropped = r.status == "Test nicht gesendet" && (m_o.leereSaetzeLoeschen || !m_o.status8480);
        r.textLine = m_p.model.textLines && r.ident.size() == 4 && r.ident[0] == 'Z';
        return r;
    }

    // The flag from the reference bounds, or nullopt when the test is not compared. A value with "--", "++",
    // "..", "*" or "?" ends the comparisons for the rest of the packet.
    std::optional<std::string> recompute(const Result& r) {
        if (!m_o.norm1 || r.range.empty())
            return std::nullopt;
        // This check runs before the text and number tests, so even a text value can switch
        // comparisons off. Because m_refPresent is a member, the switch also holds for the results
        // after it and for gdtLaboratoryFields, which runs after the layout.
        for (std::string_view bad : {"--", "++", "..", "*", "?"})
            if (r.rawValue.find(bad) != std::string::npos)
                m_refPresent = false;
        if (!m_refPresent || r.textLike || !text::parseNumber(r.value))
            return std::nullopt;
        return recomputedFlag(r.value, bounds(r));
    }

    eval::ReferenceBounds bounds(const Result& r) const {
        auto [lower, upper] = m_p.selectBounds(r.range);
        return {std::move(lower), std::move(upper)};
    }

    // Field 30 decides: when it is empty, nothing is written even if fields 31 or 32 hold text.
    // Fields 30, 31 and 32 holding "a" and "b" and "c" give "(Kommentar: a; b; c)".
    std::string oComment(const std::string& line) const {
        std::string c = rec::field(line, 30);
        if (c.empty())
            return {};
        std::string out = "(Kommentar: " + c;
        for (std::size_t f : {31u, 32u})
            if (std::string more = rec::field(line, f); !more.empty())
                out += "; " + more;
        return out + ")";
    }

    static std::string sampleText(const std::string& line) {
        return rec::field(line, 4) + " - " + rec::field(line, 16);
    }

    void qcHintAndPreText() {
        if (m_qcHint)
            item("Dies ist ein Quali-Report und sollte beim Patienten: \"Quali-Level-" + m_p.model.qc.level +
                 "\" stehen");
        item(m_p.preText);
    }

    // Only R records whose ident is "Z" plus three characters are written, and only they are
    // counted. Ident "Z012" with value "x_y" gives "012     x y" with BDTmitZ on and "  x y" with
    // it off.
    int textLinesLayout() {
        qcHintAndPreText();
        int count = 0;
        for (const auto& line : m_p.results) {
            if (rec::recordType(line) != 'R')
                continue;
            std::string ident = rec::field(line, 3);
            if (ident.size() != 4 || ident[0] != 'Z')
                continue;
            ++count;
            std::string value = text::replaceAll(rec::field(line, 4), "_", " ");
            std::string_view number = std::string_view(ident).substr(1);
            item(m_o.bdtMitZ ? std::string(number) + "     " + value : "  " + value);
        }
        item(m_p.postText);
        return count;
    }

    int formattedLayout() {
        qcHintAndPreText();
        const auto a1 = static_cast<std::size_t>(m_o.abstand1);
        const auto a2 = static_cast<std::size_t>(m_o.abstand2);
        int count = 0;
        for (const auto& line : m_p.results) {
            char type = rec::recordType(line);
            if (type == 'O') {
                if (m_o.cnr)
                    item(sampleText(line));
                if (m_o.kom13)
                    item(oComment(line));
                continue;
            }
            if (type != 'R')
                continue;
            Result r = readResult(line);
            if (r.dropped)
                continue;
            // Unlike unformattedLayout, the recomputed flag is cleared here too when it is not
            // "abnormal" and Treshold is off, because the clearing comes after recompute.
            std::string flag = flagText(r.flag, true);
            if (auto f = recompute(r))
                flag = *f;
            if (flag != "abnormal" && !m_o.treshold)
                flag.clear();
            std::string name = text::padRight(r.ident, a1) + m_separator;
            std::string value = text::padLeft(r.textLike ? text::trim(r.value) : r.value, a2);
            std::string unit = text::padRight(m_o.mikroBeiGdt ? microUnit(r.unit) : r.unit, a2);
            std::string flagCol = flag.empty() ? std::string() : text::padRight(flag, a2);
            std::string status = m_o.status8480 ? text::padRight(r.status, a2) : std::string();
            // The name is padded to Abstand1 and the other columns to Abstand2. Trimming removes
            // the padding after the last column and the spaces of empty columns at either end.
            std::string out = text::trim(name + value + " " + unit + " " + flagCol + " " + status);
            if (m_o.status8480) {
                for (const auto& c : r.comments)
                    if (!c.empty())
                        out = text::trim(out + " " + text::padRight(c, a2));
                if (!r.parameter.empty())
                    out = text::trim(out + " Parameter: " + r.parameter);
            }
            item(out);
            ++count;
        }
        item(m_p.postText);
        return count;
    }

    std::string resultComment(const Result& r) const {
        if (!m_o.status8480)
            return {};
        std::string comments;
        for (const auto& c : r.comments)
            if (!c.empty())
                comments += (comments.empty() ? "" : "; ") + c;
        if (!comments.empty())
            return (r.parameter.empty() ? "(Kommentar: " : "(Kommentar zu " + r.parameter + ": ") + comments + ")";
        if (!r.parameter.empty())
            return "(Parameter: " + r.parameter + ")";
        return {};
    }

    // Each replacement is repeated until nothing changes. "12:000" goes to "12:00" and then to
    // "12:0", and any run of spaces becomes one space.
    static std::string collapse(std::string t) {
        for (std::string next; (next = text::replaceAll(t, ":00", ":0")) != t;)
            t = next;
        for (std::string next; (next = text::replaceAll(t, "  ", " ")) != t;)
            t = next;
        return t;
    }

    int unformattedLayout() {
        // Everything goes into one text t. The pre-text starts it, O records add sample and
        // comment prefixes, each counted result is appended, and the post-text follows. wrap then
        // cuts t into lines.
        const std::string start = m_p.preText.empty() ? std::string() : m_p.preText + " ";
        const std::string separator = m_separator.empty() ? " " : m_separator;
        std::string t = start;
        int count = 0;
        for (const auto& line : m_p.results) {
            char type = rec::recordType(line);
            if (type == 'O') {
                std::string sample = m_o.cnr ? sampleText(line) : std::string();
                std::string comment = oComment(line);
                if (!comment.empty() && m_o.kom13)
                    t += sample + " " + comment + ": ";
                else if (m_o.cnr)
                    t += sample + ": ";
                continue;
            }
            if (type != 'R')
                continue;
            Result r = readResult(line);
            if (r.dropped)
                continue;
            std::string flag = flagText(r.flag, false);
            if (flag != "abnormal" && !m_o.treshold)
                flag.clear();
            // Clearing happens before recompute here, so a recomputed flag is kept even when
            // Treshold is off.
            if (auto f = recompute(r))
                flag = *f;
            std::string status = m_o.status8480 ? r.status : std::string();
            // A ";" goes before every result except the first one. The first is the one added
            // while t is still empty or only the pre-text.
            if (!t.empty() && t != start)
                t = text::trim(t) + ";";
            t = text::trim(t + " " + r.ident + separator + r.value + " " + r.unit + " " + flag + " " + status + " " +
                           resultComment(r));
            // The trailing spaces of empty unit, flag or status columns are collapsed to single
            // spaces after each result, not only at the end.
            t = collapse(t);
            ++count;
        }
        if (!m_p.postText.empty())
            t += "; " + m_p.postText;
        wrap(t);
        return count;
    }

    // Cuts the text at the last ";" within the line length; a text without one there stays one long line.
    void wrap(std::string t) {
        const auto width = static_cast<std::size_t>(m_o.zeilenlaenge);
        while (t.size() > width) {
            std::size_t cut = t.rfind(';', width - 1);
            if (cut == std::string::npos)
                break;
            item(text::trim(t.substr(0, cut)));
            t.erase(0, cut + 1);
        }
        item(text::trim(t));
    }

    // Adds GDT laboratory fields for each result record, skipping dropped results and "Z" text
    // lines. The identifier goes into both 8410 and 8411.
    void gdtLaboratoryFields() {
        const eval::PacketModel& m = m_p.model;
        for (const auto& line : m_p.results) {
            if (rec::recordType(line) != 'R')
                continue;
            Result r = readResult(line);
            if (r.dropped || r.textLine)
                continue;
            add("8410", r.ident);
            add("8411", r.ident);
            add("8420", r.value);
            add("8421", microUnit(r.unit));
            add("8432", m.resultDate);
            add("8439", m.resultTimeHhnn);
            if (m_o.norm1 && !r.range.empty()) {
                eval::ReferenceBounds b = bounds(r);
                // Bounds given as "ab 5" or "bis 5" fill 8460 with the lower-cased word and the
                // number. Only 8461 ("ab") or only 8462 ("bis") gets the number. Other bounds give
                // "lower-upper" in 8460.
                bool ab = text::iequals(b.lower, "ab");
                if (ab || text::iequals(b.lower, "bis")) {
                    add("8460", text::lower(b.lower) + " " + b.upper);
                    add(ab ? "8461" : "8462", b.upper);
                } else {
                    if (!b.lower.empty() || !b.upper.empty())
                        add("8460", b.lower + "-" + b.upper);
                    add("8461", b.lower);
                    add("8462", b.upper);
                }
            }
            std::string flag = flagText(r.flag, true);
            if (auto f = recompute(r))
                flag = *f;
            // The flag field 8422 is written only with Treshold on, whatever the flag says.
            if (m_o.treshold)
                add("8422", flag);
            add("8418", r.status);
            if (m_o.status8480) {
                if (!r.parameter.empty())
                    add("8480", "Parameter: " + r.parameter);
                for (const auto& c : r.comments)
                    add("8480", c);
            }
        }
    }

    std::vector<std::string>& m_list;
    const BdtPacket& m_p;
    const BdtOptions& m_o;
    bool m_refPresent;
    bool m_qcHint = false;
    std::string m_itemFk;
    std::string m_separator;
};

} // namespace

BdtOutcome writeBdt(std::vector<std::string>& list, const BdtPacket& packet, const BdtOptions& options) {
    return Writer(list, packet, options).run();
}

// Only lines from appendFrom onward are converted to CP437. The returned bytes always include the
// whole list.
FinishedRecord finishRecord(std::vector<std::string>& list, std::size_t appendFrom) {
    FinishedRecord out;
    out.appended = list.size() > appendFrom;
    for (std::size_t i = appendFrom; i < list.size(); ++i)
        list[i] = xdt::umlautsToCp437(list[i]);
    // Walks back from the end to the last line starting with "@" and sums the bytes of the lines
    // after it. When no such line exists, every line is summed and nothing is replaced.
    std::size_t i = list.size();
    while (i > 0 && list[i - 1].rfind('@', 0) != 0) {
        --i;
        // The bytes the line takes in the file, CR LF included; equal to its length field for every well-formed
        // line, and the truth for a practice line whose length field is wrong.
        out.sum += static_cast<long long>(list[i].size()) + 2;
    }
    // The count is the sum plus 27, padded to five digits: a sum of 100 is written as "00127".
    if (i > 0)
        list[i - 1] = xdt::line("8100", text::padZero(std::to_string(out.sum + 27), 5));
    out.bytes = text::joinLines(list);
    return out;
}

// Returns field 4 of the first P record, or an empty string when the results hold none.
std::string packetPatientId(const std::vector<std::string>& results) {
    for (const auto& line : results)
        if (rec::recordType(line) == 'P')
            return rec::field(line, 4);
    return {};
}

// Only a name ending in ".*" is numbered. "X.*" tries "X.001" up to "X.999" and returns the first
// one that does not exist. When all 999 exist, "X.999" is returned with true so that the caller
// can warn before overwriting it. Other names come back unchanged with false.
NumberedName numberFreeName(const std::string& name) {
    if (name.size() < 2 || name.compare(name.size() - 2, 2, ".*") != 0)
        return {std::filesystem::path(name), false};
    std::string stem = name.substr(0, name.size() - 1);
    for (int n = 1; n <= 999; ++n) {
        std::string candidate = stem + text::padZero(std::to_string(n), 3);
        if (!platform::exists(candidate))
            return {std::filesystem::path(candidate), false};
    }
    return {std::filesystem::path(stem + "999"), true};
}

// The text for the case where numberFreeName ran out of numbers. It names the file that will be
// overwritten.
std::string allNumbersTakenMessage(const std::string& fileName) {
    return "Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer Praxissoftware!\r\n"_cp + fileName +
           "\r\n" + "wird überschrieben !"_cp;
}

} // namespace ql::bdt
