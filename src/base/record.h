#pragma once

// Normalized record lines: fields separated by "|", field 1 is the record type letter, components inside a field
// separated by "^". Converters and the pipeline share these helpers.

#include <string>
#include <string_view>

namespace ql::rec {

// Field n (1-based) without trimming; a missing field is empty. For the last field: the rest of the line.
std::string fieldRaw(std::string_view line, std::size_t n);
// Field n, leading and trailing blanks removed.
std::string field(std::string_view line, std::size_t n);
// Number of fields: number of "|" + 1.
std::size_t fieldCount(std::string_view line);

// Sets field n to the trimmed value. When the field already holds it, the line stays as it is; otherwise the line is
// rebuilt from field 1 to max(n, field count), every field trimmed, with a "|" after every field, the last included.
std::string setField(std::string_view line, std::size_t n, std::string_view value);

// Component n (1-based) of a field text, separated by `sep` (default "^"); untrimmed; missing is empty.
std::string component(std::string_view fieldText, std::size_t n, char sep = '^');

// Record type letter after an optional frame digit "0".."7"; '\0' for a line without "|".
char recordType(std::string_view line);
// The line without a leading frame digit "0".."7".
std::string stripFrameDigit(std::string_view line);

} // namespace ql::rec
