/*
 * Checks the LDT export helpers and the value helpers used before export. Each field line gets a
 * three-digit length that counts the length digits, the field code, the content and the CR LF. The
 * two writers, LdtLines (a list of lines) and LdtText (one byte string), are fed the same calls
 * and must give the same bytes and notes. The value helpers are checked on small tables. The
 * one-pass helpers are also compared with plain reference forms, built from replaceAll and
 * repeated searches, over a shared list of awkward inputs.
 */
#include "base/codepage.h"
#include "base/text.h"
#include "converters/registry.h"
#include "export/ldt_line.h"
#include "export/value_tidy.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

using namespace ql::writer;

// The length is 3 length digits + 4 for the field code + content + 2 for CR LF, yet the returned
// line carries no CR LF. So 3+4+4+2 = 13 gives "013", an empty 8420 gives 3+4+0+2 = 9 ("009"), and
// 990 bytes of content reach the largest length, 999.
TEST(LdtLine, LengthCountsWholeLineWithCrLf) {
    EXPECT_EQ("01380008220", ldtLine("8000", "8220"));
    EXPECT_EQ("0098420", ldtLine("8420", ""));
    EXPECT_EQ("999"
              "8490" +
                  std::string(990, 'x'),
              ldtLine("8490", std::string(990, 'x')));
}

// Each code names a target table. Code 1 maps bytes of the other two tables into german7, 2 into
// cp437 and 3 into iso, position by position within the seven bytes. Codes 0 and 7 leave all three
// tables untouched.
TEST(LdtLine, CharsetTablesByCode) {
    const std::string german7 = "{|}~[\\]";
    const std::string cp437 = "\x84\x94\x81\xE1\x8E\x99\x9A";
    const std::string iso = "\xE4\xF6\xFC\xDF\xC4\xD6\xDC";
    struct Case {
        int code;
        std::string in, out;
    };
    const Case cases[] = {
        {1, cp437 + iso, german7 + german7},
        {2, german7 + iso, cp437 + cp437},
        {3, german7 + cp437, iso + iso},
        {0, german7 + cp437 + iso, german7 + cp437 + iso},
        {7, german7, german7},
        {2, "abc \xE9 \xB5", "abc \xE9 \xB5"}, // letters outside the seven stay as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_BYTES_EQ(c.out, convertLdtCharset(c.in, c.code));
    }
}

// The fields cover short and empty contents, exactly 990 bytes and one byte over, free text and a
// long 8490 that must be split or cut, a five-character and an empty field code, and bytes from
// all three charset tables.
TEST(LdtLine, TextGivesTheLinesOfTheLineList) {
    std::string words;
    for (int i = 0; i < 300; ++i)
        words += "Wort" + std::to_string(i) + " ";
    const std::pair<std::string, std::string> fields[] = {
        {"8410", "NA"},
        {"8420", ""},
        {"8480", "\xE4\xF6\xFC\xDF \x84\x94 {|}~[\\] \xB5L"},
        {"8410", std::string(990, 'A')},
        {"8410", std::string(991, 'B')},
        {"8480", words},
        {"8490", std::string(2500, 'x')},
        {"84801", "five-character FK"},
        {"", "no FK"},
    };
    for (int charset : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(charset);
        LdtLines lines(charset);
        LdtText text(charset);
        for (const auto& [fk, content] : fields) {
            lines.field(fk, content);
            text.field(fk, content);
        }
        // raw takes a ready-made line, so both writers must pass it through in the same way after
        // the fields.
        lines.raw("0138000822");
        text.raw("0138000822");
        // The text writer's bytes must equal the line list joined by ql::text::joinLines, and both
        // must report the same notes. A change to one writer therefore needs the same change in
        // the other.
        EXPECT_BYTES_EQ(ql::text::joinLines(lines.lines()), text.bytes());
        EXPECT_EQ(lines.notes(), text.notes());
    }
}

// The 300 words make 2290 bytes of free text (10 words of 6 bytes, 90 of 7, 200 of 8), which needs
// three 8480 lines. The 995 'A's under 8410 are cut to 990 and make a fourth line. One note comes
// from the split and one from the cut.
TEST(LdtLine, RepeatableFieldSplitsAtBlanksOthersAreCut) {
    LdtLines lines(2);
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "Wort" + std::to_string(i) + " ";
    lines.field("8480", text);
    lines.field("8410", std::string(995, 'A'));
    ASSERT_EQ(4u, lines.lines().size());
    for (const auto& l : lines.lines())
        EXPECT_LE(l.size(), 997u);
    EXPECT_EQ("9998410" + std::string(990, 'A'), lines.lines()[3]);
    // substr(7) strips the length and the field code. Rejoining the parts with one blank per break
    // gives the text back, its trailing blank included, so exactly one blank is dropped at each
    // break.
    std::string joined =
        lines.lines()[0].substr(7) + " " + lines.lines()[1].substr(7) + " " + lines.lines()[2].substr(7);
    EXPECT_EQ(text, joined); // blanks at the breaks are dropped, the rest is kept
    EXPECT_EQ(2u, lines.notes().size());
}

