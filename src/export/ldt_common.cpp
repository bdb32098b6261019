/*
 * Shared steps of both LDT writers: the request ident, patient names and dates, and the evaluation
 * of each R record of the result list into a TestEntry. evaluateTests walks the results in order
 * and builds each entry in place inside its output vector, removing it again when skipped. A
 * referencesActive flag runs through all records, so one uncertain value turns off the reference
 * comparison for every later test. recordNotes makes a separate pass over the same list for O
 * records and text-like R values. The date helpers all go through measurementYmdhms, so the date
 * order is settled in one place.
 */
#include "export/ldt_common.h"

#include "base/record.h"
#include "base/text.h"
#include "export/value_tidy.h"

#include <tuple>

namespace ql::writer {

// The order of steps decides the result. The patient id comes first, a QC packet replaces it with
// the generated ident, P4gleichO4 then overrides both with the sample id, and autonr fills only a
// still empty ident. A QC packet with P4gleichO4 therefore reports wasGenerated although its ident
// is the sample id.
RequestIdent requestIdent(const eval::PacketModel& model, const LdtOptions& o, const PacketContext& ctx) {
    RequestIdent r;
    auto generate = [&] {
        r.generated = model.requestIdent.empty() ? generatedIdent(ctx.now) : model.requestIdent;
        r.wasGenerated = true;
        return r.generated;
    };
    r.ident = text::trim(model.patientId);
    if (model.qc.isQc)
        r.ident = generate();
    if (o.p4gleichO4)
        r.ident = text::trim(model.sampleId);
    if (r.ident.empty() && o.autonr) {
        r.ident = generate();
        r.byAutonr = true;
    }
    return r;
}

namespace {

bool isNameLetter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    // Ä Ö Ü ä ö ü ß in Windows-1252
    return c == 0xC4 || c == 0xD6 || c == 0xDC || c == 0xE4 || c == 0xF6 || c == 0xFC || c == 0xDF;
}

} // namespace

// The prefix comes before the cut, so " 1abc" gives "X1abc", and a 32-character name starting with
// a digit loses its last character.
std::string ldtName(std::string_view name, std::string_view fallback) {
    std::string n = text::trim(name);
    if (n.empty())
        return std::string(fallback);
    if (!isNameLetter(static_cast<unsigned char>(n[0])))
        n = "X" + n;
    return n.substr(0, 32);
}

std::string withoutDots(std::string_view date) {
    return text::replaceAll(date, ".", "");
}

// Dots are removed after trimming, and the rest must be exactly eight digits, so "1.2.90" gives
// nullopt. The digits are reordered from ddmmyyyy to yyyymmdd.
std::optional<std::string> birthDateYmd(std::string_view birthDate) {
    std::string d = withoutDots(text::trim(birthDate));
    if (d.size() != 8 || !text::isDigits(d))
        return std::nullopt;
    return d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2);
}

// Device 1 always leads, even when empty. Devices 2 and 3 are added only when not blank, but
// untrimmed.
std::string deviceLine(const eval::PacketModel& m) {
    std::string s = m.device1;
    for (const std::string* d : {&m.device2, &m.device3})
        if (!text::trim(*d).empty())
            s += " " + *d;
    return s;
}

// A result time of eight or more characters is returned as is, whatever ldtAd says. Only a shorter
// one falls back to the reordered message date.
std::string measurementYmdhms(const eval::PacketModel& m, bool ldtAd) {
    if (m.resultTime.size() >= 8)
        return m.resultTime;
    // No result time: the message date (yyyymmdd, or ddmmyyyy with LDT_aD) and time stand in.
    std::string date = m.messageDate;
    if (ldtAd && date.size() == 8)
        date = date.substr(4, 4) + date.substr(2, 2) + date.substr(0, 2);
    return date + m.messageTimeHhnnss;
}

std::string reportDateDdmmyyyy(const eval::PacketModel& m, bool ldtAd) {
    // The interpretation leaves the message date (in its LDT_aD order) as result date when no result time came, so
    // the date is taken from the measurement date-time, which has one order.
    std::string ymd = text::mid(measurementYmdhms(m, ldtAd), 1, 8);
    if (ymd.size() != 8 || !text::isDigits(ymd))
        return {};
    // Reorders yyyymmdd to ddmmyyyy: characters 7 to 8, then 5 to 6, then 1 to 4.
    return ymd.substr(6, 2) + ymd.substr(4, 2) + ymd.substr(0, 4);
}

