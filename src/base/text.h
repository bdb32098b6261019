#pragma once

// Text helpers shared by the whole pipeline. Text is bytes: one Windows-1252 character is one byte, so every
// position and length here is a byte count. Every helper is total: positions past the end give an empty or shorter
// result, never an exception.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::text {

// Removes leading and trailing blanks (and control characters up to blank, like the classic Trim).
std::string trim(std::string_view s);
// The same as trim, as a view into `s`. Inline: record fields are trimmed many times per line.
inline std::string_view trimView(std::string_view s) {
    const char* b = s.data();
    const char* e = b + s.size();
    while (b < e && static_cast<unsigned char>(*b) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(e[-1]) <= ' ')
        --e;
    return std::string_view(b, static_cast<std::size_t>(e - b));
}
std::string trimLeft(std::string_view s);
std::string trimRight(std::string_view s);

// Characters from 1-based position `pos`, at most `count` of them; out-of-range parts are simply missing.
std::string mid(std::string_view s, std::size_t pos, std::size_t count = std::string_view::npos);
// The same as mid, as a view into `s`.
std::string_view midView(std::string_view s, std::size_t pos, std::size_t count = std::string_view::npos);

// The n-th blank-separated word, 1-based; empty when there are fewer words.
std::string word(std::string_view s, std::size_t n);
std::size_t wordCount(std::string_view s);

// Fill to `width` with blanks on the left, "0" on the left, or blanks on the right. Longer texts stay as they are.
std::string padLeft(std::string_view s, std::size_t width);
std::string padZero(std::string_view s, std::size_t width);
std::string padRight(std::string_view s, std::size_t width);

// Windows-1252 aware case folding (Ä/ä, Ö/ö, Ü/ü and the other Latin-1 letters fold too).
char toUpper(char c);
char toLower(char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istartsWith(std::string_view s, std::string_view prefix);
bool iendsWith(std::string_view s, std::string_view suffix);
// Position of `needle` in `hay` without regard to case, or npos.
std::size_t ifind(std::string_view hay, std::string_view needle, std::size_t from = 0);

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// Line handling: CR LF, LF and a lone CR each end a line; a final line break makes no empty last line; an empty
// text has no lines.
std::vector<std::string> splitLines(std::string_view bytes);
// The same lines as views into `bytes`.
std::vector<std::string_view> splitLineViews(std::string_view bytes);
// Calls f(std::string_view line) for the same lines in turn, without collecting them.
template <typename F> void forEachLine(std::string_view bytes, F&& f) {
    std::size_t start = 0;
    // The next CR and the next LF, each found by a library search; the nearer one ends the line.
    std::size_t nextCr = bytes.find('\r');
    std::size_t nextLf = bytes.find('\n');
    while (true) {
        const std::size_t i = nextCr < nextLf ? nextCr : nextLf;
        if (i == std::string_view::npos)
            break;
        f(bytes.substr(start, i - start));
        start = i + 1;
        if (bytes[i] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
        if (nextCr < start)
            nextCr = bytes.find('\r', start);
        if (nextLf < start)
            nextLf = bytes.find('\n', start);
    }
    if (start < bytes.size())
        f(bytes.substr(start));
}
// CR LF after every line, the last included.
std::string joinLines(const std::vector<std::string>& lines);

// Whole decimal number with optional sign; surrounding blanks allowed. Anything else is nullopt.
std::optional<long long> parseInt(std::string_view s);
// Decimal number with "." or "," as decimal separator, independent of the process locale.
std::optional<double> parseNumber(std::string_view s);
bool isDigits(std::string_view s);

} // namespace ql::text
