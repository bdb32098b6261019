#pragma once

// Haematology analysers that send one comma-separated record per sample with fixed field positions:
// "CELL-DYN3200" (81 quoted fields, the converter names the 63 results) and "CELL-DYN1800" (31 results with fixed
// decimals). Commas inside text fields are protected by character windows before the record is split.

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::haem {

// The record with the commas inside the given 1-based windows (start, length) turned into `mark`; a window is only
// touched when it holds a comma.
struct Window {
    std::size_t start;
    std::size_t length;
};
std::string protectCommas(std::string record, std::initializer_list<Window> windows, char mark);

// The digits of a field as a whole number without leading zeros, written with `decimals` places ("," as the
// separator, "0" in front when nothing is left before it); empty when the field holds no digit.
std::string fixedDecimals(std::string_view field, int decimals);

ConvertResult convertCellDyn3200(Lines lines, const ConvertInput& input);
ConvertResult convertCellDyn1800(Lines lines, const ConvertInput& input);

} // namespace ql::conv::haem
