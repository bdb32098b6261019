#include "base/record.h"

#include "base/text.h"

#include <algorithm>

namespace ql::rec {

std::string_view fieldRawView(std::string_view line, std::size_t n) {
    if (n == 0)
        return {};
    // A plain scan: fields are short, so a library search per field costs more than it saves.
    std::size_t start = 0;
    std::size_t i = 1;
    for (std::size_t pos = 0; i < n && pos < line.size(); ++pos) {
        if (line[pos] == '|') {
            ++i;
            start = pos + 1;
        }
    }
    if (i < n)
        return {};
    std::size_t end = start;
    while (end < line.size() && line[end] != '|')
        ++end;
    return line.substr(start, end - start);
}

std::string_view fieldView(std::string_view line, std::size_t n) {
    return text::trimView(fieldRawView(line, n));
}

std::string fieldRaw(std::string_view line, std::size_t n) {
    return std::string(fieldRawView(line, n));
}

std::string field(std::string_view line, std::size_t n) {
    return std::string(fieldView(line, n));
}

std::size_t fieldCount(std::string_view line) {
    return 1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), '|'));
}

Fields::Fields(std::string_view line) : Fields(line, std::string_view::npos) {}

Fields::Fields(std::string_view line, std::size_t upTo) {
    std::size_t count = 0;
    auto add = [&](std::string_view part) {
        if (count < kInPlace)
            m_first[count] = {part.data(), part.size()};
        else
            m_more.push_back(part);
        ++count;
    };
    const char* const end = line.data() + line.size();
    for (const char* start = line.data();;) {
        const char* bar = start;
        while (bar != end && *bar != '|')
            ++bar;
        add(std::string_view(start, static_cast<std::size_t>(bar - start)));
        if (bar == end || count >= upTo)
            break;
        start = bar + 1;
    }
    m_count = count;
}

std::string setField(std::string_view line, std::size_t n, std::string_view value) {
    const std::string_view v = text::trimView(value);
    if (n == 0 || fieldView(line, n) == v)
        return std::string(line);
    std::string out;
    out.reserve(line.size() + v.size() + n + 1);
    // Fields 1.. of the line in turn; `rest` is empty once they are used up.
    std::string_view rest = line;
    bool fieldsLeft = true;
    for (std::size_t i = 1; i <= n || fieldsLeft; ++i) {
        std::string_view part;
        if (fieldsLeft) {
            std::size_t p = rest.find('|');
            part = rest.substr(0, p);
            if (p == std::string_view::npos)
                fieldsLeft = false;
            else
                rest.remove_prefix(p + 1);
        }
        out += i == n ? v : text::trimView(part);
        out += '|';
    }
    return out;
}

EditedLine::EditedLine(std::string_view line) {
    // Room for the fields a result line has and a few set behind them.
    m_fields.reserve(40);
    reset(line);
}

void EditedLine::reset(std::string_view line) {
    m_text.reserve(line.size() + 64);
    m_text.assign(line);
    m_fields.clear();
    m_trimmed = false;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* start = begin;
    for (const char* at = begin; at != end; ++at) {
        if (*at == '|') {
            m_fields.push_back({static_cast<std::size_t>(start - begin), static_cast<std::size_t>(at - start)});
            start = at + 1;
        }
    }
    m_fields.push_back({static_cast<std::size_t>(start - begin), static_cast<std::size_t>(end - start)});
}

std::string_view EditedLine::field(std::size_t n) const {
    return n == 0 || n > m_fields.size() ? std::string_view() : text::trimView(text(m_fields[n - 1]));
}

void EditedLine::set(std::size_t n, std::string_view value) {
    // setField's rebuilt line: every field trimmed, up to field n, each followed by "|" (so one empty field more).
    const std::string_view v = text::trimView(value);
    if (n == 0 || field(n) == v)
        return;
    // Once trimmed, fields stay so: every later value is set trimmed and appended fields are empty. The fields are
    // trimmed as line() writes them.
    m_trimmed = true;
    if (m_fields.size() < n)
        m_fields.resize(n);
    m_fields[n - 1] = {m_text.size(), v.size()};
    m_text.append(v);
    m_fields.emplace_back();
}

void EditedLine::appendEmptyFields(std::size_t count) {
    m_fields.resize(m_fields.size() + count);
}

std::string EditedLine::line() const {
    if (m_fields.empty())
        return {};
    // Sized once and filled in place: appending field by field costs more than the copying itself.
    // The fields are pieces of m_text, none used twice, so m_text's size bounds them.
    std::string out(m_text.size() + m_fields.size(), '|');
    char* const begin = out.data();
    char* at = begin;
    for (const Piece& piece : m_fields) {
        const std::string_view f = m_trimmed ? text::trimView(text(piece)) : text(piece);
        at = std::copy(f.begin(), f.end(), at) + 1; // over the "|" already there
    }
    out.resize(static_cast<std::size_t>(at - begin) - 1); // no "|" after the last field
    return out;
}

std::string component(std::string_view fieldText, std::size_t n, char sep) {
    if (n == 0)
        return {};
    std::size_t start = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t p = fieldText.find(sep, start);
        if (p == std::string_view::npos)
            return {};
        start = p + 1;
    }
    std::size_t end = fieldText.find(sep, start);
    return std::string(fieldText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

char recordType(std::string_view line) {
    if (line.empty() || line.find('|') == std::string_view::npos)
        return '\0';
    if (line[0] >= '0' && line[0] <= '7')
        return line.size() > 1 ? line[1] : '\0';
    return line[0];
}

std::string stripFrameDigit(std::string_view line) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '7')
        return std::string(line.substr(1));
    return std::string(line);
}

} // namespace ql::rec
