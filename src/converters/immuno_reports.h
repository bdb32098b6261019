#pragma once

// Chemistry and immunoassay analysers that deliver exported tables or free-text reports instead of records:
// "Samsung-DM" (CSV table with a named column header), "AeskuLab-SQII" (plate run table, quoted fields and TABs),
// "CUBE" (one line of "°"-separated keyword fields), "FREND" ("°"-separated fields with "name: value unit"
// results) and "FujiFilm-FDC-NX500" (comma-separated sample lines with a fixed-position result section). Each builds
// the normalized record set from scratch; a packet whose first line already is the class's header passes unchanged.

#include "converters/converter.h"

namespace ql::conv::immuno {

ConvertResult convertSamsungDm(Lines lines, const ConvertInput& input);
ConvertResult convertAeskuLabSqii(Lines lines, const ConvertInput& input);
ConvertResult convertCube(Lines lines, const ConvertInput& input);
ConvertResult convertFrend(Lines lines, const ConvertInput& input);
ConvertResult convertFujiFilmNx500(Lines lines, const ConvertInput& input);

} // namespace ql::conv::immuno
