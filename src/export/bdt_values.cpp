/*
 * Turns single result fields into the text the BDT/GDT layouts print: whether a value reads as
 * text, the status and flag words, a flag worked out again from reference bounds, and the micro
 * sign in units. The functions share no state and each one handles a single field.
 */
#include "export/bdt_values.h"

#include "base/codepage.h"
#include "base/text.h"

namespace ql::bdt::detail {

using namespace ql::literals;

// Letters and the signs make a value text, so "<5" and "-3" count as text while "12.5" does not; a
// value with none of them is text only when it holds "..", e.g. "1..5".
bool isTextLike(std::string_view value) {
    for (char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
        if (c == '*' || c == '+' || c == '-' || c == '<' || c == '>' || c == '?')
            return true;
    }
    return value.find("..") != std::string_view::npos;
}

// The code is compared upper-cased. "F" gives empty, and any unknown code comes back upper-cased,
// e.g. "q" gives "Q".
std::string statusText(std::string_view field9) {
    std::string s = text::upper(field9);
    if (s == "X")
        return "Test nicht gesendet";
    if (s == "S")
        return "unsicherer Wert";
    if (s == "R")
        return "Zählfehler"_cp;
    if (s == "G")
        return "grenzwertig";
    if (s == "C")
        return "Korrekturwert";
    if (s == "A")
        return "Wert abnormal";
    if (s == "!")
        return "Farbe abnormal";
    if (s == "F")
        return {};
    return s;
}

// Only with `upperFirst` is "h" read as "H" and mapped to "+". An unknown flag comes back as it
// was given (upper-cased when `upperFirst`).
std::string flagText(std::string_view field7, bool upperFirst) {
    std::string f = upperFirst ? text::upper(field7) : std::string(field7);
    if (f == "L")
        return "-";
    if (f == "LL")
        return "--";
    if (f == "H")
        return "+";
    if (f == "HH")
        return "++";
    if (f == "O" || f == "A")
        return "abnormal";
    return f;
}

// A numeric lower bound is checked first: with bounds "3.5"/"5.0", "2" gives "-", "6" gives "+"
// and "4" gives empty. A lower word "ab" or "bis" names the kind of limit that the upper bound
// holds. A lower bound that is not a number, "ab", "bis" or empty gives empty.
std::string recomputedFlag(std::string_view value, const eval::ReferenceBounds& bounds) {
    auto v = text::parseNumber(value);
    if (!v)
        return {};
    auto upper = text::parseNumber(bounds.upper);
    if (auto lower = text::parseNumber(bounds.lower)) {
        if (*v < *lower)
            return "-";
        if (upper && *v > *upper)
            return "+";
        return {};
    }
    if (text::iequals(bounds.lower, "ab"))
        return upper && *v < *upper ? "-" : "";
    if (text::iequals(bounds.lower, "bis"))
        return upper && *v > *upper ? "+" : "";
    if (bounds.lower.empty() && upper && *v > *upper)
        return "+";
    return {};
}

std::string microUnit(std::string_view unit) {
    // "uL" is replaced first, then the single-byte µ, so both spellings end up as the same bytes.
    std::string u = text::replaceAll(unit, "uL", "\xE6L");
    return text::replaceAll(u, "\xB5L", "\xE6L");
}

} // namespace ql::bdt::detail