std::string dateLine(const eval::PacketModel& m, bool ldtAd) {
    std::string d = reportDateDdmmyyyy(m, ldtAd);
    if (d.empty())
        return {};
    // E.g. d "01020304" and result time "0930" give "am 01.02.0304 um 09:30 Uhr".
    std::string s = "am " + d.substr(0, 2) + "." + d.substr(2, 2) + "." + d.substr(4, 4);
    std::string t = text::trim(m.resultTimeHhnn);
    if (!t.empty())
        s += " um " + text::mid(t, 1, 2) + ":" + text::mid(t, 3, 2) + " Uhr";
    return s;
}

bool isTextLine(const eval::PacketModel& model, std::string_view ident) {
    return model.textLines && ident.size() == 4 && ident[0] == 'Z';
}

// Clearing instead of assigning a new entry keeps the capacity of every string, so reusing one
// entry across a packet avoids new allocations.
void clearTestEntry(TestEntry& t) {
    t.skipped = false;
    t.textLike = false;
    for (std::string* s : {&t.ident, &t.value, &t.valueText, &t.unit, &t.status, &t.mappedFlag, &t.flag, &t.feeCode,
                           &t.parameterText, &t.comment1, &t.comment2, &t.comment3, &t.section})
        s->clear();
    t.referenceLines.clear();
}

// Made in place: an entry holds many strings, moving them costs a copy each.
void evaluateTestInto(TestEntry& t, std::string_view line, const eval::PacketModel& model, const LdtOptions& o,
                      const PacketContext& ctx, bool& referencesActive, bool ldt3) {
    // Field 27 (the fee code) is the last one read: the rest of the line is not split.
    const rec::Fields fields(line, 27);
    // A text line returns before any other field is read, so a skipped entry holds only its ident.
    t.ident = fields.view(3);
    if (isTextLine(model, t.ident)) {
        t.skipped = true;
        return;
    }
    const std::string_view raw = fields.view(4);
    const std::string_view unit = fields.view(5);
    const std::string_view spec = fields.view(6);
    t.section = fields.view(18);
    t.textLike = isTextLike(raw);
    // The value as written, made in the entry's own string.
    std::string& value = t.value;
    // For a text-like value, valueText gets the raw value plus its unit. FK 8420 keeps the raw
    // value too, except in LDT 2 with r8420a8480, where the value stays empty. A numeric value is
    // cut to its numeric prefix unless both o.kestrel and the facts flag are set.
    if (t.textLike) {
        t.valueText = raw;
        if (!unit.empty())
            t.valueText.append(" ").append(unit);
        if (!(o.r8420a8480 && !ldt3))
            value = raw;
    } else if (!(o.kestrel && ctx.facts.valueAsSentWithKestrel)) {
        value.assign(numericPrefixView(raw));
    } else {
        value = raw;
    }
    statusTextInto(t.status, fields.view(9), ctx.facts.statusCodes);
    // LeereSaetzeLoeschen drops tests with these two statuses before fee code, unit, flags and
    // references are filled.
    if (o.leereSaetzeLoeschen && (t.status == "Wert nicht gesendet" || t.status == "Wert nicht ermittelt")) {
        t.skipped = true;
        t.value.clear(); // a dropped test has no value
        return;
    }
    t.feeCode = fields.view(27);
    // A non-text value that does not parse as a number becomes "-0.0" in LDT 3.0 before tidying.
    if (ldt3 && !t.textLike && !value.empty() && !text::parseNumber(value))
        value = "-0.0";
    tidyValueIn(value, t.valueText.empty() ? raw : std::string_view(t.valueText), o.leer8420);
    ldtUnitInto(t.unit, unit);
    mapFlagInto(t.mappedFlag, fields.view(7), ctx.facts.flagCodes);
    // The flag starts as the mapped flag and is replaced only when the bound comparison returns
    // one.
    t.flag = t.mappedFlag;
    t.parameterText = fields.view(19);
    t.comment1 = fields.view(20);
    t.comment2 = fields.view(21);
    t.comment3 = fields.view(22);
    // Reference lines are written whenever norm1 and a spec are present. An uncertainty marker
    // clears referencesActive, which the caller shares, so the comparison stops for this and every
    // later test of the packet.
    if (o.norm1 && !spec.empty()) {
        auto [lower, upper] = ctx.selectBounds(std::string(spec));
        if (hasUncertainMarker(raw))
            referencesActive = false;
        if (referencesActive && !t.value.empty() && !t.textLike) {
            if (auto f = compareWithBounds(t.value, lower, upper))
                t.flag = std::move(*f);
        }
        referenceLinesInto(t.referenceLines, lower, upper);
    }
}

