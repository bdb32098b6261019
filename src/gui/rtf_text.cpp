#include "gui/rtf_text.h"

#include "base/codepage.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace ql::gui {

namespace {

// Groups whose first control word names one of these hold no document text.
constexpr std::string_view kSkippedDestinations[] = {
    "fonttbl",   "colortbl", "stylesheet", "info",         "pict",      "header",    "headerl",           "headerr",
    "headerf",   "footer",   "footerl",    "footerr",      "footerf",   "listtable", "listoverridetable", "rsidtbl",
    "generator", "xmlnstbl", "themedata",  "latentstyles", "datastore", "object",
};

bool isSkippedDestination(std::string_view word) {
    return std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word) !=
           std::end(kSkippedDestinations);
}

std::string utf8Of(long code) {
    std::string s;
    const auto c = static_cast<unsigned long>(code);
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string rtfToPlainText(std::string_view rtf) {
    const std::size_t start = rtf.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || rtf.substr(start, 5) != "{\\rtf")
        return std::string(rtf);

    struct Group {
        bool skip = false;
        long uc = 1; // characters that stand in for a "\u" character in readers without Unicode
    };
    std::vector<Group> stack;
    Group cur;
    std::string out;
    long fallbackLeft = 0;
    bool groupStart = false;

    auto put = [&](std::string_view s) {
        if (cur.skip)
            return;
        if (fallbackLeft > 0) {
            --fallbackLeft;
            return;
        }
        out += s;
    };

    std::size_t i = start;
    const std::size_t n = rtf.size();
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            stack.push_back(cur);
            groupStart = true;
            fallbackLeft = 0;
            ++i;
            continue;
        }
        if (c == '}') {
            if (!stack.empty()) {
                cur = stack.back();
                stack.pop_back();
            }
            groupStart = false;
            fallbackLeft = 0;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            groupStart = false;
            put(std::string_view(&rtf[i], 1));
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break;
        const char d = rtf[i + 1];
        if (isAsciiLetter(d)) {
            std::size_t j = i + 1;
            while (j < n && isAsciiLetter(rtf[j]))
                ++j;
            const std::string_view word = rtf.substr(i + 1, j - i - 1);
            std::optional<long> param;
            if (j < n && (isAsciiDigit(rtf[j]) || (rtf[j] == '-' && j + 1 < n && isAsciiDigit(rtf[j + 1])))) {
                const bool negative = rtf[j] == '-';
                if (negative)
                    ++j;
                long value = 0;
                while (j < n && isAsciiDigit(rtf[j])) {
                    if (value < 1000000)
                        value = value * 10 + (rtf[j] - '0');
                    ++j;
                }
                param = negative ? -value : value;
            }
            if (j < n && rtf[j] == ' ')
                ++j;
            i = j;
            const bool first = groupStart;
            groupStart = false;
            if (first && isSkippedDestination(word)) {
                cur.skip = true;
            } else if (word == "par" || word == "line") {
                if (!cur.skip)
                    out += "\r\n";
            } else if (word == "tab") {
                put("\t");
            } else if (word == "bin") {
                // Raw binary data (of a picture) follows; its bytes may look like braces.
                i += static_cast<std::size_t>(std::clamp(param.value_or(0), 0L, static_cast<long>(n - i)));
            } else if (word == "uc") {
                cur.uc = std::max(0L, param.value_or(1));
            } else if (word == "u" && param) {
                long code = *param < 0 ? *param + 65536 : *param;
                if (!cur.skip)
                    out += codepage::utf8ToCp1252(utf8Of(code));
                fallbackLeft = cur.uc;
            } else if (word == "emdash") {
                put("\x97");
            } else if (word == "endash") {
                put("\x96");
            } else if (word == "bullet") {
                put("\x95");
            } else if (word == "lquote") {
                put("\x91");
            } else if (word == "rquote") {
                put("\x92");
            } else if (word == "ldblquote") {
                put("\x93");
            } else if (word == "rdblquote") {
                put("\x94");
            }
            continue;
        }
        groupStart = false;
        if (d == '\'') {
            const int hi = i + 2 < n ? hexValue(rtf[i + 2]) : -1;
            const int lo = i + 3 < n ? hexValue(rtf[i + 3]) : -1;
            if (hi >= 0 && lo >= 0) {
                const char byte = static_cast<char>(hi * 16 + lo);
                put(std::string_view(&byte, 1));
                i += 4;
            } else {
                // A broken escape is dropped together with the hex digit it has.
                i += hi >= 0 ? 3 : 2;
            }
            continue;
        }
        if (d == '*')
            cur.skip = true;
        else if (d == '\\' || d == '{' || d == '}')
            put(std::string_view(&rtf[i + 1], 1));
        else if (d == '~')
            put("\xa0");
        else if (d == '_')
            put("-");
        else if ((d == '\r' || d == '\n') && !cur.skip)
            out += "\r\n";
        i += 2;
    }

    while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace ql::gui
