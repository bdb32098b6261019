#include "export/ldt_line.h"

#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ql::writer {

namespace {

// The seven letters in the order ä ö ü ß Ä Ö Ü in each alphabet.
constexpr std::array<unsigned char, 7> kGerman7 = {'{', '|', '}', '~', '[', '\\', ']'};
constexpr std::array<unsigned char, 7> kCp437 = {0x84, 0x94, 0x81, 0xE1, 0x8E, 0x99, 0x9A};
constexpr std::array<unsigned char, 7> kIso = {0xE4, 0xF6, 0xFC, 0xDF, 0xC4, 0xD6, 0xDC};

using Table = std::array<unsigned char, 256>;

Table identity() {
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    return t;
}

void map(Table& t, const std::array<unsigned char, 7>& from, const std::array<unsigned char, 7>& to) {
    for (std::size_t i = 0; i < 7; ++i)
        t[from[i]] = to[i];
}

// The two passes of each code touch disjoint byte sets, so one table per code does both.
const Table& tableFor(int code) {
    static const std::array<Table, 4> tables = [] {
        std::array<Table, 4> ts{identity(), identity(), identity(), identity()};
        map(ts[1], kCp437, kGerman7);
        map(ts[1], kIso, kGerman7);
        map(ts[2], kGerman7, kCp437);
        map(ts[2], kIso, kCp437);
        map(ts[3], kGerman7, kIso);
        map(ts[3], kCp437, kIso);
        return ts;
    }();
    return tables[(code >= 1 && code <= 3) ? static_cast<std::size_t>(code) : 0];
}

// n with at least three digits (leading zeros) appended to `out`.
void appendThreeDigits(std::string& out, std::size_t n) {
    if (n >= 1000) {
        out += std::to_string(n);
        return;
    }
    out += static_cast<char>('0' + n / 100);
    out += static_cast<char>('0' + n / 10 % 10);
    out += static_cast<char>('0' + n % 10);
}

// Appends `content` converted by `t`.
void appendConverted(std::string& out, std::string_view content, const Table& t) {
    const std::size_t at = out.size();
    out.append(content);
    for (std::size_t i = at; i < out.size(); ++i)
        out[i] = static_cast<char>(t[static_cast<unsigned char>(out[i])]);
}

} // namespace

std::string convertLdtCharset(std::string_view content, int charsetCode) {
    std::string out;
    appendConverted(out, content, tableFor(charsetCode));
    return out;
}

std::string ldtLine(std::string_view fk, std::string_view content) {
    std::string line;
    line.reserve(3 + fk.size() + content.size());
    appendThreeDigits(line, content.size() + 9);
    line += fk;
    line += content;
    return line;
}

bool isRepeatableTextField(std::string_view fk) {
    return fk == "8480" || fk == "8490" || fk == "3564";
}

void LdtLines::field(std::string_view fk, std::string_view content) {
    // The conversion maps byte to byte, so the length is known before it.
    // A line that fits is put together in a local buffer and made a string once.
    if (content.size() <= kMaxLdtContent && fk.size() <= 4) {
        const Table& table = tableFor(m_charset);
        char buffer[3 + 4 + kMaxLdtContent];
        const std::size_t length = content.size() + 9;
        buffer[0] = static_cast<char>('0' + length / 100);
        buffer[1] = static_cast<char>('0' + length / 10 % 10);
        buffer[2] = static_cast<char>('0' + length % 10);
        char* at = std::copy(fk.begin(), fk.end(), buffer + 3);
        for (char c : content)
            *at++ = static_cast<char>(table[static_cast<unsigned char>(c)]);
        m_lines.emplace_back(buffer, at);
        return;
    }
    if (content.size() <= kMaxLdtContent) {
        std::string line;
        line.reserve(3 + fk.size() + content.size());
        appendThreeDigits(line, content.size() + 9);
        line += fk;
        appendConverted(line, content, tableFor(m_charset));
        m_lines.push_back(std::move(line));
        return;
    }
    std::string encoded = convertLdtCharset(content, m_charset);
    if (!isRepeatableTextField(fk)) {
        m_notes.push_back("FK " + std::string(fk) + " auf " + std::to_string(kMaxLdtContent) + " Zeichen gekuerzt (" +
                          std::to_string(encoded.size()) + " Zeichen)");
        m_lines.push_back(ldtLine(fk, std::string_view(encoded).substr(0, kMaxLdtContent)));
        return;
    }
    // Free text: further lines of the same field, broken at the last blank that fits (hard break without one).
    m_notes.push_back("FK " + std::string(fk) + " auf mehrere Zeilen verteilt (" + std::to_string(encoded.size()) +
                      " Zeichen)");
    std::string_view rest(encoded);
    while (!rest.empty()) {
        if (rest.size() <= kMaxLdtContent) {
            m_lines.push_back(ldtLine(fk, rest));
            break;
        }
        std::size_t cut = rest.substr(0, kMaxLdtContent + 1).rfind(' ');
        if (cut == std::string_view::npos || cut == 0)
            cut = kMaxLdtContent;
        m_lines.push_back(ldtLine(fk, rest.substr(0, cut)));
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    }
}

