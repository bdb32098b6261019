/*
 * Byte-based text helpers: trimming, 1-based substrings, blank-separated words, padding,
 * Windows-1252 case folding, comparison and search that ignore case, line splitting and joining,
 * and number parsing that does not depend on the locale. The comparisons that ignore case share
 * one 256-entry table, built from toUpper on first use. trim, parseInt and parseNumber use the
 * inline trimView from the header. splitLines and splitLineViews both hand the work to
 * forEachLine, so they cut lines in the same places. Apart from that table, no function keeps any
 * state.
 */
#include "base/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ql::text {

namespace {

// Every byte from 0 to 32 counts as blank, so tabs, CR, LF and other control bytes are trimmed
// too. Bytes above 127 are never trimmed because the char is widened as unsigned.
bool isTrimmed(unsigned char c) {
    return c <= ' ';
}

} // namespace

std::string trimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && isTrimmed(static_cast<unsigned char>(s[b])))
        ++b;
    return std::string(s.substr(b));
}

std::string trimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && isTrimmed(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(0, e));
}

std::string trim(std::string_view s) {
    return std::string(trimView(s));
}

// Position 0 is treated as 1, so mid(s, 0, n) equals mid(s, 1, n). A position past the end gives
// an empty view. substr clamps the count, so midView("abcdef", 5, 10) gives "ef".
std::string_view midView(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos == 0)
        pos = 1;
    if (pos > s.size())
        return {};
    return s.substr(pos - 1, count);
}

std::string mid(std::string_view s, std::size_t pos, std::size_t count) {
    return std::string(midView(s, pos, count));
}

// Only ' ' separates words, and runs of it count as one separator; tabs are part of a word. In
// word("  a  bc ", 2) the leading blanks are skipped, "a" is word 1 and "bc" is word 2. With n = 0
// the result is always empty, because k is already 1 at its first comparison.
std::string word(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size())
            break;
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ')
            ++i;
        if (++k == n)
            return std::string(s.substr(start, i - start));
    }
    return {};
}

