#pragma once

// Urine strip readers that print a report or send one comma-separated line: "Mission-U500" and "Mission-U120"
// (report lines of blank-separated words: test, grade, value with unit), "Sysmex-UC-1000" (one field of fixed
// layout per strip pad) and "Pocketchem" (one line of fixed-position blocks). The received lines stay at the top of
// the list; the normalized records follow them.

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::urine {

// A Mission report result line (word 1 test, word 2 grade, word 3 value with unit, word 4 unit) as a result.
struct MissionResult {
    std::string test{};
    std::string value{};
    std::string unit{};
    std::string flag{};
    std::string status{};
};
// `u120`: the Mission-U120 reading of words 3 and 4.
MissionResult missionResult(std::string_view line, bool u120);

// One Sysmex-UC-1000 pad field as value, unit, flag, status and comment.
struct SysmexPad {
    std::string value{};
    std::string unit{};
    std::string flag{};
    std::string status{};
    std::string comment{};
};
SysmexPad sysmexPad(std::string_view test, std::string_view padField);

ConvertResult convertMissionU500(Lines lines, const ConvertInput& input);
ConvertResult convertMissionU120(Lines lines, const ConvertInput& input);
ConvertResult convertSysmexUc1000(Lines lines, const ConvertInput& input);
ConvertResult convertPocketchem(Lines lines, const ConvertInput& input);

} // namespace ql::conv::urine