LdtText::LdtText(int charsetCode) : m_charset(charsetCode), m_table(tableFor(charsetCode).data()) {}

namespace {

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

constexpr char kTwoDigits[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

// The FK of a field line as the file check reads it: four characters, not one of the two it sums up. A control
// character counts as a possible line break (the file is then checked again, which is right either way): a byte
// test per character is all the usual literal FK costs.
bool isPlainFk(std::string_view fk) {
    if (fk.size() != 4)
        return false;
    const char a = fk[0], b = fk[1], c = fk[2], d = fk[3];
    if (a <= '\r' || b <= '\r' || c <= '\r' || d <= '\r')
        return false;
    const bool is8100 = a == '8' && b == '1' && c == '0' && d == '0';
    const bool is9202 = a == '9' && b == '2' && c == '0' && d == '2';
    return !is8100 && !is9202;
}

} // namespace

void LdtText::field(std::string_view fk, std::string_view content) {
    if (!isPlainFk(fk))
        m_plain = false;
    if (content.size() > kMaxLdtContent || fk.size() > 4) {
        if (hasLineBreak(content))
            m_plain = false;
        // Split or cut: the rare case goes through the line list, which knows those rules.
        LdtLines lines(m_charset);
        lines.field(fk, content);
        for (const std::string& line : lines.lines())
            raw(line);
        m_notes.insert(m_notes.end(), lines.notes().begin(), lines.notes().end());
        return;
    }
    // The conversion maps byte to byte, so the length is known before it: the line is written in place.
    const unsigned char* const table = m_table;
    const std::size_t length = content.size() + 9;
    const std::size_t from = m_bytes.size();
    m_bytes.resize(from + 3 + fk.size() + content.size() + 2);
    char* at = m_bytes.data() + from;
    // The length is at most 999 here: its last two digits come from a table.
    const std::size_t tens = length % 100;
    at[0] = static_cast<char>('0' + length / 100);
    at[1] = kTwoDigits[2 * tens];
    at[2] = kTwoDigits[2 * tens + 1];
    if (fk.size() == 4)
        std::memcpy(at + 3, fk.data(), 4); // the usual FK, copied without a call
    else
        std::copy(fk.begin(), fk.end(), at + 3);
    at += 3 + fk.size();
    const char* const end = content.data() + content.size();
    // The conversion never makes or removes CR or LF, so the smallest converted byte tells whether the content may
    // hold one; only then is it looked for.
    unsigned char lowest = 0xFF;
    for (const char* c = content.data(); c != end; ++c) {
        const unsigned char converted = table[static_cast<unsigned char>(*c)];
        lowest = std::min(lowest, converted);
        *at++ = static_cast<char>(converted);
    }
    at[0] = '\r';
    at[1] = '\n';
    if (lowest <= '\r' && hasLineBreak(content))
        m_plain = false;
}

void LdtText::raw(std::string_view line) {
    m_bytes.append(line).append("\r\n");
}

std::size_t ldtByteCount(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const auto& l : lines)
        n += l.size() + 2;
    return n;
}

std::size_t LdtLines::byteCount() const {
    return ldtByteCount(m_lines);
}

} // namespace ql::writer
