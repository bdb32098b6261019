#include "export/value_tidy.h"

#include "base/codepage.h"
#include "base/text.h"

namespace ql::writer {

using namespace ql::literals;

bool isTextLike(std::string_view value, bool withMinus) {
    if (value.find("..") != std::string_view::npos)
        return true;
    for (char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
        if (c == '+' || c == '<' || c == '>' || c == '?' || (withMinus && c == '-'))
            return true;
    }
    return false;
}

std::string numericPrefix(std::string_view value) {
    const std::string_view v = text::trimView(value);
    std::size_t n = 0;
    while (n < v.size()) {
        char c = v[n];
        bool ok =
            (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == '<' || c == '>' || c == '?';
        if (!ok)
            break;
        ++n;
    }
    return std::string(v.substr(0, n));
}

namespace {

bool isDecimalMark(char c) {
    return c == '.' || c == ',';
}

} // namespace

std::string stripLeadingZero(std::string value) {
    if (value.size() > 2) {
        if (value[0] == '0' && !isDecimalMark(value[1]))
            value.erase(0, 1);
        if (value.size() > 2 && (value[0] == '-' || value[0] == '+') && value[1] == '0' && !isDecimalMark(value[2]))
            value.erase(1, 1);
    }
    return value;
}

std::string tidyValue(std::string value, std::string_view valueText, bool emptyZero) {
    value = stripLeadingZero(std::move(value));
    if (value == "-0.0" && (text::istartsWith(valueText, "POS") || text::istartsWith(valueText, "SPUR")))
        value = "+0.0";
    if (emptyZero && (value == "-0.0" || value == "+0.0"))
        value.clear();
    return value;
}

std::string statusText(std::string_view code, model::StatusCodes codes) {
    if (codes == model::StatusCodes::MicrosEmi) {
        static const std::pair<std::string_view, std::string_view> kEmi[] = {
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
        };
        for (const auto& [c, t] : kEmi)
            if (code == c)
                return codepage::utf8ToCp1252(t);
        return std::string(code);
    }
    std::string up = text::upper(code);
    static const std::pair<std::string_view, std::string_view> kStatus[] = {
        {"X", "Wert nicht gesendet"}, {"R", "Z\xC3\xA4hlfehler"}, {"S", "unsicherer Wert"},
        {"*", "unsicherer Wert"},     {"G", "grenzwertig"},       {"C", "Korrekturwert"},
        {"A", "Wert abnormal"},       {"!", "Farbe abnormal"},    {"F", ""},
    };
    for (const auto& [c, t] : kStatus)
        if (up == c)
            return codepage::utf8ToCp1252(t);
    return up;
}

std::string mapFlag(std::string_view flag, model::FlagCodes codes) {
    std::string f = text::upper(flag);
    if (codes != model::FlagCodes::Standard) {
        if (f == "L")
            return "-";
        if (f == "LL")
            return "--";
        if (f == "H")
            return "+";
        if (f == "HH")
            return "++";
        if (codes == model::FlagCodes::UrineDetail) {
            if (f == "W")
                return "abnormal (W) - Low reliability";
            if (f == ">")
                return "abnormal (>) - Retest judgment";
            if (f == "A")
                return "abnormal (A) - Analysis error";
        }
        return f;
    }
    if (f == "L")
        return "-";
    if (f == "LL" || f == "<")
        return "--";
    if (f == "H")
        return "+";
    if (f == "HH" || f == ">")
        return "++";
    if (f == "O" || f == "A" || f == "W")
        return "abnormal (" + f + ")";
    return f;
}

std::string ldtUnit(std::string_view unit) {
    std::string u = text::replaceAll(unit, "uL", "\xE6L");
    return text::replaceAll(u, "\xB5L", "\xE6L");
}

std::string cleanBound(std::string_view bound) {
    std::string b = text::replaceAll(bound, ",", ".");
    if (!b.empty() && b.back() == '.')
        b.pop_back();
    return b;
}

std::vector<std::pair<std::string, std::string>> referenceLines(const std::string& lowerRaw,
                                                                const std::string& upperRaw) {
    std::string lower = cleanBound(lowerRaw);
    std::string upper = cleanBound(upperRaw);
    std::vector<std::pair<std::string, std::string>> out;
    if (lower.empty() && upper.empty())
        return out;
    out.reserve(3);
    if (text::iequals(lower, "ab")) {
        out.emplace_back("8460", "ab " + upper);
        out.emplace_back("8461", upper);
    } else if (text::iequals(lower, "bis")) {
        out.emplace_back("8460", "bis " + upper);
        out.emplace_back("8462", upper);
    } else {
        out.emplace_back("8460", lower + "-" + upper);
        if (!lower.empty())
            out.emplace_back("8461", lower);
        if (!upper.empty())
            out.emplace_back("8462", upper);
    }
    return out;
}

std::optional<std::string> compareWithBounds(std::string_view value, const std::string& lower,
                                             const std::string& upper) {
    auto v = text::parseNumber(text::trimView(value));
    auto hi = text::parseNumber(cleanBound(text::trimView(upper)));
    if (!v || !hi)
        return std::nullopt;
    if (text::iequals(text::trimView(lower), "ab"))
        return *v >= *hi ? std::string() : std::string("-");
    if (text::iequals(text::trimView(lower), "bis"))
        return *v > *hi ? std::string("+") : std::string();
    auto lo = text::parseNumber(cleanBound(text::trimView(lower)));
    if (!lo)
        return std::nullopt;
    std::string flag = *v < *lo ? "-" : "";
    if (*v > *hi)
        flag = "+";
    return flag;
}

bool hasUncertainMarker(std::string_view value) {
    for (std::string_view m : {"--", "++", "..", "*", "?"})
        if (value.find(m) != std::string_view::npos)
            return true;
    return false;
}

} // namespace ql::writer
