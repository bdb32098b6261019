#pragma once

// Strip readers that send delimited text lines: "CLINITEK_STATUS" (comma-separated strip records, several strips in
// one line separated by "°", each pad a triple of name, result and mark) and "Miditron" (one line of fixed columns
// in which each pad is found by its keyword).

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::urine {

// CLINITEK_STATUS grade of a result value: "1+" -> "+" up to "4+" -> "++++"; anything else none.
std::string clinitekGrade(std::string_view value);

ConvertResult convertClinitekStatus(Lines lines, const ConvertInput& input);
ConvertResult convertMiditron(Lines lines, const ConvertInput& input);

} // namespace ql::conv::urine
