#pragma once

// Haematology analysers that send a report of keyword items rather than records: "CELL-DYN-Emerald" (several
// measurements in one line, "KEYWORD;value" items), "HemoCue-WBC" and "HemoCue-WBC-DIFF" (one line of
// "°"-separated items). The records are built from scratch.

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::haem {

// The Emerald unit of a test in unit system 1, 2 or 3 (UTF-8); empty for other tests and systems.
std::string_view emeraldUnit(std::string_view test, int unitSystem);

ConvertResult convertCellDynEmerald(Lines lines, const ConvertInput& input);
ConvertResult convertHemoCueWbc(Lines lines, const ConvertInput& input);
ConvertResult convertHemoCueWbcDiff(Lines lines, const ConvertInput& input);

} // namespace ql::conv::haem
