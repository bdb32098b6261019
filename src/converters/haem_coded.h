#pragma once

// Haematology analysers whose lines carry a code byte in front: "MICROS-AH" and "Micros-Emi" (one converter that
// also reads the 406-character text frame and an ASTM variant) and "COULTER_ACT". The code byte says what a line
// holds: header, device designations, date, sample, patient, operator, end of data, or a result "Wert1" ..
// "Wert48", "Wert51" that the port's test list names.

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::haem {

// A result value as the code-byte lines send it: blanks and leading zeros removed, "0" put before a leading ".";
// empty when nothing was sent. A value of zeros only is "0".
std::string codedValue(std::string_view sent);

// The flag character translated: "l" -> "L", "L" -> "LL", "h" -> "H", "H" -> "HH", others as sent.
std::string flagText(char c);

ConvertResult convertMicros(Lines lines, const ConvertInput& input);
ConvertResult convertCoulterAct(Lines lines, const ConvertInput& input);

} // namespace ql::conv::haem
