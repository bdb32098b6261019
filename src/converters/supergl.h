#pragma once

// "SUPERGL" and "SUPERID" (one converter): glucose, lactate, HbA1c, CRP and haemoglobin analysers that send comma
// lines in pairs, one measurement per line, both lines of a pair usually of the same sample. Control runs ("Q")
// hand on QC data.

#include "converters/converter.h"

namespace ql::conv::supergl {

ConvertResult convertSuperGl(Lines lines, const ConvertInput& input);

} // namespace ql::conv::supergl
