/*
 * Normalises single test values for the LDT and XML writers: text-like checks, the numeric prefix,
 * leading-zero stripping, status and flag texts, "uL" units, reference value lines and the flag
 * from comparing with bounds. Most functions come in pairs: an In/Into form writes into a caller's
 * string so its capacity is reused, and a returning form wraps it. The status tables are built
 * once on first use.
 */
#include "export/value_tidy.h"

#include "base/codepage.h"
#include "base/text.h"

#include <algorithm>

namespace ql::writer {

using namespace ql::literals;

bool isTextLike(std::string_view value, bool withMinus) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
        if (c == '+' || c == '<' || c == '>' || c == '?' || (withMinus && c == '-'))
            return true;
        // A single "." is allowed, so "1.5" is not text-like while "1..5" is.
        if (c == '.' && i + 1 < value.size() && value[i + 1] == '.')
            return true;
    }
    return false;
}

std::string_view numericPrefixView(std::string_view value) {
    const std::string_view v = text::trimView(value);
    std::size_t n = 0;
    while (n < v.size()) {
        char c = v[n];
        // Signs, both decimal marks, "<", ">" and "?" count as numeric, so " <5,0 mg/l" gives
        // "<5,0"; a trimmed value starting with anything else gives an empty result.
        bool ok =
            (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == '<' || c == '>' || c == '?';
        if (!ok)
            break;
        ++n;
    }
    return v.substr(0, n);
}

std::string numericPrefix(std::string_view value) {
    return std::string(numericPrefixView(value));
}

namespace {

bool isDecimalMark(char c) {
    return c == '.' || c == ',';
}

} // namespace

void stripLeadingZeroIn(std::string& value) {
    if (value.size() > 2) {
        // Only one zero goes: "012" becomes "12" and "0012" becomes "012", while "0.5" and the
        // two-character "05" stay.
        if (value[0] == '0' && !isDecimalMark(value[1]))
            value.erase(0, 1);
        // Checked again on the possibly shortened value: "-05" becomes "-5", "+0.5" stays.
        if (value.size() > 2 && (value[0] == '-' || value[0] == '+') && value[1] == '0' && !isDecimalMark(value[2]))
            value.erase(1, 1);
    }
}

std::string stripLeadingZero(std::string value) {
    stripLeadingZeroIn(value);
    return value;
}

void tidyValueIn(std::string& value, std::string_view valueText, bool emptyZero) {
    stripLeadingZeroIn(value);
    const std::string_view v = value;
    // Traced: "-00.0" first loses a zero to become "-0.0", then with a value text starting "POS"
    // in any case it becomes "+0.0"; the view is read before `value` is reassigned.
    if (v == "-0.0" && (text::istartsWith(valueText, "POS") || text::istartsWith(valueText, "SPUR")))
        value = "+0.0";
    if (emptyZero && (value == std::string_view("-0.0") || value == std::string_view("+0.0")))
        value.clear();
}

std::string tidyValue(std::string value, std::string_view valueText, bool emptyZero) {
    tidyValueIn(value, valueText, emptyZero);
    return value;
}

namespace {

struct StatusEntry {
    std::string_view code;
    std::string text; // Windows-1252
};

// The status texts of a table converted once: every test asks for one.
std::vector<StatusEntry> statusTable(std::initializer_list<std::pair<std::string_view, std::string_view>> utf8) {
    // The texts are written in UTF-8 here and converted to Windows-1252, once per table because
    // each table is a function-local static.
    std::vector<StatusEntry> out;
    for (const auto& [code, text] : utf8)
        out.push_back({code, codepage::utf8ToCp1252(text)});
    return out;
}

} // namespace

void statusTextInto(std::string& out, std::string_view code, model::StatusCodes codes) {
    if (codes == model::StatusCodes::MicrosEmi) {
        static const std::vector<StatusEntry> kEmi = statusTable({
            {"W", "keine Wiederholbarkeit ($)"},
            {"N", "Ergebnis abgelehnt (*)"},
            {"F", ""},
            {"X", "Ergebnis ungueltig!"},
            {"C", "nicht erneueretReagenz (C)"},
            {"O", "Messbereich \xC3\xBC"
                  "berschritten (D)"},
            {"U", "Ergebnis ungueltig (U)"},
            {"D", "Ergebnis ungueltig (D)"},
            {"T", "Temperaturfehler"},
            {"B", "Wert nicht ermittelt"},
            {"e", "CRP - Reagenz leer (E) oder Sensorfehler"},
            {"f", "CRP - Zaehlfehler usw. (F)"},
            {"x", "CRP - Reagenz abgelaufen (X)"},
            {"c", "CRP - Reagenz falsch (C)"},
            {"*", "unsicherer Wert"},
            {"z", "Leerwertwarnung (Z/B)"},
        });
        // This table is matched case-sensitively, so "x" and "c" are codes distinct from "X" and
        // "C"; "F" yields an empty text and an unknown code is returned unchanged.
        for (const auto& e : kEmi) {
            if (code == e.code) {
                out.assign(e.text);
                return;
            }
        }
        out.assign(code);
        return;
    }
    static const std::vector<StatusEntry> kStatus = statusTable({
        {"X", "Wert nicht gesendet"},
        {"R", "Z\xC3\xA4hlfehler"},
        {"S", "unsicherer Wert"},
        {"*", "unsicherer Wert"},
        {"G", "grenzwertig"},
        {"C", "Korrekturwert"},
        {"A", "Wert abnormal"},
        {"!", "Farbe abnormal"},
        {"F", ""},
    });
    // Every code of the table is one character.
    if (code.size() == 1) {
        // Matching ignores case, so "s" finds "unsicherer Wert"; comparing the first character of
        // each entry compares its whole code.
        const char up = text::toUpper(code[0]);
        for (const auto& e : kStatus) {
            if (e.code[0] == up) {
                out.assign(e.text);
                return;
            }
        }
    }
    // Codes not in the table, or longer than one character, come back upper-cased: "ab" gives
    // "AB".
    out.assign(code);
    for (char& c : out)
        c = text::toUpper(c);
}

std::string statusText(std::string_view code, model::StatusCodes codes) {
    std::string out;
    statusTextInto(out, code, codes);
    return out;
}

void mapFlagInto(std::string& out, std::string_view flag, model::FlagCodes codes) {
    out.assign(flag);
    for (char& c : out)
        c = text::toUpper(c);
    // Compared as a view: the literals' lengths are known, so no length is counted per comparison. Every text put in
    // `out` below is a literal, so the view is not read after `out` changes.
    const std::string_view f = out;
    // Other device classes map only L, LL, H and HH, plus three explanatory texts for UrineDetail;
    // every other flag, including "<" and ">" outside UrineDetail, stays upper-cased.
    if (codes != model::FlagCodes::Standard) {
        if (f == "L")
            out.assign("-");
        else if (f == "LL")
            out.assign("--");
        else if (f == "H")
            out.assign("+");
        else if (f == "HH")
            out.assign("++");
        else if (codes == model::FlagCodes::UrineDetail) {
            if (f == "W")
                out.assign("abnormal (W) - Low reliability");
            else if (f == ">")
                out.assign("abnormal (>) - Retest judgment");
            else if (f == "A")
                out.assign("abnormal (A) - Analysis error");
        }
        return;
    }
    // For the standard class "<" and ">" count as "--" and "++", and "o", "a" or "w" become
    // "abnormal (O)" and so on.
    if (f == "L")
        out.assign("-");
    else if (f == "LL" || f == "<")
        out.assign("--");
    else if (f == "H")
        out.assign("+");
    else if (f == "HH" || f == ">")
        out.assign("++");
    else if (f == "O" || f == "A" || f == "W")
        out.insert(0, "abnormal (").append(")");
}

std::string mapFlag(std::string_view flag, model::FlagCodes codes) {
    std::string out;
    mapFlagInto(out, flag, codes);
    return out;
}

void ldtUnitInto(std::string& out, std::string_view unit) {
    // One pass: "uL" and "µL" both end in "L", so the two replacements never overlap or feed each other.
    out.assign(unit);
    // Only a byte followed by an upper-case "L" changes, so "uL" becomes the byte E6 then "L",
    // "ul" stays, and the length never changes.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if ((out[i] == 'u' || out[i] == '\xB5') && out[i + 1] == 'L')
            out[i] = '\xE6';
}

std::string ldtUnit(std::string_view unit) {
    std::string out;
    ldtUnitInto(out, unit);
    return out;
}

std::string cleanBound(std::string_view bound) {
    std::string b(bound);
    // Example: "3,5" gives "3.5" and "10," gives "10"; only one trailing mark goes, so "10.."
    // keeps "10.".
    std::replace(b.begin(), b.end(), ',', '.');
    if (!b.empty() && b.back() == '.')
        b.pop_back();
    return b;
}

namespace {

// The number a bound stands for, as parsing its cleanBound text gives it: parseNumber reads "," as ".", so only a
// trailing decimal mark needs to go.
std::optional<double> boundNumber(std::string_view bound) {
    if (!bound.empty() && (bound.back() == '.' || bound.back() == ','))
        bound.remove_suffix(1);
    return text::parseNumber(bound);
}

} // namespace

namespace {

// cleanBound's text as a view: of the bound itself when it has no ",", else of `storage`.
std::string_view cleanBoundView(std::string_view bound, std::string& storage) {
    // A new string is made only for a bound holding ","; otherwise the result views `bound`
    // itself, and it stays valid only while `bound` and `storage` live.
    if (bound.find(',') != std::string_view::npos) {
        storage = cleanBound(bound);
        return storage;
    }
    if (!bound.empty() && bound.back() == '.')
        bound.remove_suffix(1);
    return bound;
}

} // namespace

void referenceLinesInto(ReferenceLines& out, std::string_view lowerRaw, std::string_view upperRaw) {
    // Only the count is reset; the three strings keep their capacity and add() clears each before
    // use.
    out.clear();
    std::string lowerStorage, upperStorage;
    const std::string_view lower = cleanBoundView(lowerRaw, lowerStorage);
    const std::string_view upper = cleanBoundView(upperRaw, upperStorage);
    if (lower.empty() && upper.empty())
        return;
    // "ab" makes `upper` a minimum: "ab", "5" gives 8460 "ab 5" and 8461 "5"; "bis" likewise gives
    // 8460 "bis 5" and 8462 "5".
    if (text::iequals(lower, "ab")) {
        out.add("8460").append("ab ").append(upper);
        out.add("8461").assign(upper);
    } else if (text::iequals(lower, "bis")) {
        out.add("8460").append("bis ").append(upper);
        out.add("8462").assign(upper);
    } else {
        // Traced: "3,5" and "10." give 8460 "3.5-10", 8461 "3.5" and 8462 "10"; an empty lower
        // bound gives 8460 "-10" and only 8462.
        out.add("8460").append(lower).append(1, '-').append(upper);
        if (!lower.empty())
            out.add("8461").assign(lower);
        if (!upper.empty())
            out.add("8462").assign(upper);
    }
}

ReferenceLines referenceLines(std::string_view lowerRaw, std::string_view upperRaw) {
    ReferenceLines out;
    referenceLinesInto(out, lowerRaw, upperRaw);
    return out;
}

std::optional<std::string> compareWithBounds(std::string_view value, std::string_view lower, std::string_view upper) {
    auto v = text::parseNumber(value);
    // The value and the upper bound must both be numbers for any comparison, even with an ordinary
    // lower bound; a trailing decimal mark on a bound is ignored.
    auto hi = boundNumber(text::trimView(upper));
    if (!v || !hi)
        return std::nullopt;
    lower = text::trimView(lower);
    // With "ab", 4 against 5 gives "-" and 5 or more gives an empty flag; with "bis" only a value
    // above the bound gives "+".
    if (text::iequals(lower, "ab"))
        return *v >= *hi ? std::string() : std::string("-");
    if (text::iequals(lower, "bis"))
        return *v > *hi ? std::string("+") : std::string();
    auto lo = boundNumber(lower);
    if (!lo)
        return std::nullopt;
    // The upper check runs last, so with bounds 3 and 10 a value of 2 gives "-", 3 and 10 give "",
    // and 12 gives "+".
    std::string flag = *v < *lo ? "-" : "";
    if (*v > *hi)
        flag = "+";
    return flag;
}

bool hasUncertainMarker(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '*' || c == '?')
            return true;
        // Only a doubled "-", "+" or "." is a marker, so "-5" and "1.5" pass while "5--" and
        // "1..5" do not.
        if ((c == '-' || c == '+' || c == '.') && i + 1 < value.size() && value[i + 1] == c)
            return true;
    }
    return false;
}

} // namespace ql::writer
