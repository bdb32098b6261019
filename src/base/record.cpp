#include "base/record.h"

#include "base/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace ql::rec {

namespace {

// Calls f(offset) for the offset of every "|" in `size` bytes from `data`, in order; f returns false to stop early.
// Eight bytes are tested at a time: a record line has a "|" every few characters, and testing byte by byte or
// calling a library search per field costs more than a word-wide test.
template <typename F> void forEachBar(const char* data, std::size_t size, F&& f) {
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kBars = 0x7C7C7C7C7C7C7C7CULL;
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + at, 8);
            const std::uint64_t x = word ^ kBars; // a zero byte where a "|" is
            // The high bit of every zero byte of x, and of no other byte (no carry crosses a byte).
            std::uint64_t found = ~(((x & kLow7) + kLow7) | x | kLow7);
            while (found != 0) {
                if (!f(at + static_cast<std::size_t>(std::countr_zero(found) >> 3)))
                    return;
                found &= found - 1;
            }
        }
    }
    for (; at < size; ++at)
        if (data[at] == '|' && !f(at))
            return;
}

} // namespace

std::string_view fieldRawView(std::string_view line, std::size_t n) {
    if (n == 0)
        return {};
    // Field n runs from the (n-1)-th "|" to the n-th one or the end of the line.
    std::size_t start = 0;
    std::size_t end = line.size();
    std::size_t bars = 0;
    bool found = n == 1;
    forEachBar(line.data(), line.size(), [&](std::size_t at) {
        ++bars;
        if (bars == n) {
            end = at;
            return false;
        }
        if (bars == n - 1) {
            start = at + 1;
            found = true;
        }
        return true;
    });
    if (!found)
        return {};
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
    auto add = [&](const char* data, std::size_t size) {
        if (count < kInPlace)
            m_first[count] = {data, size};
        else
            m_more.emplace_back(data, size);
        ++count;
    };
    const char* const data = line.data();
    std::size_t start = 0;
    if (upTo > 1) {
        forEachBar(data, line.size(), [&](std::size_t at) {
            add(data + start, at - start);
            start = at + 1;
            return count + 1 < upTo;
        });
    }
    // The last field read: up to the next "|" when the split stopped early, else the rest of the line.
    std::size_t end = line.size();
    if (count + 1 >= upTo && upTo != std::string_view::npos) {
        const void* bar = std::memchr(data + start, '|', line.size() - start);
        if (bar != nullptr)
            end = static_cast<std::size_t>(static_cast<const char*>(bar) - data);
    }
    add(data + start, end - start);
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
    // Pieces without blanks at their ends need no trimming when the line is first changed.
    bool trimmed = true;
    const char* const data = line.data();
    auto add = [&](std::size_t start, std::size_t end) {
        if (end != start &&
            (static_cast<unsigned char>(data[start]) <= ' ' || static_cast<unsigned char>(data[end - 1]) <= ' '))
            trimmed = false;
        m_fields.push_back({start, end - start});
    };
    std::size_t start = 0;
    forEachBar(data, line.size(), [&](std::size_t at) {
        add(start, at);
        start = at + 1;
        return true;
    });
    add(start, line.size());
    m_trimmed = trimmed;
}

void EditedLine::set(std::size_t n, std::string_view value) {
    // setField's rebuilt line: every field trimmed, up to field n, each followed by "|" (so one empty field more).
    const std::string_view v = text::trimView(value);
    if (n == 0 || field(n) == v)
        return;
    // Once trimmed, fields stay so: every later value is set trimmed and appended fields are empty. The pieces are
    // trimmed here once, so that line() copies them as they are.
    if (!m_trimmed) {
        m_trimmed = true;
        for (Piece& piece : m_fields) {
            const std::string_view f = text::trimView(text(piece));
            piece = {static_cast<std::size_t>(f.data() - m_text.data()), f.size()};
        }
    }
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
    std::string out;
    lineInto(out);
    return out;
}

void EditedLine::lineInto(std::string& out) const {
    if (m_fields.empty()) {
        out.clear();
        return;
    }
    // Sized exactly, so that a string with room enough is filled without taking new room.
    std::size_t total = m_fields.size() - 1;
    for (const Piece& piece : m_fields)
        total += piece.size;
    out.resize(total);
    char* at = out.data();
    // Fields that follow each other in m_text with one "|" between them (the untouched fields of the line as given,
    // empty ones included) are copied as one run. Fields appended empty lie at the start of m_text and so never
    // continue a run.
    const char* const base = m_text.data();
    const char* runBegin = base + m_fields[0].at;
    const char* runEnd = runBegin + m_fields[0].size;
    for (std::size_t i = 1; i < m_fields.size(); ++i) {
        const char* const f = base + m_fields[i].at;
        if (f == runEnd + 1 && *runEnd == '|') {
            runEnd = f + m_fields[i].size;
            continue;
        }
        at = std::copy(runBegin, runEnd, at);
        *at++ = '|';
        runBegin = f;
        runEnd = f + m_fields[i].size;
    }
    std::copy(runBegin, runEnd, at);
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
