#pragma once

#include "converters/converter.h"

#include <string_view>
#include <utility>
#include <vector>

namespace ql::conv {

// The device class list written to [geraet] item1..itemN at first start: list number and class name.
std::vector<std::pair<int, std::string>> deviceClassItems();

// Pre-normalisation and the converter of the device class (case-insensitive); an unknown class passes the lines on
// unchanged. Never throws: a converter failure comes back as an error exit with its reason.
ConvertResult convertPacket(Lines lines, const ConvertInput& input);

} // namespace ql::conv
