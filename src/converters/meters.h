#pragma once

// Single-sample meters: "MiniVidas", "QUO-Test", "FastPack", "GlukometerPro", "HemoCue", "Spotchem-SP4430" and
// "Spotchem-IL1520" send one sample per packet as one text line of their own layout. They share one skeleton (pass
// on a packet that already holds records, keep the lines with the class's filter text, clean the record line,
// build the records, end with "L|1|N"); a table row per meter names its marker, filter text and clean-up, and a
// small function per meter reads its fields.

#include "converters/converter.h"

#include <optional>
#include <string>
#include <string_view>

namespace ql::conv::meters {

ConvertResult convertMiniVidas(Lines lines, const ConvertInput& input);
ConvertResult convertQuoTest(Lines lines, const ConvertInput& input);
ConvertResult convertFastPack(Lines lines, const ConvertInput& input);
ConvertResult convertGlukometerPro(Lines lines, const ConvertInput& input);
ConvertResult convertHemoCue(Lines lines, const ConvertInput& input);
ConvertResult convertSpotchemSp4430(Lines lines, const ConvertInput& input);
ConvertResult convertSpotchemIl1520(Lines lines, const ConvertInput& input);

// Device date conversion: three date parts in the analyser's order (`dateOrder` "d/m/y", "m/d/y", "y/m/d",
// "y/d/m", "d/y/m" or "m/y/d"; any other text counts as "d/m/y") and a time give yyyymmddhhnnss. A year below 1900
// gets 1900 added, then one below 1980 another 100. A time of five characters gets ":00"; an empty or unreadable
// time becomes 09:11:00. nullopt when the order is empty, a part is not a number, or the first or second part is 0
// or the date does not exist: the caller keeps its fallback.
std::optional<std::string> deviceDate(std::string_view dateOrder, std::string_view part1, std::string_view part2,
                                      std::string_view part3, std::string_view time);

} // namespace ql::conv::meters
