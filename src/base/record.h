#pragma once

// Normalized record lines: fields separated by "|", field 1 is the record type letter, components inside a field
// separated by "^". Converters and the pipeline share these helpers.

#include "base/text.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ql::rec {

// Field n (1-based) without trimming; a missing field is empty. For the last field: the rest of the line.
std::string fieldRaw(std::string_view line, std::size_t n);
// Field n, leading and trailing blanks removed.
std::string field(std::string_view line, std::size_t n);
// The same two as views into `line`.
std::string_view fieldRawView(std::string_view line, std::size_t n);
std::string_view fieldView(std::string_view line, std::size_t n);
// Number of fields: number of "|" + 1.
std::size_t fieldCount(std::string_view line);

// The fields of one line, split once, for code that reads many fields of the same line. Views into the line, which
// must outlive this object.
class Fields {
public:
    explicit Fields(std::string_view line);
    // Only fields 1..`upTo` (at least 1) are split, count() is then at most `upTo`; the rest of the line is not read.
    Fields(std::string_view line, std::size_t upTo);
    // Field n as fieldRawView / fieldView give it.
    std::string_view raw(std::size_t n) const {
        if (n == 0 || n > m_count)
            return {};
        if (n > kInPlace)
            return m_more[n - 1 - kInPlace];
        return std::string_view(m_first[n - 1].data, m_first[n - 1].size);
    }
    std::string_view view(std::size_t n) const { return text::trimView(raw(n)); }
    // Field n as rec::field gives it.
    std::string field(std::size_t n) const { return std::string(view(n)); }
    std::size_t count() const { return m_count; }

private:
    // The first fields are kept in place (a record line rarely has more), the rest in m_more.
    static constexpr std::size_t kInPlace = 32;
    // Plain pieces, left uninitialised beyond the count: a line is split for a few fields read.
    struct Piece {
        const char* data;
        std::size_t size;
    };
    Piece m_first[kInPlace];
    std::vector<std::string_view> m_more;
    std::size_t m_count = 0;
};

// Sets field n to the trimmed value. When the field already holds it, the line stays as it is; otherwise the line is
// rebuilt from field 1 to max(n, field count), every field trimmed, with a "|" after every field, the last included.
std::string setField(std::string_view line, std::size_t n, std::string_view value);

// A record line under repeated setField calls, split once: set() and appendEmptyFields() change it exactly as
// setField and appending "|" characters change the line text, line() gives the text.
class EditedLine {
public:
    explicit EditedLine(std::string_view line);
    // Field n, trimmed.
    std::string_view field(std::size_t n) const {
        return n == 0 || n > m_fields.size() ? std::string_view() : text::trimView(text(m_fields[n - 1]));
    }
    // As line = setField(line, n, value).
    void set(std::size_t n, std::string_view value);
    // As line += std::string(count, '|').
    void appendEmptyFields(std::size_t count);
    // Starts over with another line, keeping the room already taken (for a loop over many lines).
    void reset(std::string_view line);
    std::string line() const;
    // The same text written into `out`, whose room is used again.
    void lineInto(std::string& out) const;

private:
    // A field as a piece of m_text.
    struct Piece {
        std::size_t at = 0;
        std::size_t size = 0;
    };
    std::string_view text(const Piece& p) const { return std::string_view(m_text.data() + p.at, p.size); }

    // The line as given, then every value set since (a replaced value stays unused): no string per field.
    std::string m_text;
    std::vector<Piece> m_fields;
    bool m_trimmed = false; // every piece is trimmed (as given, or since the first change)
};

// Component n (1-based) of a field text, separated by `sep` (default "^"); untrimmed; missing is empty.
std::string component(std::string_view fieldText, std::size_t n, char sep = '^');

// Record type letter after an optional frame digit "0".."7"; '\0' for a line without "|".
char recordType(std::string_view line);
// The line without a leading frame digit "0".."7".
std::string stripFrameDigit(std::string_view line);

} // namespace ql::rec
