#pragma once

// Printed reports read line by line: "NYCOCARD" (one "=" result line), "REFLOTRON" (report blocks of seven lines) and
// "DATEI-QNK" (result files in the program's own text layout, a head, a dashed line and one result per line; the
// receiver picks them up from the directory of the settings, this converter only reads the packet lines).

#include "converters/converter.h"

namespace ql::conv::reports {

ConvertResult convertNycocard(Lines lines, const ConvertInput& input);
ConvertResult convertReflotron(Lines lines, const ConvertInput& input);
ConvertResult convertDateiQnk(Lines lines, const ConvertInput& input);

} // namespace ql::conv::reports
