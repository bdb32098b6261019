#pragma once

// Pre-normalisation for analysers that already send ASTM-like records but with control characters left in the
// lines and delimiters of their own choosing ("ABL", "ABL-ASTM", "DCA2000", "DCA-Vantage").

#include "converters/converter.h"

namespace ql::conv {

// 1. In every line but the first, the characters 1, 2, 3 and 4 become blanks and the line is trimmed.
// 2. The first "H|" of the packet names the repeat, component and escape delimiters in the three characters after
//    it; every occurrence of each in the whole packet is replaced by the standard one ("\", "^", "&").
void preNormalise(Lines& lines);

} // namespace ql::conv
