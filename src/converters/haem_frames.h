#pragma once

// Haematology analysers that send one fixed-length frame per sample between STX and ETX: "K-1000",
// "Sysmex-KX-21N" and "Poch-100i" (one converter, frames of 119 or 129 characters) and "Sysmex-XP-300" (frames of
// 119 up to 174 characters). Both start with "D1U" and carry their values as numbered tests that the port's test
// list names. Also the frame checks on the raw transmission that the MICROS classes use.

#include "converters/converter.h"

#include <optional>
#include <string>
#include <string_view>

namespace ql::conv::haem {

inline constexpr char kStx = '\x02';
inline constexpr char kEtx = '\x03';

// The text after the first STX up to the next ETX (both excluded); nullopt without such a pair.
std::optional<std::string> stxEtxFrame(std::string_view transmission);

// The 406-character frame: counted from the first STX as position 1, position 406 holds ETX and, when `withCheck`,
// position 405 holds the exclusive-or of positions 3 to 404 with bit value 64 set.
bool frame406Passes(std::string_view transmission, bool withCheck);

// One value group of a D1U frame: four value characters, the decimal point put before the 1-based position
// `pointBefore` (0: none), leading zeros removed; "...." when the second character is not a digit.
std::string groupValue(std::string_view fourChars, std::size_t pointBefore);

ConvertResult convertK1000(Lines lines, const ConvertInput& input);
ConvertResult convertSysmexXp300(Lines lines, const ConvertInput& input);

} // namespace ql::conv::haem