// The longest content a line can carry is 990 bytes (length 999). Free text longer than that is broken at the last
// blank within the first 991 bytes, so a line may end right before a blank at offset 990 but never take it in.
TEST(LdtLine, ContentLimitAndBlankSearchAtTheBoundary) {
    const std::string a988(988, 'a'), a989(989, 'a'), a990(990, 'a');
    struct Case {
        const char* name;
        const char* fk;
        std::string content;
        std::vector<std::string> contents; // of the lines written
        std::size_t notes;
    };
    // In "blank at offset 990" the blank is the last byte of the 991-byte search window, so the
    // first line is the 990 bytes before it and the blank is dropped. In "blank at offset 991" the
    // only blank in the window is at index 1, so the first line is just "x". The remaining 991
    // bytes then break again at their own blank, at index 989.
    const Case cases[] = {
        {"990 bytes fit", "8410", a990, {a990}, 0},
        {"991 bytes are cut", "8410", a990 + "b", {a990}, 1},
        {"free text of 990 bytes", "8480", a990, {a990}, 0},
        {"free text of 991 bytes without blank", "8480", a990 + "b", {a990, "b"}, 1},
        {"blank at offset 990", "8480", "x " + a988 + " b", {"x " + a988, "b"}, 1},
        {"blank at offset 991", "8480", "x " + a989 + " b", {"x", a989, "b"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LdtLines lines(2);
        lines.field(c.fk, c.content);
        // The expected lines are built with ldtLine itself, so these cases check only where the
        // content is broken, not the length prefix.
        std::vector<std::string> expected;
        for (const auto& content : c.contents)
            expected.push_back(ldtLine(c.fk, content));
        EXPECT_EQ(expected, lines.lines());
        EXPECT_EQ(c.notes, lines.notes().size());
    }
}

// From the table: a run of leading zeros loses one zero (007 to 07, 0012 to 012), while 05 stays.
// After a sign the zero goes (-05 to -5). A negative zero turns into +0.0 unless the value text is
// "neg", and emptyZero blanks a zero of either sign.
TEST(ValueTidy, Table) {
    struct Case {
        const char* value;
        const char* valueText;
        bool emptyZero;
        const char* out;
    };
    const Case cases[] = {
        {"007", "", false, "07"},         {"05", "", false, "05"},         {"-05", "", false, "-5"},
        {"+05", "", false, "+5"},         {"0.5", "", false, "0.5"},       {"0,5", "", false, "0,5"},
        {"-0.0", "POS 1", false, "+0.0"}, {"-0.0", "spur", false, "+0.0"}, {"-0.0", "neg", false, "-0.0"},
        {"-0.0", "", true, ""},           {"+0.0", "", true, ""},          {"140", "", false, "140"},
        {"0012", "", false, "012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.out, tidyValue(c.value, c.valueText, c.emptyZero));
    }
}

// isTextLike counts letters, "..", "+", "<" and "?". It counts "-" only when its second argument
// is set, and without that argument "-5" is text-like. numericPrefix trims blanks and keeps a
// leading "<" and a decimal comma, and gives an empty result when no number starts the text.
TEST(ValueTidy, TextLikeAndNumericPrefix) {
    EXPECT_TRUE(isTextLike("neg"));
    EXPECT_TRUE(isTextLike("1..2"));
    EXPECT_TRUE(isTextLike("-5"));
    EXPECT_FALSE(isTextLike("-5", false));
    EXPECT_TRUE(isTextLike("<0.1"));
    EXPECT_TRUE(isTextLike("12a3"));
    EXPECT_FALSE(isTextLike("1.2.3"));
    EXPECT_FALSE(isTextLike("5*"));
    EXPECT_EQ("5", numericPrefix(" 5* "));
    EXPECT_EQ("<0,1", numericPrefix("<0,1 mg"));
    EXPECT_EQ("", numericPrefix("*"));
}

// For K-1000 the code is upper-cased before the lookup, so "x" finds the X text and an unknown "q"
// comes back as "Q"; "F" maps to an empty text. For Micros-Emi the case matters: "c" and "C" give
// different texts and an unknown "q" comes back unchanged.
TEST(ValueTidy, StatusTexts) {
    EXPECT_EQ("Wert nicht gesendet", statusText("x", ql::conv::classFacts("K-1000").statusCodes));
    EXPECT_EQ("Z\xE4hlfehler", statusText("R", ql::conv::classFacts("K-1000").statusCodes));
    EXPECT_EQ("", statusText("F", ql::conv::classFacts("K-1000").statusCodes));
    EXPECT_EQ("Q", statusText("q", ql::conv::classFacts("K-1000").statusCodes));
    EXPECT_EQ("CRP - Reagenz falsch (C)", statusText("c", ql::conv::classFacts("Micros-Emi").statusCodes));
    EXPECT_EQ("nicht erneueretReagenz (C)", statusText("C", ql::conv::classFacts("Micros-Emi").statusCodes));
    EXPECT_EQ("Messbereich \xFC"
              "berschritten (D)",
              statusText("O", ql::conv::classFacts("Micros-Emi").statusCodes));
    EXPECT_EQ("q", statusText("q", ql::conv::classFacts("Micros-Emi").statusCodes));
}

// With K-1000 codes, "<" and "hh" map to "--" and "++", "o" gets the abnormal text, and an unknown
// "n" comes back upper-cased. For ">", the DU10 class passes it through while the UF5000 class
// gives the detail text.
TEST(ValueTidy, FlagMapping) {
    EXPECT_EQ("--", mapFlag("<", ql::conv::classFacts("K-1000").flagCodes));
    EXPECT_EQ("++", mapFlag("hh", ql::conv::classFacts("K-1000").flagCodes));
    EXPECT_EQ("abnormal (O)", mapFlag("o", ql::conv::classFacts("K-1000").flagCodes));
    EXPECT_EQ(">", mapFlag(">", ql::conv::classFacts("Sysmex-UWAM-DU10").flagCodes));
    EXPECT_EQ("abnormal (>) - Retest judgment", mapFlag(">", ql::conv::classFacts("Sysmex-UWAM-UF5000").flagCodes));
    EXPECT_EQ("N", mapFlag("n", ql::conv::classFacts("K-1000").flagCodes));
}

// Comparisons are numeric and accept a comma, so 4,5 equals the bound 4.5 and gets no flag. With
// "ab" the bound is read from the upper field. A trailing dot in a bound is ignored ("3." is 3).
// An empty value, or an empty bound that is needed, gives no result at all, unlike the empty
// string that means in range.
TEST(ValueTidy, Comparison) {
    EXPECT_EQ("+", compareWithBounds("5", "bis", "4.5"));
    EXPECT_EQ("", compareWithBounds("4,5", "bis", "4.5"));
    EXPECT_EQ("-", compareWithBounds("2", "ab", "3"));
    EXPECT_EQ("", compareWithBounds("3", "ab", "3"));
    EXPECT_EQ("-", compareWithBounds("1", "2", "3"));
    EXPECT_EQ("", compareWithBounds("2", "2", "3"));
    EXPECT_EQ("+", compareWithBounds("3.1", "2", "3."));
    EXPECT_FALSE(compareWithBounds("2", "", "3").has_value());
    EXPECT_FALSE(compareWithBounds("2", "1", "").has_value());
    EXPECT_FALSE(compareWithBounds("", "1", "3").has_value());
}

namespace {

// The earlier forms of the value helpers, built from text::replaceAll and repeated searches.
std::string unitByReplacing(std::string_view unit) {
    // The "uL" replacement runs first, so "uuL" becomes "u" followed by the replaced form. The
    // second replacement then maps the other spelling to the same bytes.
    return ql::text::replaceAll(ql::text::replaceAll(unit, "uL", "\xE6L"), "\xB5L", "\xE6L");
}

// True as soon as any of the five markers occurs anywhere, so "1..2" and "a?" count just as "--"
// does.
bool markerBySearching(std::string_view value) {
    for (std::string_view m : {"--", "++", "..", "*", "?"})
        if (value.find(m) != std::string_view::npos)
            return true;
    return false;
}

// Commas become dots, and then one trailing dot is dropped: "2,5." gives "2.5", "1," gives "1",
// and a lone "," gives an empty bound. No blanks are trimmed here.
std::string boundByReplacing(std::string_view bound) {
    std::string b = ql::text::replaceAll(bound, ",", ".");
    if (!b.empty() && b.back() == '.')
        b.pop_back();
    return b;
}

std::optional<std::string> compareByCleanedCopies(std::string_view value, const std::string& lower,
                                                  const std::string& upper) {
    using namespace ql::text;
    auto v = parseNumber(trimView(value));
    auto hi = parseNumber(boundByReplacing(trimView(upper)));
    // An unparsable value or upper bound gives nullopt, even for "ab" and "bis".
    if (!v || !hi)
        return std::nullopt;
    // With "ab" the number lives in the upper field: value 2 against "ab"/3 gives "-", and 3 gives
    // no flag.
    if (iequals(trimView(lower), "ab"))
        return *v >= *hi ? std::string() : std::string("-");
    if (iequals(trimView(lower), "bis"))
        return *v > *hi ? std::string("+") : std::string();
    auto lo = parseNumber(boundByReplacing(trimView(lower)));
    if (!lo)
        return std::nullopt;
    std::string flag = *v < *lo ? "-" : "";
    // "+" is set after "-", so it wins when the bounds are crossed. With lower 5 and upper 1, a
    // value of 3 is below 5 and above 1 and reads "+".
    if (*v > *hi)
        flag = "+";
    return flag;
}

// Both bounds are cleaned but not trimmed, so " bis " is not taken as the keyword and goes into
// the range line. For example, "2,5" and "5" give 8460 "2.5-5", 8461 "2.5" and 8462 "5". A lower
// "1" with an empty upper gives 8460 "1-" and 8461 "1".
std::vector<std::pair<std::string, std::string>> referenceLinesByConcatenation(const std::string& lowerRaw,
                                                                               const std::string& upperRaw) {
    std::string lower = boundByReplacing(lowerRaw);
    std::string upper = boundByReplacing(upperRaw);
    std::vector<std::pair<std::string, std::string>> out;
    if (lower.empty() && upper.empty())
        return out;
    if (ql::text::iequals(lower, "ab")) {
        out.emplace_back("8460", "ab " + upper);
        out.emplace_back("8461", upper);
    } else if (ql::text::iequals(lower, "bis")) {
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

// Shared inputs for the agreement tests: blanks around numbers, signs, commas and trailing
// separators, the keywords in several cases, markers, unit spellings, bytes above 127 and two long
// runs.
const std::vector<std::string> kValueTexts = {
    "",
    " ",
    "5",
    " 5 ",
    "-3,2",
    "+4",
    "1.",
    "1,",
    ".",
    ",",
    "2,5.",
    "ab",
    "AB",
    "Bis",
    " bis ",
    "abc",
    "<0.5",
    ">100",
    "--",
    "+-",
    "-+",
    "++5",
    "1..2",
    ".5.",
    "*",
    "?",
    "a?",
    "5*",
    "uL",
    "\xB5L",
    "uuL",
    "\xB5\xB5L",
    "mg/uL",
    "10^3/\xB5L",
    "u",
    "L",
    "ul",
    "UL",
    "\xE4\xF6\xFC",
    "1e3",
    "1 000",
    std::string(300, '9'),
    std::string(200, '-'),
};

} // namespace

namespace {

// isTextLike as it was before it looked for ".." in the same pass.
bool textLikeBySearching(std::string_view value, bool withMinus) {
    // A ".." anywhere decides first. Otherwise ASCII letters, "+", "<", ">" and "?" count, and "-"
    // counts only with withMinus. Bytes above 127 fall in none of these ranges and never count.
    if (value.find("..") != std::string_view::npos)
        return true;
    for (char c : value)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' || c == '<' || c == '>' || c == '?' ||
            (withMinus && c == '-'))
            return true;
    return false;
}

// mapFlag as it was before it compared views.
std::string flagByStrings(std::string_view flag, ql::model::FlagCodes codes) {
    // The flag is upper-cased first, so every lookup ignores case. Non-standard codes map only L,
    // LL, H and HH, plus three detail texts for UrineDetail. Standard also maps "<" and ">" and
    // wraps O, A and W in an abnormal text. Anything else comes back upper-cased.
    std::string f = ql::text::upper(flag);
    if (codes != ql::model::FlagCodes::Standard) {
        if (f == "L")
            return "-";
        if (f == "LL")
            return "--";
        if (f == "H")
            return "+";
        if (f == "HH")
            return "++";
        if (codes == ql::model::FlagCodes::UrineDetail) {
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

} // namespace

// Each helper must match its reference form on every shared input and on the flag spellings added
// here, for both minus settings and all three flag-code kinds.
TEST(ValueTidy, OnePassHelpersAgreeWithTheirEarlierForms) {
    std::vector<std::string> texts = kValueTexts;
    for (const char* flag : {"l", "L", "ll", "LL", "h", "H", "hh", "HH",  "<",  ">",  "o",   "O",
                             "a", "A", "w",  "W",  "N", "x", "..", "1..", "a.", ".a", "LLL", "\xE4"})
        texts.emplace_back(flag);
    for (const std::string& a : texts) {
        // The trace is cut to 40 bytes because two inputs run to hundreds of bytes.
        SCOPED_TRACE(a.substr(0, 40));
        EXPECT_EQ(ldtUnit(a), unitByReplacing(a));
        EXPECT_EQ(hasUncertainMarker(a), markerBySearching(a));
        EXPECT_EQ(cleanBound(a), boundByReplacing(a));
        for (bool withMinus : {false, true})
            EXPECT_EQ(isTextLike(a, withMinus), textLikeBySearching(a, withMinus));
        for (auto codes :
             {ql::model::FlagCodes::Standard, ql::model::FlagCodes::Urine, ql::model::FlagCodes::UrineDetail})
            EXPECT_EQ(mapFlag(a, codes), flagByStrings(a, codes));
    }
}

TEST(ValueTidy, BoundsReadWithoutCopiesAgreeWithCleanedCopies) {
    const std::vector<std::string> values = {"", "2", " 2 ", "2,5", "3", "3.1", "-1", "abc", "1e2", "4,5", "0"};
    // Every pair of shared texts serves as lower and upper bound. For each pair, referenceLines
    // and compareWithBounds on eleven values must match the copy-based reference forms.
    for (const std::string& lower : kValueTexts) {
        for (const std::string& upper : kValueTexts) {
            SCOPED_TRACE(lower.substr(0, 20) + " | " + upper.substr(0, 20));
            const ReferenceLines lines = referenceLines(lower, upper);
            std::vector<std::pair<std::string, std::string>> asList;
            // ReferenceLines is copied into a vector of pairs so it can be compared with the
            // reference result in one check.
            for (const auto& [fk, content] : lines)
                asList.emplace_back(fk, content);
            EXPECT_EQ(asList, referenceLinesByConcatenation(lower, upper));
            for (const std::string& v : values)
                EXPECT_EQ(compareWithBounds(v, lower, upper), compareByCleanedCopies(v, lower, upper)) << v;
        }
    }
}

namespace {

// statusText as it was before its tables were converted once: the code upper-cased, each text converted on a hit.
std::string statusTextByConverting(std::string_view code, ql::model::StatusCodes codes) {
    using ql::codepage::utf8ToCp1252;
    // Micros-Emi codes are matched exactly, and a miss returns the code as given. The table texts
    // are UTF-8 and are converted with utf8ToCp1252 on each hit.
    if (codes == ql::model::StatusCodes::MicrosEmi) {
        const std::pair<std::string_view, std::string_view> emi[] = {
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
        for (const auto& [c, t] : emi)
            if (code == c)
                return utf8ToCp1252(t);
        return std::string(code);
    }
    // Standard codes are upper-cased before the lookup, and a miss returns the upper-cased code.
    const std::string up = ql::text::upper(code);
    const std::pair<std::string_view, std::string_view> status[] = {
        {"X", "Wert nicht gesendet"}, {"R", "Z\xC3\xA4hlfehler"}, {"S", "unsicherer Wert"},
        {"*", "unsicherer Wert"},     {"G", "grenzwertig"},       {"C", "Korrekturwert"},
        {"A", "Wert abnormal"},       {"!", "Farbe abnormal"},    {"F", ""},
    };
    for (const auto& [c, t] : status)
        if (up == c)
            return utf8ToCp1252(t);
    return up;
}

} // namespace

TEST(ValueTidy, StatusTextAgreesWithConvertingEachTime) {
    const std::string codes[] = {"",   "x",    "X",    "r",     "R",  "s",  "*",
                                 "!",  "f",    "F",    "g",     "c",  "C",  "a",
                                 "q",  "O",    "o",    "e",     "E",  "z",  "W",
                                 "w",  "B",    "b",    " ",     " X", "X ", "XX",
                                 "ab", "\xE4", "\xFF", "\xB5L", "1",  "?",  std::string(40, 'x')};
    // Codes with blanks, two letters, bytes above 127 and a long run must give the reference text
    // for both kinds.
    for (const auto kind : {ql::model::StatusCodes::Standard, ql::model::StatusCodes::MicrosEmi})
        for (const std::string& code : codes)
            EXPECT_EQ(statusText(code, kind), statusTextByConverting(code, kind)) << code;
}
