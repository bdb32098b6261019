#pragma once

// Word-field strip readers: "CYBOW300" and "UReader". Their strip record is split into fields at "°"; each pad
// field already carries test name, grade and value with unit as words or at fixed places inside the field. Several
// strips may follow each other in one line; each becomes a patient record of its own.

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::urine {

// Month number of a three-letter month abbreviation (German or English); "13" for any other text.
std::string monthNumber(std::string_view abbreviation);

// A value text split into the value (its digits and the characters of `numberChars`) and the unit (every other
// character) when it starts with a digit, "," or "."; otherwise the whole text is the value.
struct ValueUnit {
    std::string value{};
    std::string unit{};
};
ValueUnit splitValueUnit(std::string_view valueText, std::string_view numberChars = ",.");

ConvertResult convertCybow300(Lines lines, const ConvertInput& input);
ConvertResult convertUReader(Lines lines, const ConvertInput& input);

} // namespace ql::conv::urine
