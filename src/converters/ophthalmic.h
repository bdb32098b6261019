#pragma once

// The NIDEK ophthalmic instruments that print their measurements as keyed text lines: the auto-refractor/
// keratometers "ARK-510A" and "ARK-710A" and the non-contact tonometer "NT-510". Every measured value becomes a
// result with a generated name (ORSPH_1: first right-eye sphere; RmmHg_M: right-eye average pressure), followed by
// the text results of the class's template file (see eye_template.h). A device date in another format than Y/M/D
// does not fail the packet: the send time is used and the user is told through the result's notice.

#include "converters/converter.h"

namespace ql::conv::eye {

// "ARK-510A" and "ARK-710A"; the class name picks the template file.
ConvertResult convertArk(Lines lines, const ConvertInput& input);
ConvertResult convertNt510(Lines lines, const ConvertInput& input);

} // namespace ql::conv::eye
