#pragma once

// Reports whose lines the reader sends as one line with "°" between them: "smart" (a point-of-care reader, one
// test per measurement, "Keyword value unit" fields) and "PICCOLO" (a rotor chemistry analyser, a report head, a
// dotted separator and one result per field). Several measurements or reports in a packet each get a patient
// record of their own, so the split hands each to the later stages as a packet of its own.

#include "converters/converter.h"

namespace ql::conv::reports {

ConvertResult convertSmart(Lines lines, const ConvertInput& input);
ConvertResult convertPiccolo(Lines lines, const ConvertInput& input);

} // namespace ql::conv::reports
