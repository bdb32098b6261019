#pragma once

// "Flexor": a chemistry analyser that sends one brace record per sample, "{R;...}" or in its extended form
// "{X;...}", with ";" between the fields: the sample and patient fields, then one sub-record per result, each
// beginning with its kind "R" or "L".

#include "converters/converter.h"

#include <string>
#include <string_view>

namespace ql::conv::flexor {

// The texts of the error letters present in `letters`, in the order of the analyser's table, joined by "; ".
std::string errorTexts(std::string_view letters);

ConvertResult convertFlexor(Lines lines, const ConvertInput& input);

} // namespace ql::conv::flexor