// Counts each change from blank to non-blank, which uses the same word rule as word(), so word(s,
// wordCount(s)) is the last word.
std::size_t wordCount(std::string_view s) {
    std::size_t count = 0;
    bool inWord = false;
    for (char c : s) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

std::string padLeft(std::string_view s, std::size_t width) {
    if (s.size() >= width)
        return std::string(s);
    return std::string(width - s.size(), ' ') + std::string(s);
}

// The zeros go in front of the whole text, whatever it holds, so the result depends only on the
// length of s.
std::string padZero(std::string_view s, std::size_t width) {
    if (s.size() >= width)
        return std::string(s);
    return std::string(width - s.size(), '0') + std::string(s);
}

std::string padRight(std::string_view s, std::size_t width) {
    std::string out(s);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

char toUpper(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return static_cast<char>(u - 32);
    // Windows-1252: à..þ map to À..Þ except ÷ (0xF7); š œ ž ÿ have their own capitals.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return static_cast<char>(u - 32);
    switch (u) {
    case 0x9A:
        return static_cast<char>(0x8A);
    case 0x9C:
        return static_cast<char>(0x8C);
    case 0x9E:
        return static_cast<char>(0x8E);
    case 0xFF:
        return static_cast<char>(0x9F);
    default:
        return c;
    }
}

// This mirrors toUpper, so toLower(toUpper(c)) gives c back for every byte that toUpper changes.
// Bytes outside the handled ranges come back unchanged.
char toLower(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
        return static_cast<char>(u + 32);
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return static_cast<char>(u + 32);
    switch (u) {
    case 0x8A:
        return static_cast<char>(0x9A);
    case 0x8C:
        return static_cast<char>(0x9C);
    case 0x8E:
        return static_cast<char>(0x9E);
    case 0x9F:
        return static_cast<char>(0xFF);
    default:
        return c;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = toLower(c);
    return out;
}

namespace {

// toUpper for every byte, looked up instead of computed in the comparisons below.
const std::array<char, 256>& upperTable() {
    // The lambda runs once, on the first call, under the language's guarantee for static locals.
    // Each entry i holds toUpper(i).
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = toUpper(static_cast<char>(i));
        return t;
    }();
    return table;
}

} // namespace

std::string upper(std::string_view s) {
    const std::array<char, 256>& up = upperTable();
    std::string out(s);
    for (char& c : out)
        c = up[static_cast<unsigned char>(c)];
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const std::array<char, 256>& up = upperTable();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && up[static_cast<unsigned char>(a[i])] != up[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

bool istartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool iendsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t ifind(std::string_view hay, std::string_view needle, std::size_t from) {
    // An empty needle is found at `from` itself as long as `from` is not past the end.
    if (needle.empty())
        return from <= hay.size() ? from : std::string_view::npos;
    if (hay.size() < needle.size())
        return std::string_view::npos;
    // This compares each start position in turn. When `from` lies past the end, the loop condition
    // fails at once and npos is returned.
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (iequals(hay.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // Without this return, an empty `from` would be found at i each time and i would never
    // advance, so the loop would not end.
    if (from.empty())
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (true) {
        std::size_t p = s.find(from, i);
        if (p == std::string_view::npos) {
            out.append(s.substr(i));
            return out;
        }
        out.append(s.substr(i, p - i));
        out.append(to);
        // The search goes on in `s` after the match, not in `out`, so replaced text is never
        // searched again: replaceAll("aaa", "aa", "a") gives "aa".
        i = p + from.size();
    }
}

std::vector<std::string> splitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    forEachLine(bytes, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::vector<std::string_view> splitLineViews(std::string_view bytes) {
    std::vector<std::string_view> lines;
    forEachLine(bytes, [&lines](std::string_view line) { lines.push_back(line); });
    return lines;
}

// For lines that contain no CR or LF, splitLines(joinLines(v)) gives v back; an empty line is kept
// too, since {"a", ""} becomes "a\r\n\r\n". An empty vector gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::optional<long long> parseInt(std::string_view s) {
    std::string_view v = trimView(s);
    if (v.empty())
        return std::nullopt;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts '-' but not '+'. Blanks between the
    // sign and the digits make isDigits fail: "+ 4" gives nullopt, while " -42 " gives -42.
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || !isDigits(v))
        return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // Values too large for long long make from_chars fail, and the result is then nullopt.
    if (ec != std::errc() || ptr != v.data() + v.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> parseNumber(std::string_view s) {
    std::string_view v = trimView(s);
    if (v.empty())
        return std::nullopt;
    bool negative = false;
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    // Only plain decimal notation with an optional exponent: no "inf", "nan" or hex forms. A decimal comma counts as
    // a point. The digits are gathered on the way for the short form below.
    long long mantissa = 0;
    std::size_t digits = 0;
    std::size_t point = std::string_view::npos; // position of the decimal separator
    std::size_t i = 0;
    // The loop stops at the first byte that is neither a digit nor the first separator, so a
    // second separator also ends it. The mantissa keeps only the first 18 digits so that it fits
    // in a long long, and it is used only when there are at most 15.
    for (; i < v.size(); ++i) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(v[i])) - '0';
        if (digit < 10) {
            if (digits < 18)
                mantissa = mantissa * 10 + digit;
            ++digits;
        } else if ((v[i] == '.' || v[i] == ',') && point == std::string_view::npos) {
            point = i;
        } else {
            break;
        }
    }
    // Only digits follow the separator up to i.
    const std::size_t decimals = point == std::string_view::npos ? 0 : i - point - 1;
    // Input without any digit, such as "." or "e5", is refused here.
    if (digits == 0)
        return std::nullopt;
    // The common short form, at most 15 digits and no exponent, is m / 10^k with m and 10^k exact doubles, so one
    // correctly rounded division gives the nearest double, as the library's reading does.
    if (i == v.size() && digits <= 15) {
        static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
        return negative ? -value : value;
    }
    // Longer numbers, and numbers with an exponent, go on from here. What follows the mantissa
    // must be 'e' or 'E', an optional sign and at least one digit, with nothing after it.
    if (i < v.size()) {
        if (v[i] != 'e' && v[i] != 'E')
            return std::nullopt;
        std::size_t j = i + 1;
        if (j < v.size() && (v[j] == '+' || v[j] == '-'))
            ++j;
        if (j >= v.size() || !isDigits(v.substr(j)))
            return std::nullopt;
    }
    // The library reads a point only: a decimal comma is replaced in a copy.
    std::string withPoint;
    // The copy is made only when a comma is present. v then views withPoint, which lives in this
    // scope until from_chars has read it.
    if (v.find(',') != std::string_view::npos) {
        withPoint.assign(v);
        std::replace(withPoint.begin(), withPoint.end(), ',', '.');
        v = withPoint;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // An exponent that is out of range, such as "1e400", makes from_chars report an error, and the
    // result is nullopt.
    if (ec != std::errc() || ptr != v.data() + v.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

bool isDigits(std::string_view s) {
    // An empty text is not digits, so a lone sign in parseInt, or "1e+" in parseNumber, is
    // refused.
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace ql::text
