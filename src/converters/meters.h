#pragma once

// Single-sample meters: "MiniVidas", "QUO-Test", "FastPack", "GlukometerPro", "HemoCue", "Spotchem-SP4430" and
// "Spotchem-IL1520" send one sample per packet as one text line of their own layout. They share one skeleton (pass
// on a packet that already holds records, keep the lines with the class's filter text, clean the record line,
// build the records, end with "L|1|N"); a table row per meter names its marker, filter text and clean-up, and a
// small function per meter reads its fields.

#include "converters/converter.h"
#include "converters/device_date.h"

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

// How the meters read a device date: without an order name the date stays as sent.
inline constexpr DeviceDateRules kDateRules{.blankOrderGivesNoDate = true};
// The shared device date conversion by the meters' rules; nullopt where the caller keeps its fallback.
std::optional<std::string> deviceDate(std::string_view dateOrder, std::string_view part1, std::string_view part2,
                                      std::string_view part3, std::string_view time);

} // namespace ql::conv::meters