TestEntry evaluateTest(std::string_view line, const eval::PacketModel& model, const LdtOptions& o,
                       const PacketContext& ctx, bool& referencesActive, bool ldt3) {
    TestEntry t;
    evaluateTestInto(t, line, model, o, ctx, referencesActive, ldt3);
    return t;
}

EvaluatedTests evaluateTests(const std::vector<std::string>& results, const eval::PacketModel& model,
                             const LdtOptions& o, const PacketContext& ctx, bool ldt3) {
    EvaluatedTests out;
    out.referencesActive = model.referenceValuesPresent;
    out.tests.reserve(results.size());
    for (const auto& line : results) {
        // Empty lines and records other than R are ignored and not counted as skipped.
        if (line.empty() || line[0] != 'R')
            continue;
        // The pair holds a view into the caller's line and a default entry that is filled in
        // place; a skipped entry is popped right away.
        auto& entry =
            out.tests.emplace_back(std::piecewise_construct, std::forward_as_tuple(line), std::forward_as_tuple());
        evaluateTestInto(entry.second, line, model, o, ctx, out.referencesActive, ldt3);
        if (entry.second.skipped) {
            out.tests.pop_back();
            ++out.skipped;
        }
    }
    return out;
}

std::vector<std::string> recordNotes(const std::vector<std::string>& results, const eval::PacketModel& model,
                                     const LdtOptions& o) {
    std::vector<std::string> out;
    // The flag is reset at each O record, so the "weitere gesendete Werte:" header appears once
    // per run of text-like R values after an O.
    bool groupHeaderWritten = false;
    for (const auto& line : results) {
        char type = line.empty() ? '\0' : line[0];
        if (type == 'O') {
            groupHeaderWritten = false;
            // An O record gives "Messung " plus field 4 (and " - " plus field 16 when set). Field
            // 30 follows after its own header line, then fields 31 and 32 when not empty.
            std::string s = "Messung " + rec::field(line, 4);
            std::string addition = rec::field(line, 16);
            if (!addition.empty())
                s += " - " + addition;
            out.push_back(s);
            std::string c30 = rec::field(line, 30);
            if (!c30.empty()) {
                out.push_back("Kommentar zur Sequenznummer " + c30 + ":");
                out.push_back(c30);
            }
            for (std::size_t f : {31u, 32u}) {
                std::string c = rec::field(line, f);
                if (!c.empty())
                    out.push_back(c);
            }
        } else if (type == 'R' && o.r8490a) {
            const rec::Fields fields(line, 5);
            const std::string_view ident = fields.view(3);
            if (isTextLine(model, ident))
                continue;
            const std::string_view value = fields.view(4);
            if (!isTextLike(value, false))
                continue;
            if (!groupHeaderWritten) {
                out.push_back("weitere gesendete Werte:");
                groupHeaderWritten = true;
            }
            // The ident is padded to 16 and the value to 10 characters, then field 5 follows
            // unpadded.
            out.push_back(text::padRight(ident, 16) + ": " + text::padRight(value, 10) + fields.field(5));
            // Any digit in the value adds the hint line after it.
            bool hasDigit = false;
            for (char c : value)
                hasDigit = hasDigit || (c >= '0' && c <= '9');
            if (hasDigit)
                out.push_back("(Anmerkungen zu diesem Messwert siehe ggf. dort.)");
        }
    }
    return out;
}

} // namespace ql::writer
